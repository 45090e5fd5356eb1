/*
 * Keeps a book's editions in the "editions" array of the working record and mirrors them in a list
 * widget whose row number is the array index. The first edition is made from the working design
 * once the review is settled; after that the same call carries changed choices into the selected
 * edition. Additions go into the record, are persisted and then shown by a refresh, since a row
 * can be selected only once it exists. Layout work goes to the export step, which writes the built
 * choices back when the layout is finished. Covers are stored as bytes, and the edition holds a
 * reference to them.
 */
#include "format_workspace/ui/editions_step.h"

#include "common/error.h"
#include "common/ids.h"
#include "common/images/pictures.h"
#include "common/text.h"
#include "editor/core/editing_core.h"
#include "editor/core/image_commands.h"
#include "editor/paged_editor.h"
#include "format_workspace/ui/edition_host.h"
#include "format_workspace/ui/edition_steps.h"
#include "format_workspace/ui/export_step.h"
#include "format_workspace/ui/format_widgets.h"
#include "publishing/book.h"
#include "publishing/edition_record.h"
#include "publishing/image_info.h"
#include "publishing/print/print_layout.h"
#include "shell/document_session.h"
#include "shell/prompts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::format_workspace {

namespace {

// A missing key and a stored null both give the fallback. The result is a copy, so the new edition
// shares nothing with the object it was read from.
Json copy_or(const Json& object, const char* key, Json fallback) {
    const Json& value = json_member(object, key, null_json());
    return value.is_null() ? fallback : value;
}

// A new edition of the window's design, matter and decisions at `revision`; throws what the design breaks.
Json edition_from(const Json& data, const QString& revision) {
    Json edition = publishing::new_edition(json_member(data, "setup", null_json()),
                                           json_member(data, "frontMatter", null_json()), revision);
    // new_edition receives the setup and front matter; the other choices are set here, each with
    // an empty value of its own type: arrays for these three, an object for the decisions.
    for (const char* key : {"backMatter", "matterSections", "formattingActions"})
        edition[key] = copy_or(data, key, Json::array());
    edition["reviewDecisions"] = copy_or(data, "reviewDecisions", Json::object());
    return edition;
}

const QString SELECT_FIRST = QStringLiteral("Select an edition and complete manuscript review before updating its design.");

}  // namespace

EditionsStep::EditionsStep(EditionSteps& steps) : host_(steps.host), steps_(steps) {}

// Turns a missing or non-array "editions" into an empty array, so callers can index and append
// without checking. Pointers to single elements stop being valid when an edition is appended.
Json& EditionsStep::list() {
    Json& data = host_.data();
    if (!data.contains("editions") || !data["editions"].is_array()) data["editions"] = Json::array();
    return data["editions"];
}

// Callers dereference host_.book() once this is true, so the test for the book has to stay part of
// it.
bool EditionsStep::ready() const { return host_.book() && host_.review_ready(); }

// The list is created hidden but still matters: its current row is the selection that
// selected_edition reads. Several methods return at once while `editions` is null, that is, before
// this screen is built.
void EditionsStep::editions_screen(QVBoxLayout* layout) {
    layout->addWidget(text(QStringLiteral("Ebook"), QStringLiteral("screenTitle")));
    placeholder = text(QStringLiteral("No editions yet."), QStringLiteral("muted"));
    placeholder->hide();
    layout->addWidget(placeholder);
    editions = new QListWidget;
    editions->setObjectName(QStringLiteral("EditionList"));
    editions->hide();
    QObject::connect(editions, &QListWidget::currentRowChanged, editions, [this](int) { edition_selection_changed(); });
    layout->addWidget(editions);

    auto* card = new FormatCard(QStringLiteral("Ebook · Reflowable EPUB"),
                                QStringLiteral("Uses your current manuscript, design, and book matter automatically."));
    cover_state = text(QStringLiteral("Choose an optional cover for your ebook."), QStringLiteral("muted"));
    card->body->addWidget(cover_state);
    thumbnail = new QLabel;
    thumbnail->setMaximumHeight(110);
    card->body->addWidget(thumbnail);
    auto* row = new QHBoxLayout;
    auto* choose = new QPushButton(QStringLiteral("Choose Cover"));
    QObject::connect(choose, &QPushButton::clicked, choose, [this] { choose_cover(); });
    auto* remove = new QPushButton(QStringLiteral("Remove"));
    remove->setProperty("tertiary", true);
    QObject::connect(remove, &QPushButton::clicked, remove, [this] { remove_cover(); });
    row->addWidget(choose);
    row->addWidget(remove);
    row->addStretch();
    card->body->addLayout(row);
    layout->addWidget(card);
    layout->addStretch();
}

