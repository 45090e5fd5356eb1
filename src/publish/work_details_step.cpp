/*
 * Builds the form for a publication's details, fills it from the draft and writes the answers back
 * into the wizard's shared state. The controls are created first, then loaded from the
 * `workDetails` section, and only then connected to the handlers here, so loading sets off none of
 * those. The finished rows move into a card layout whose preview is redrawn as the author types.
 * At the end two callbacks go to the step runner: `refused` tests the controls for missing
 * answers, and `capture` stores them, forcing the price to zero for works that may only be free.
 */
#include "publish/work_details.h"

#include "beta/cover_images.h"
#include "common/images/pictures.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "publish/draft_store.h"
#include "publish/engine/free_sample.h"
#include "publish/publication_cover.h"
#include "publish/publish_look.h"
#include "publish/step_base.h"
#include "publish/wizard_frame.h"
#include "publish/wizard_steps.h"
#include "publishing/edition_record.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <optional>

namespace evrelle::publish {

namespace {

const char* const WORK_TITLE = "Tell Us About Your Work";
// The most of a cover file the preview reads; larger files are no cover the wizard can use.
constexpr qint64 PREVIEW_COVER_CAP = 64 * 1024 * 1024;

// What the author has not chosen yet: a choice the wizard never makes for them, as a silent
// preset would publish something they never said.
void add_unchosen(QComboBox* combo) { combo->addItem(QString::fromUtf8(UNCHOSEN), QString()); }

// An `unchosen` list starts at "Choose…".
QComboBox* choices(const std::vector<Choice>& entries, QWidget* parent, bool unchosen = false) {
    // The item text is what the author sees and the item data is what gets stored, so the rest of
    // the step reads `currentData()`. A combo box selects the first item it is given: without
    // `unchosen` the first entry of the list is therefore already an answer.
    auto* combo = new QComboBox(parent);
    if (unchosen) add_unchosen(combo);
    for (const Choice& entry : entries) combo->addItem(QString::fromUtf8(entry.text), QString::fromUtf8(entry.value));
    return combo;
}

QLineEdit* line(int limit, const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    limit_field(field, limit);
    field->setPlaceholderText(placeholder);
    return field;
}

void fill_subgenres(QComboBox* subgenre, const QString& genre) {
    // Clearing also drops the selected subgenre, so a change of genre puts the list back to
    // "Choose…". A genre that the map lacks leaves that entry alone in the list, and `refused`
    // then holds the step until a listed genre is picked.
    subgenre->clear();
    add_unchosen(subgenre);
    const auto found = genre_map().find(genre);
    if (found == genre_map().end()) return;
    for (const QString& name : found->second) subgenre->addItem(name, name);
}

// The preview's picture, chosen once: the wizard's cover, the draft's cover file, the newest Format
// edition cover; nothing means the placeholder.
QImage chosen_cover(shell::MainWindow& window) {
    // The preview shows 170 × 255 pixels, twice that on a dense screen.
    const auto decoded = [](const QByteArray& bytes) {
        // 510 is twice the preview height of 255. Empty bytes become a null image without reaching
        // the decoder, and the code below takes a null image as "try the next source".
        return bytes.isEmpty() ? QImage() : cover_preview_image(bytes, 510);
    };
    // A source wins only when its bytes decode to a picture, not just because it exists: an
    // unreadable wizard cover falls through to the draft's file, and that one to the edition
    // cover.
    WizardState& state = wizard_state(window);
    if (state.cover_bytes) {
        if (QImage image = decoded(*state.cover_bytes); !image.isNull()) return image;
    }
    try {
        // The path lookup is inside the `try` as well, since a project without an identity has no
        // path to give. Neither an exception nor an empty result ends the search.
        if (const std::optional<QByteArray> file = pictures::read_regular_file(_publish_cover_path(window), PREVIEW_COVER_CAP)) {
            if (QImage image = decoded(*file); !image.isNull()) return image;
        }
    } catch (const std::exception&) {
        // No project identity: no draft cover.
    }
    // The last source is returned even when it is null; the caller tests `isNull()` and draws the
    // placeholder instead.
    return decoded(publishing::stored_formatter_cover(window.project()));
}

}  // namespace

void show_work_details(shell::MainWindow& window, const Json& account) {
    // A reference, not a copy: what `capture` writes through it is the window's own wizard state
    // and outlives this dialog.
    WizardState& state = wizard_state(window);
    StepDialog dialog(&window, QStringLiteral("Tell us about your work"),
                      QStringLiteral("Help readers understand what your book is and who it’s for."));
    dress_step(dialog, QString::fromLatin1(WORK_TITLE), 500, {1180, 900});

    auto* type = choices(WORK_TYPES, &dialog);
    auto* title = line(250, QStringLiteral("Title readers will see"), &dialog);
    auto* subtitle = line(250, QStringLiteral("Optional"), &dialog);
    auto* author = new QLineEdit(&dialog);
    author->setReadOnly(true);
    const Json& profile = json_member(state.sections, "authorProfile", null_json());
    // Shown for information only. `capture` takes the name from the profile section again rather
    // than from this field.
    author->setText(json_text(profile, "name"));
    auto* series = line(250, QStringLiteral("Optional series name"), &dialog);
    auto* series_number = line(20, QStringLiteral("Optional, such as 1 or 2.5"), &dialog);
    auto* blurb = new QPlainTextEdit(&dialog);
    blurb->setPlaceholderText(QStringLiteral("Describe the work for readers."));
    blurb->setFixedHeight(130);
    auto* genre = new QComboBox(&dialog);
    add_unchosen(genre);
    for (const auto& [name, subgenres] : genre_map()) genre->addItem(name, name);
    auto* subgenre = new QComboBox(&dialog);
    // No genre is chosen yet, so this only gives the list its "Choose…" entry; the restore below
    // fills it properly.
    fill_subgenres(subgenre, genre->currentData().toString());
    auto* age = choices(AGE_RANGES, &dialog, true);
    auto* language = choices(LANGUAGES, &dialog);
    auto* editing = choices(EDITING_STATUSES, &dialog);
    // The author's own statement: never answered for them.
    auto* ai = choices(AI_WRITING_DECLARATIONS, &dialog, true);

    // A temporary carrier for the rows. It is never set on a widget; `WorkDetailsContent` takes
    // the captions and controls out of it.
    auto* form = new QFormLayout;
    // `WorkDetailsContent` expects exactly these thirteen rows in this order, so adding, removing
    // or moving one needs a matching change there.
    const std::pair<const char*, QWidget*> rows[] = {
        {"Type of work *", type},     {"Title *", title},           {"Subtitle", subtitle},
        {"Author", author},           {"Series", series},           {"Series number", series_number},
        {"Description / Blurb *", blurb}, {"Genre *", genre},       {"Subgenre *", subgenre},
        {"Age range *", age},         {"Language *", language},     {"Editing status *", editing},
        {"AI writing declaration *", ai},
    };
    for (const auto& [text, control] : rows) form->addRow(caption(QString::fromUtf8(text), control, &dialog), control);

    // Restore.
    const Json previous = state.sections.contains("workDetails") && state.sections["workDetails"].is_object()
                              ? state.sections["workDetails"]
                              : Json::object();
    // A missing key and a value that is not a string both give nothing, while a stored empty
    // string is passed on as a real value. The combo boxes can thus tell "never saved" from "saved
    // unchosen".
    const auto stored = [&previous](const char* key) -> std::optional<QVariant> {
        if (!previous.contains(key) || !previous[key].is_string()) return std::nullopt;
        return QVariant(json_text(previous, key));
    };
    _set_combo_data(type, stored("type"));
    QString title_text = json_text(previous, "title");
    // A first visit starts from the title the manuscript already names.
    if (title_text.trimmed().isEmpty()) {
        // The step can open without an editor; the title search then gets a null document beside
        // the project's settings.
        const QTextDocument* document = window.editor() ? window.editor()->core().document() : nullptr;
        title_text = default_work_title(window.project().settings, document);
    }
    // The limits repeat those given to `line()` above, so a changed limit has to be changed in
    // both places.
    set_limited(title, title_text, 250);
    set_limited(subtitle, json_text(previous, "subtitle"), 250);
    set_limited(series, json_text(previous, "series"), 250);
    set_limited(series_number, json_text(previous, "seriesNumber"), 20);
    blurb->setPlainText(json_text(previous, "blurb"));
    // The order matters: the genre's change handler is not connected yet, so the subgenre list has
    // to be refilled by hand after the genre is set and before the saved subgenre is looked up in
    // it. Refilling later would wipe the restored choice.
    _set_combo_data(genre, stored("genre"));
    fill_subgenres(subgenre, genre->currentData().toString());
    _set_combo_data(subgenre, stored("subgenre"));
    _set_combo_data(age, stored("ageRange"));
    _set_combo_data(language, stored("language"));
    _set_combo_data(editing, stored("editingStatus"));
    _set_combo_data(ai, stored("aiWritingDeclaration"));
    QStringList saved_poems;
    if (const Json& poems = json_member(previous, "poemTitles", null_json()); poems.is_array()) {
        for (const Json& each : poems) saved_poems << json_text(each);
    }

    // The tick is neither restored from the draft nor written by `capture`, so an earlier
    // confirmation does not carry over to a later visit.
    auto* confirmation = new Confirmation(
        QStringLiteral("I confirm that these details are accurate to the best of my knowledge."), &dialog);
    auto* note = label(QStringLiteral("Themes, sensitive-content declarations, and Evrelle's content review come in the "
                                      "next publishing step."),
                       QStringLiteral("WorkHint"), &dialog);
    // Found once, before the content is built, because the callback below runs for redraws while
    // the author types, and those should not read and decode files again.
    const QImage cover = chosen_cover(window);
    auto* content = new WorkDetailsContent(form, confirmation, note, [cover](const QString& shown_title, const QString& name) {
        return cover.isNull() ? beta::placeholder(shown_title, name, QStringLiteral("EVRELLE READ")) : cover;
    });
    // Must follow the constructor, which still reads the rows. Deleting a layout leaves its
    // widgets alone, as they belong to their parent, and this one has no parent that would delete
    // it.
    delete form;
    content->identity()->addWidget(label(QString::fromUtf8(FREE_READING_POLICY), QStringLiteral("WorkHint"), content));
    auto* collection_note = label(QStringLiteral("Poetry Collection means two or more distinct poems in one work. "
                                                 "Individual poems are Free to Read."),
                                  QStringLiteral("WorkHint"), content);
    content->identity()->addWidget(collection_note);
    auto* poems = line(4000, QStringLiteral("Distinct poem titles, separated by ;"), &dialog);
    // The inverse of `poem_titles()`: "Dawn" and "Dusk" become "Dawn; Dusk", which splits and
    // trims back to the same two titles on capture.
    poems->setText(saved_poems.join(QStringLiteral("; ")));
    auto* poems_row = new QWidget(content);
    // A form of its own with the gap of the identity form above, which takes the card's spacing,
    // so its caption and field line up with the rows there.
    auto* poems_layout = new QFormLayout(poems_row);
    poems_layout->setContentsMargins(0, 0, 0, 0);
    poems_layout->setHorizontalSpacing(content->identity()->spacing());
    poems_layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* poems_caption = caption(QStringLiteral("Collection contents"), poems, poems_row);
    poems_caption->setFixedWidth(145);
    poems_layout->addRow(poems_caption, poems);
    content->identity()->addWidget(poems_row);
    place_step_content(dialog, content);

    // The note appears for both poetry types, the titles field for a collection only. Hiding the
    // field keeps its text, so switching the type away and back loses nothing.
    const auto collection_visibility = [=] {
        const QString value = type->currentData().toString();
        collection_note->setVisible(value == QLatin1String("poetry") || value == QLatin1String("poetry_collection"));
        const bool collection = value == QLatin1String("poetry_collection");
        poems_row->setVisible(collection);
        poems->setEnabled(collection);
    };
    // The saved type was set before the connection existed, so the first state has to be applied
    // by hand.
    collection_visibility();
    QObject::connect(type, &QComboBox::currentIndexChanged, &dialog, collection_visibility);
    QObject::connect(genre, &QComboBox::currentIndexChanged, &dialog, [=] {
        fill_subgenres(subgenre, genre->currentData().toString());
    });
    // Only the controls whose values the preview shows are connected; series, language and the
    // declarations do not appear in it. With `content` as the context object, the connections end
    // when it is destroyed.
    const auto refresh = [content] { content->refresh(); };
    for (QLineEdit* each : {title, subtitle, author}) QObject::connect(each, &QLineEdit::textChanged, content, refresh);
    QObject::connect(blurb, &QPlainTextEdit::textChanged, content, refresh);
    for (QComboBox* each : {genre, age}) QObject::connect(each, &QComboBox::currentIndexChanged, content, refresh);
    content->refresh();

    dialog.buttons_to_the_right();
    dialog.continue_button()->setIcon(continue_icon());
    // Right-to-left layout puts the icon after the button's text, at the right.
    dialog.continue_button()->setLayoutDirection(Qt::RightToLeft);

    const auto capture = [&] {
        // Starts from the section as it was loaded, so keys that have no control in this step
        // survive the save.
        Json section = previous;
        section["type"] = to_std(type->currentData().toString());
        section["title"] = to_std(title->text().trimmed());
        section["subtitle"] = to_std(subtitle->text().trimmed());
        // Read afresh from the state, with the biography and website that the form does not show.
        // Just these three keys are copied into the section.
        const Json& author_profile = json_member(state.sections, "authorProfile", null_json());
        section["authorProfile"] = Json{{"name", to_std(json_text(author_profile, "name"))},
                                        {"bio", to_std(json_text(author_profile, "bio"))},
                                        {"website", to_std(json_text(author_profile, "website"))}};
        section["series"] = to_std(series->text().trimmed());
        section["seriesNumber"] = to_std(series_number->text().trimmed());
        section["blurb"] = to_std(blurb->toPlainText().trimmed());
        // An unchosen list stores an empty string, the same value its "Choose…" entry carries.
        section["genre"] = to_std(genre->currentData().toString());
        section["subgenre"] = to_std(subgenre->currentData().toString());
        section["ageRange"] = to_std(age->currentData().toString());
        section["language"] = to_std(language->currentData().toString());
        section["editingStatus"] = to_std(editing->currentData().toString());
        section["aiWritingDeclaration"] = to_std(ai->currentData().toString());
        // The list is written for every type of work, also when it is empty, so clearing the field
        // really removes the titles copied from `previous`.
        Json titles = Json::array();
        for (const QString& each : poem_titles(poems->text())) titles.push_back(to_std(each));
        section["poemTitles"] = titles;
        state.sections["workDetails"] = section;
        // Has to come after the section is complete, because the decision is made from its new
        // values. Other pricing keys are kept, and when the work may be sold the pricing section
        // is not touched at all.
        if (free_only(section)) {
            Json pricing = state.sections.contains("pricing") && state.sections["pricing"].is_object()
                               ? state.sections["pricing"]
                               : Json::object();
            pricing["saleType"] = "free";
            pricing["price"] = "0.00";
            pricing["currency"] = "USD";
            state.sections["pricing"] = pricing;
        }
    };

    const auto refused = [&] {
        // Titles are compared without regard to case: "Dawn; dawn" counts as one poem and is
        // refused, "Dawn; Dusk" counts as two and passes.
        const bool few_poems = type->currentData().toString() == QLatin1String("poetry_collection") &&
                               distinct_poems(poem_titles(poems->text())) < 2;
        // Trimmed just as `capture` trims, so a title of spaces alone counts as missing instead of
        // being stored empty.
        const bool no_title = title->text().trimmed().isEmpty();
        const bool no_blurb = blurb->toPlainText().trimmed().isEmpty();
        const bool no_genre = genre->currentData().toString().isEmpty();
        const bool no_subgenre = subgenre->currentData().toString().isEmpty();
        const bool no_age = age->currentData().toString().isEmpty();
        const bool no_ai = ai->currentData().toString().isEmpty();
        const bool unconfirmed = !confirmation->isChecked();
        // The collection's own title only while it is the one thing missing.
        const bool alone = !(no_title || no_blurb || no_genre || no_subgenre || no_age || no_ai || unconfirmed);
        return refuse(&dialog, few_poems && alone ? QStringLiteral("Poetry Collection") : QString::fromLatin1(WORK_TITLE),
                      {{few_poems, "List at least two distinct poems included in this collection.", poems},
                       {no_title, "Enter the title of your work.", title},
                       {no_blurb, "Enter a description of your work.", blurb},
                       {no_genre, "Choose a genre.", genre},
                       {no_subgenre, "Choose a subgenre.", subgenre},
                       {no_age, "Choose an age range.", age},
                       {no_ai, "Choose an AI writing declaration.", ai},
                       {unconfirmed, "Confirm that the information is accurate before continuing.", confirmation}});
    };
    // Both callbacks hold references to locals of this function, as does the dialog's content to
    // its controls, so the run has to be over before this function returns.
    run_capturing_step(dialog, window, account, QStringLiteral("work_details"), QStringLiteral("author_profile"),
                       QStringLiteral("content_declaration"), refused, capture);
}

}  // namespace evrelle::publish