// Later tests override earlier ones: a finished book review wins over a shown interior, which wins
// over the stored status. A revision that differs from the book's ends the method first, so a
// stale edition is not reported as ready.
QString EditionsStep::state_line(const Json& edition) const {
    const std::optional<publishing::Book>& book = host_.book();
    if (!book || json_text(edition, "sourceRevision") != book->source_revision)
        return QStringLiteral("Check manuscript again");
    const QString id = json_text(edition, "id");
    QString line = json_text(edition, "status") == QLatin1String("preview_ready")
                       ? QStringLiteral("✓ Chapter sample ready")
                       : QStringLiteral("Ready to preview");
    if (const publishing::PrintLayout* shown = steps_.exports->shown_layout();
        shown && json_text(shown->edition(), "id") == id)
        line = QStringLiteral("✓ Interior ready · ") + counted(shown->pages().size(), "page", "pages");
    const EditionJobs& jobs = host_.edition_jobs();
    // jobs.rendering is set as soon as a build starts, so it counts here only when no builder is
    // left and the layout reports itself complete.
    if (!jobs.builder && jobs.rendering && jobs.rendering->complete() && json_text(jobs.rendering->edition(), "id") == id)
        line = QStringLiteral("✓ Book review ready · ") + counted(jobs.rendering->pages().size(), "page", "pages");
    return line;
}

// Brings the cards in line with the record and reports the selection to the host. Call it after
// the list changes and before selecting a new row, because the row does not exist until then.
void EditionsStep::refresh_editions() {
    if (!editions) return;
    const int remembered = editions->currentRow();
    // Clearing and reselecting would fire currentRowChanged in the middle of the rebuild. Signals
    // stay blocked, and edition_selection_changed is called once at the end instead.
    editions->blockSignals(true);
    const Json& all = list();
    // A card's actions name its row, so with as many editions as cards each card is kept and
    // only its texts follow; new widgets are made (and styled) only when the count changed.
    if (editions->count() != int(all.size())) editions->clear();
    for (size_t index = 0; index < all.size(); ++index) {
        const Json& edition = all[index];
        const Json& setup = json_member(edition, "setup", null_json());
        QString title = json_text(edition, "label");
        // Without a label the card is named by position and trim: index 0 gives "Paperback 1 — "
        // followed by the trim label.
        if (title.isEmpty())
            title = QStringLiteral("Paperback %1 — ").arg(index + 1) + publishing::trim_label(json_text(setup, "trim"));
        const QString description = json_text(setup, "title") + QStringLiteral("\nPrint PDF · Reflowable EPUB");
        const int row = int(index);
        if (QListWidgetItem* kept = editions->item(row)) {
            auto* card = static_cast<EditionCard*>(editions->itemWidget(kept));
            // The id is renewed as well, since another edition may stand at this row although the
            // count is the same.
            kept->setData(Qt::UserRole, json_text(edition, "id"));
            if (card->set_texts(title, description, state_line(edition))) kept->setSizeHint(card->sizeHint());
            continue;
        }
        // The actions capture the row number, not the edition, so they stay right only as long as
        // row and array index agree.
        auto* card = new EditionCard(
            title, description, state_line(edition), [this, row] { edit_edition(row); },
            [this, row] { preview_edition(row); }, [this, row] { duplicate_edition(row); });
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, json_text(edition, "id"));
        item->setSizeHint(card->sizeHint());
        editions->addItem(item);
        editions->setItemWidget(item, card);
    }
    editions->hide();
    placeholder->hide();
    // Keeps the old row where possible: with 3 editions a remembered row 5 becomes 2, and -1
    // (nothing selected) becomes 0. The empty list is skipped because the upper bound would fall
    // below the lower one.
    if (!all.empty()) editions->setCurrentRow(std::clamp(remembered, 0, int(all.size()) - 1));
    editions->blockSignals(false);
    // Told to the host here as well, because edition_selection_changed returns early while the
    // host is loading or retired.
    const QListWidgetItem* current = editions->currentItem();
    host_.select_edition(current ? current->data(Qt::UserRole).toString() : QString());
    host_.update_workflow();
    edition_selection_changed();
}

// Qt emits currentRowChanged only when the row really changes. The host is therefore told
// directly, so choosing the current row again still reports its id.
void EditionsStep::select_row(int row) {
    editions->setCurrentRow(row);
    const QListWidgetItem* current = editions->currentItem();
    host_.select_edition(current ? current->data(Qt::UserRole).toString() : QString());
}

// The row is checked against the record, not the widget, as the two can differ between an append
// and the next refresh. Null means no screen, no selection or a row past the end.
Json* EditionsStep::selected_edition() {
    if (!editions) return nullptr;
    const int row = editions->currentRow();
    Json& all = list();
    if (row < 0 || row >= int(all.size())) return nullptr;
    return &all[size_t(row)];
}

// Follows the id in the shared jobs, which finish_preview sets, so it can be another edition than
// the one selected in the list.
Json* EditionsStep::current_edition() {
    const QString& id = host_.edition_jobs().edition_id;
    return id.isEmpty() ? nullptr : steps_.edition(id);
}

// Spreads a new selection to everything that shows it: the host, the workflow, the cover lines of
// two steps and the thumbnail. Does nothing while the host is loading or retired.
void EditionsStep::edition_selection_changed() {
    if (host_.loading() || host_.retired() || !editions) return;
    const QListWidgetItem* current = editions->currentItem();
    host_.select_edition(current ? current->data(Qt::UserRole).toString() : QString());
    const Json* edition = selected_edition();
    host_.set_design_save_enabled(edition != nullptr);
    host_.update_workflow();

    const QString reference =
        edition ? json_text(json_member(*edition, "cover", null_json()), "resourceReference") : QString();
    const QString line = reference.isEmpty() ? QStringLiteral("No cover selected · optional for EPUB export.")
                                             : QStringLiteral("✓ Cover selected");
    cover_state->setText(line);
    steps_.exports->set_cover_state(line);

    // Cleared first, so that the previous edition's picture does not remain when this one has no
    // cover or its bytes fail to decode.
    thumbnail->clear();
    if (edition && !reference.isEmpty()) {
        // The bytes come from the manuscript file: decoded under the picture limits or not at all.
        const pictures::Decoded decoded = pictures::decode(steps_.cover_bytes(*edition));
        // Scaled to fit within 80 × 110 with the proportions kept: a 1000 × 2000 cover is shown at
        // 55 × 110.
        if (decoded.ok())
            thumbnail->setPixmap(QPixmap::fromImage(
                decoded.image.scaled(80, 110, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }

    // A live edition is built only while tab 4 is in front and the review is settled, so a change
    // of selection elsewhere starts no build.
    if (host_.tabs()->currentIndex() == 4 && edition && ready()) host_.build_live_edition(*edition);
}

void EditionsStep::fill_book_details() {
    Json& data = host_.data();
    if (!data.contains("setup") || !data["setup"].is_object()) return;
    Json& setup = data["setup"];
    const Json& all = list();
    // The first edition is just the fallback; a selected one replaces it. With no editions at all,
    // the manifest is the remaining source.
    const Json* edition = all.empty() ? nullptr : &all.front();
    if (const Json* chosen = selected_edition()) edition = chosen;
    const Json& edition_setup = edition ? json_member(*edition, "setup", null_json()) : null_json();
    const Json& manifest = host_.session().project().manifest;
    bool filled = false;
    // Title and author are looked up separately, and the first source with a non-blank value wins.
    // If the edition's title is "  " and the manifest has "Dunes", the design gets "Dunes"; a
    // value already in the design is kept.
    for (const char* key : {"title", "author"}) {
        if (!json_text(setup, key).trimmed().isEmpty()) continue;
        for (const Json* source : {&edition_setup, &manifest}) {
            const QString known = json_text(*source, key).trimmed();
            if (known.isEmpty()) continue;
            setup[key] = to_std(known);
            filled = true;
            break;
        }
    }
    if (filled) host_.fill_design_forms();
}

// With editions present, selects a valid row and, if the review is settled, syncs that edition;
// otherwise it is returned unsynced. With none, it needs a settled review and a design that
// new_edition accepts, or it sets a status and returns null.
Json* EditionsStep::ensure_initial_edition() {
    if (!editions) return nullptr;
    fill_book_details();
    Json& all = list();
    if (!all.empty()) {
        if (editions->currentRow() < 0 || editions->currentRow() >= int(all.size())) select_row(0);
        Json* edition = selected_edition();
        if (!edition) return nullptr;
        if (ready()) {
            Json& loaded = host_.loaded_book_choices();
            const Json& data = host_.data();
            for (const char* key : BOOK_CHOICES) {
                if (!data.contains(key)) continue;
                // `loaded` is the baseline of the last sync. A choice equal to it was not changed,
                // so the edition keeps its own value. A changed one is copied and becomes the new
                // baseline, so it is not applied again to an edition selected later.
                if (data[key] == json_member(loaded, key, null_json())) continue;
                (*edition)[key] = data[key];
                loaded[key] = data[key];
            }
            // An edition made before the book had its title or author takes them from the design.
            Json& own = (*edition)["setup"];
            // Indexing "setup" creates a null when the key is missing, hence the test for an
            // object before its fields are read.
            if (own.is_object())
                for (const char* key : {"title", "author"})
                    if (json_text(own, key).trimmed().isEmpty() && data.contains("setup"))
                        if (const QString known = json_text(data["setup"], key).trimmed(); !known.isEmpty()) own[key] = to_std(known);
            (*edition)["sourceRevision"] = to_std(host_.book()->source_revision);
            if (!edition->contains("edition_number")) (*edition)["edition_number"] = 1;
            if (!edition->contains("edition_name")) (*edition)["edition_name"] = "First Edition";
            host_.persist();
        }
        return edition;
    }
    if (!ready()) {
        host_.set_status(QStringLiteral("Review the manuscript and resolve blocking findings before continuing."));
        return nullptr;
    }
    // Saved first, so that the edition is made from what the forms hold now.
    host_.save_design_forms();
    Json edition;
    try {
        edition = edition_from(host_.data(), host_.book()->source_revision);
    } catch (const std::exception& failure) {
        host_.set_status(error_text(failure));
        // Remembers that the status shows a refusal, so that the next successful pass through here
        // replaces that message.
        design_refused_ = true;
        host_.navigate_step(2);
        return nullptr;
    }
    if (design_refused_) {
        // The refusal shown before would contradict the edition the step now has.
        host_.set_status(QStringLiteral("Edition ready with the title and author of your design."));
        design_refused_ = false;
    }
    edition["edition_number"] = 1;
    edition["edition_name"] = "First Edition";
    list().push_back(std::move(edition));
    host_.persist();
    // The refresh creates the row that select_row needs. The returned pointer is looked up last,
    // after the list has stopped changing.
    refresh_editions();
    select_row(0);
    return selected_edition();
}

// Builds a copy of the selected edition with the working choices laid over it. The stored edition
// is not touched here; finish_preview writes the choices back once the layout is done.
void EditionsStep::update_selected_setup() {
    const Json* edition = selected_edition();
    if (!edition || !ready() || steps_.busy()) {
        host_.set_status(SELECT_FIRST);
        return;
    }
    host_.save_design_forms();
    Json pending = *selected_edition();
    const Json& data = host_.data();
    pending.update(book_choices(data));
    steps_.exports->build_preview(pending, true, true);
}

// Makes sure there is an edition to carry the cover, then stores the image and a reference to it.
// Refused while a step is busy or an EPUB is being written.
void EditionsStep::choose_cover() {
    Json* edition = ensure_initial_edition();
    const EditionJobs& jobs = host_.edition_jobs();
    if (!edition || steps_.busy() || jobs.epub_future) {
        host_.set_status(QStringLiteral("Complete book details and manuscript review before choosing an ebook cover."));
        return;
    }
    const std::optional<QString> path = host_.prompts().open_file_name(
        host_.widget(), QStringLiteral("Choose EPUB Front Cover"), QStringLiteral("Still images (*.png *.jpg *.jpeg)"));
    if (!path) return;
    try {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) throw Error("Image resource is missing.");
        const QByteArray bytes = file.readAll();
        // The checks come before the first write, so an exception in this stretch leaves both the
        // package and the edition's cover as they were.
        const publishing::ImageInfo info = publishing::image_info(bytes);
        shell::DocumentSession& session = host_.session();
        editor::PagedEditor* view = session.editor();
        if (!view || session.read_only() || session.closed())
            throw Error("Return to an editable manuscript before choosing a cover.");
        if (!editor::fits_in_package(view->core(), bytes.size())) throw Error(editor::package_limit_message());
        // A fresh id gives each chosen cover its own entry. The suffix follows the type found in
        // the bytes, not the file's name: a PNG called photo.jpg is stored as .png.
        const QString name = QStringLiteral("format/covers/") + uid() +
                             (info.media_type == QLatin1String("image/png") ? QStringLiteral(".png") : QStringLiteral(".jpg"));
        // Stored twice: in the project's extra entries, and in the host's resources, which layouts
        // and the EPUB writer are given.
        view->core().project().extra.set(to_std(name), bytes);
        host_.resources().set(to_std(name), bytes);
        // Looked up again because the file dialog ran in between, and the earlier pointer holds
        // only until the list changes.
        edition = selected_edition();
        (*edition)["cover"] = {{"resourceReference", to_std(name)},
                               {"altText", to_std(json_text(json_member(*edition, "setup", null_json()), "title"))}};
        host_.persist();
        edition_selection_changed();
        host_.set_status(QStringLiteral("Ebook cover saved with this edition (%1 × %2 pixels). The print interior is a "
                                        "separate file; print wrap covers require printer-specific spine dimensions.")
                             .arg(info.width)
                             .arg(info.height));
    } catch (const std::exception& failure) {
        host_.error(error_text(failure));
    }
}

// Drops the reference alone and leaves the image bytes, which a duplicate of this edition can
// point to as well.
void EditionsStep::remove_cover() {
    Json* edition = selected_edition();
    if (!edition || host_.edition_jobs().epub_future) return;
    edition->erase("cover");
    host_.persist();
    edition_selection_changed();
    host_.set_status(QStringLiteral("Ebook cover removed from this edition."));
}

// The reverse of the sync in ensure_initial_edition: the selected edition's choices replace the
// working design, and the user is taken to step 2 to edit them.
void EditionsStep::copy_selected_setup() {
    const Json* selected = selected_edition();
    if (!selected) return;
    if (!ready()) {
        host_.set_status(QStringLiteral("Run preflight first, then choose an edition’s setup."));
        return;
    }
    // Copied, because the edition lies in the same record that is rewritten below.
    const Json edition = *selected;
    Json& data = host_.data();
    const Json matter_before = json_member(data, "matterSections", null_json());
    const Json decisions_before = json_member(data, "reviewDecisions", null_json());
    if (edition.contains("reviewDecisions")) data["reviewDecisions"] = edition["reviewDecisions"];
    data["setup"] = json_member(edition, "setup", null_json());
    data["frontMatter"] = json_member(edition, "frontMatter", null_json());
    data["backMatter"] = copy_or(edition, "backMatter", Json::array());
    data["matterSections"] = copy_or(edition, "matterSections", Json::array());
    host_.refresh_matter();
    // Collects the fields of all matter entries into one flat object. Back matter is read last, so
    // if both parts have a field "year", the value from the back matter stays.
    Json fields = Json::object();
    for (const char* key : {"frontMatter", "backMatter"})
        for (const Json& entry : json_member(data, key, null_json()).is_array() ? data[key] : Json::array())
            if (entry.is_object() && entry.contains("fields") && entry["fields"].is_object())
                for (const auto& [name, value] : entry["fields"].items()) fields[name] = value;
    data["frontFields"] = fields;
    host_.fill_design_forms();
    host_.persist();
    host_.navigate_step(2);
    host_.schedule_live_preview();
    // The review depends on these two, so it runs again only if one changed. Null before and an
    // empty array now count as different.
    if (data["matterSections"] != matter_before || json_member(data, "reviewDecisions", null_json()) != decisions_before)
        host_.run_preflight();
}

void EditionsStep::edit_edition(int index) {
    select_row(index);
    copy_selected_setup();
}

void EditionsStep::preview_edition(int index) {
    select_row(index);
    steps_.exports->preview_selected();
}

// Without an index the current selection is duplicated. Goes through new_edition instead of
// copying the whole object, so what is not named below, such as review flags, is not taken from
// the source.
void EditionsStep::duplicate_edition(std::optional<int> index) {
    if (index) select_row(*index);
    const Json* selected = selected_edition();
    if (!selected || !ready() || steps_.busy()) return;
    const Json source = *selected;
    try {
        Json copy = publishing::new_edition(json_member(source, "setup", null_json()),
                                            json_member(source, "frontMatter", null_json()),
                                            host_.book()->source_revision);
        copy["backMatter"] = copy_or(source, "backMatter", Json::array());
        copy["matterSections"] = copy_or(source, "matterSections", Json::array());
        copy["overrides"] = copy_or(source, "overrides", Json::array());
        if (source.contains("cover")) copy["cover"] = source["cover"];
        add_edition(copy);
    } catch (const std::exception& failure) {
        host_.error(error_text(failure));
    }
}

void EditionsStep::add_edition(const Json& edition) {
    // Pass an edition that lives outside the list: appending may move the elements, and `edition`
    // is used again for the build.
    list().push_back(edition);
    host_.persist();
    refresh_editions();
    select_row(int(list().size()) - 1);
    steps_.exports->build_preview(edition, true, false, false);
}

bool EditionsStep::ask_book_details() {
    fill_book_details();
    Json& setup = host_.data()["setup"];
    QString title = json_text(setup, "title").trimmed();
    QString author = json_text(setup, "author").trimmed();
    if (!title.isEmpty() && !author.isEmpty()) return true;
    QDialog dialog(host_.widget());
    dialog.setWindowTitle(QStringLiteral("Book details"));
    auto* form = new QFormLayout(&dialog);
    auto* title_field = new QLineEdit(title);
    auto* author_field = new QLineEdit(author);
    form->addRow(QStringLiteral("Book title"), title_field);
    form->addRow(QStringLiteral("Author name"), author_field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // OK stays disabled while either field is blank, so the values read after acceptance are both
    // filled in.
    const auto sync = [=] {
        ok->setEnabled(!title_field->text().trimmed().isEmpty() && !author_field->text().trimmed().isEmpty());
    };
    // Run once by hand, as textChanged does not fire for the text the fields start with.
    sync();
    QObject::connect(title_field, &QLineEdit::textChanged, &dialog, sync);
    QObject::connect(author_field, &QLineEdit::textChanged, &dialog, sync);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (host_.prompts().run(dialog) != QDialog::Accepted) return false;
    setup["title"] = to_std(title_field->text().trimmed());
    setup["author"] = to_std(author_field->text().trimmed());
    // The forms take the new values before they are saved, so that saving does not bring the
    // blanks back.
    host_.fill_design_forms();
    host_.save_design_forms();
    return true;
}

void EditionsStep::create_edition() {
    if (!ready() || steps_.busy()) {
        host_.set_status(QStringLiteral("Rerun preflight and resolve blocking items before creating an edition."));
        return;
    }
    try {
        // Saved before the details are checked, so a title just typed into the form is not asked
        // for again.
        host_.save_design_forms();
        if (!ask_book_details()) return;
        add_edition(edition_from(host_.data(), host_.book()->source_revision));
    } catch (const std::exception& failure) {
        host_.error(error_text(failure));
    }
}

}  // namespace evrelle::format_workspace
