// What the beta setup page's controls do: the preview and the declarations, the three cover
// choices, the save that stores, launches or keeps the setup, and the ways out of the page.

#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/hub/hub_workflows.h"
#include "beta/cover_images.h"
#include "beta/records/beta_entries.h"
#include "beta/records/ordered_members.h"
#include "beta/ui/beta_setup.h"
#include "beta/ui/dashboard_page.h"
#include "common/error.h"
#include "common/images/pictures.h"
#include "common/registry.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/record/project.h"
#include "publish/checks/content_declaration.h"
#include "reader_integration/beta_setup.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "shell/saved_manuscript_gate.h"
#include "theme/author_theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace evrelle::beta {

namespace {

// The extensions follow the three formats CHOSEN_COVER names, with JPEG under both of its usual
// endings; a format added to one belongs in the other too.
constexpr const char* COVER_FILTER = "Cover Images (*.png *.jpg *.jpeg *.webp)";
constexpr const char* UNREADABLE_COVER = "Choose a readable PNG, JPEG, or WebP cover.";
// The chosen file: bounded in bytes, and a large JPEG decoded at a reduced scale that still
// covers the 600 × 900 box the journal's copy is fitted into.
const pictures::FileRules CHOSEN_COVER{64 * 1024 * 1024, {"png", "jpeg", "webp"}, 900};

// A sound picture past the limits is told so, with the limits, not called unreadable.
QString cover_refusal(const QString& path, const pictures::Decoded& decoded) {
    // The byte size is read again here, so a file above the bound gets the sentence with the
    // limits whichever problem the decoder reported. Other failures, such as a damaged file within
    // the bound, count as unreadable.
    if (decoded.problem != pictures::Problem::too_large && QFileInfo(path).size() <= CHOSEN_COVER.max_bytes)
        return QString::fromLatin1(UNREADABLE_COVER);
    // The figures come from the limits themselves, so the sentence follows a change to them: 64 *
    // 1024 * 1024 bytes divided by 1024 * 1024 reads as 64 MB. The divisions are whole-number ones
    // and round down.
    return QStringLiteral("This cover is too large. Choose a picture of at most %1 million pixels, %2 pixels on a side "
                          "and %3 MB.")
        .arg(pictures::MAX_PIXELS / 1'000'000)
        .arg(QLocale(QLocale::English).toString(pictures::MAX_SIDE))
        .arg(CHOSEN_COVER.max_bytes / (1024 * 1024));
}

// Each pair holds the label shown and then the value stored. The "None" row must stay first,
// because edit_declarations falls back to index 0 for a rating it can't match.
constexpr const char* LEVELS[][2] = {
    {"None", "none"}, {"Mild", "mild"}, {"Moderate", "moderate"}, {"Strong", "strong"}};

// "sexual_content" → "Sexual content", "mild" → "Mild".
QString capitalised(QString text) {
    // Lowering the whole text first makes "STRONG" come out as "Strong". The empty check below it
    // keeps text[0] from reading past the end.
    text = text.toLower();
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

// The locale is fixed, so the month name and order don't change with the system's language:
// 2031-03-07 gives "Mar 7, 2031".
QString english_date(const QDate& date) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(date, QStringLiteral("MMM d, yyyy"));
}

}  // namespace

QString declarations_summary(const OrderedJson& declarations) {
    QStringList lines;
    // Missing ratings, or ratings of another kind, fail the object test below and end in the
    // sentence for nothing declared.
    const OrderedJson& ratings = member(declarations, "ratings");
    if (ratings.is_object()) {
        for (auto it = ratings.begin(); it != ratings.end(); ++it) {
            // Asking a JSON value that isn't a string for a std::string would throw, so such
            // entries are passed over.
            if (!it.value().is_string()) continue;
            const QString value = to_qstring(it.value().get<std::string>());
            const QString folded = value.toLower();
            // The comparison uses the lowered copy, so "None" and "NONE" are left out alike. A
            // line appears only for a category that declares something.
            if (folded.isEmpty() || folded == u"none" || folded == u"not applicable" || folded == u"unspecified")
                continue;
            // Underscores are replaced in the key only; the value just changes case.
            // "graphic_violence" with "STRONG" becomes "Graphic violence: Strong".
            lines << capitalised(to_qstring(it.key()).replace(u'_', u' ')) + QStringLiteral(": ") + capitalised(value);
        }
    }
    return lines.isEmpty() ? QStringLiteral("No content categories declared yet.") : lines.join(u'\n');
}

// Counts code points while advancing through UTF-16 units, so the cut never splits a surrogate
// pair. A message of 600 emoji outside the basic plane takes 1200 units and is shown whole; with
// one more, the loop reaches 600 points at unit 1200 and cuts there.
QString preview_message(const QString& message) {
    if (message.isEmpty()) return QStringLiteral("Your welcome message will appear here.");
    qsizetype units = 0;
    for (int points = 0; units < message.size(); ++points) {
        if (points == BetaReadSetup::PREVIEW_CHARACTERS) return message.left(units) + QStringLiteral("…");
        // The bounds test comes before the look at the next unit, which a high surrogate at the
        // very end doesn't have. An unpaired surrogate counts as one character.
        const bool pair = message[units].isHighSurrogate() && units + 1 < message.size() &&
                          message[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return message;
}

// Reads the controls without changing anything, so both the kept draft and the stored record are
// built from the same members. The text on a focus chip or expectation box is itself the stored
// value: rewording such a label changes what later setups contain.
OrderedJson BetaReadSetup::values() const {
    OrderedJson focus = OrderedJson::array();
    for (const QPushButton* chip : controls.focus_chips)
        if (chip->isChecked()) focus.push_back(to_std(chip->text()));
    OrderedJson expectations = OrderedJson::array();
    for (const QCheckBox* box : controls.expectation_boxes)
        if (box->isChecked()) expectations.push_back(to_std(box->text()));
    OrderedJson setup = OrderedJson::object();
    // Trimming here is what lets save() treat a title of spaces as empty. The author, request and
    // message go in as typed.
    append_member(setup, "title", to_std(controls.title_field->text().trimmed()));
    append_member(setup, "author", to_std(controls.author_field->text()));
    // The item's data is stored, not its visible label. With nothing selected the data is invalid
    // and becomes an empty string.
    append_member(setup, "genre", to_std(controls.genre_box->currentData().toString()));
    append_member(setup, "declarations", declarations);
    append_member(setup, "stage", to_std(controls.stage_box->currentData().toString()));
    append_member(setup, "focus", std::move(focus));
    append_member(setup, "specific_request", to_std(controls.request_box->toPlainText()));
    append_member(setup, "welcome_message", to_std(controls.message_box->toPlainText()));
    append_member(setup, "expectations", std::move(expectations));
    append_member(setup, "cover_mode", to_std(cover_mode));
    // A settings page always writes true. Elsewhere the flag is carried over from the saved
    // record, and a missing or non-boolean member compares unequal to true and gives false.
    append_member(setup, "complete", settings || member(saved, "complete") == true);
    return setup;
}

// An unticked box means no target date, even though the date field still holds one.
QString BetaReadSetup::deadline() const {
    return controls.date_box->isChecked() ? controls.date_field->date().toString(Qt::ISODate) : QString();
}

void BetaReadSetup::show_error(const QString& text) {
    controls.error_line->setText(text);
    controls.error_line->setVisible(!text.isEmpty());
    // A non-empty text leaves the marks alone. save() relies on this: it marks the field first,
    // and the error it then throws reaches this method through its catch block.
    if (text.isEmpty()) {
        controls.cover_error->hide();
        // The casts give the list one common pointer type. These two are the fields save() passes
        // to mark_missing; another required field would have to be added here or its mark would
        // stay.
        for (QWidget* field : {static_cast<QWidget*>(controls.title_field), static_cast<QWidget*>(controls.message_box)})
            if (field->property("missing").toBool()) {
                // The property tells a marked field from an untouched one, so a style sheet is
                // reset only where mark_missing set it.
                field->setProperty("missing", false);
                field->setStyleSheet(QString());
            }
    }
}

void BetaReadSetup::mark_missing(QWidget* field) {
    field->setProperty("missing", true);
    field->setStyleSheet(QStringLiteral("border: 2px solid #a33a32;"));
    field->setFocus();
}

// ---- preview and declarations ----

void BetaReadSetup::refresh_preview() {
    const QString title = controls.title_field->text();
    // In placeholder mode the picture is drawn anew on each refresh, so it follows the title and
    // author as they are typed. A null image in another mode is filled the same way, but
    // cover_mode keeps its value.
    if (cover_mode == u"placeholder" || cover_image.isNull())
        cover_image = placeholder(title, controls.author_field->text());
    // Only the preview is scaled; cover_image keeps its size for saving. Proportions are kept
    // inside 220 × 330, so a 600 × 900 cover fills the box and a 600 × 600 one becomes 220 × 220.
    controls.cover_preview->setPixmap(QPixmap::fromImage(
        cover_image.scaled(PREVIEW_WIDTH, PREVIEW_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    controls.preview_title->setText(title.isEmpty() ? QStringLiteral("Your beta read") : title);
    const QString message = controls.message_box->toPlainText();
    controls.preview_text->setText(preview_message(message));

    QStringList focuses;
    for (const QPushButton* chip : controls.focus_chips)
        if (chip->isChecked()) focuses << chip->text();
    // Three lines: the cover and message, the chosen focuses, the target date. A message of spaces
    // counts as missing, as it does in the launch check in save().
    controls.summary->setText(QStringLiteral("Cover ready · ") +
                              (message.trimmed().isEmpty() ? QStringLiteral("Add a reader welcome message")
                                                           : QStringLiteral("Reader message ready")) +
                              u'\n' +
                              (focuses.isEmpty() ? QStringLiteral("Optional feedback focus not selected")
                                                 : focuses.join(QStringLiteral(", "))) +
                              u'\n' +
                              (controls.date_box->isChecked() ? english_date(controls.date_field->date())
                                                              : QStringLiteral("No target date (optional)")));
}

void BetaReadSetup::refresh_declarations() { controls.declarations_line->setText(declarations_summary(declarations)); }

// Changes the page's declarations only when the dialog is accepted, and stores nothing itself:
// values() picks up the new object at the next save.
void BetaReadSetup::edit_declarations() {
    QDialog dialog(&window);
    dialog.setWindowTitle(QStringLiteral("Beta Read Content Declarations"));
    dialog.setMinimumWidth(440);
    auto* layout = new QVBoxLayout(&dialog);
    auto* note =
        new QLabel(QStringLiteral("These declarations belong to this beta read. Save your setup to retain changes."));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* form = new QFormLayout;
    // This reference points into the current declarations and is used only while the boxes are
    // filled, before the object is replaced further down.
    const OrderedJson& ratings = member(declarations, "ratings");
    std::vector<std::pair<const char*, QComboBox*>> choices;
    for (const publish::ContentCategory& category : publish::CATEGORIES) {
        auto* choice = new QComboBox;
        for (const auto& level : LEVELS) choice->addItem(QLatin1String(level[0]), QLatin1String(level[1]));
        const QString rated = member_text(ratings, category.key);
        // findData returns -1 for a value outside LEVELS, and max turns that into index 0. A
        // rating of "extreme" would therefore open as "None", just as a missing one does.
        choice->setCurrentIndex(std::max(0, choice->findData(rated.isEmpty() ? QStringLiteral("none") : rated)));
        form->addRow(QString::fromUtf8(category.label), choice);
        // The key travels with its box, so the answers can be read back without relying on the
        // order of the form's rows.
        choices.emplace_back(category.key, choice);
    }
    auto* notes = new QPlainTextEdit(member_text(declarations, "additionalNotes"));
    notes->setMaximumHeight(90);
    form->addRow(QStringLiteral("Additional content notes"), notes);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    workspace::author_theme::apply_workflow_theme(&dialog);
    author_hub::prepare_workflow_layout(dialog);
    // The dialog runs its own event loop, during which this page can be destroyed. The pointer
    // then turns null, and the members must not be touched.
    const QPointer<BetaReadSetup> alive(this);
    if (window.prompts().run(dialog) != QDialog::Accepted || !alive) return;

    // Built afresh from the boxes: each listed category gets an entry, "none" included, which
    // declarations_summary leaves out again.
    OrderedJson chosen = OrderedJson::object();
    for (const auto& [key, choice] : choices) append_member(chosen, key, to_std(choice->currentData().toString()));
    OrderedJson edited = OrderedJson::object();
    append_member(edited, "ratings", std::move(chosen));
    append_member(edited, "additionalNotes", to_std(notes->toPlainText().trimmed()));
    declarations = std::move(edited);
    refresh_declarations();
}

// ---- the cover ----

void BetaReadSetup::upload_cover() {
    // The page may be gone when the file dialog returns, so this is checked together with a
    // cancelled choice before any member is used.
    const QPointer<BetaReadSetup> alive(this);
    const std::optional<QString> path = window.prompts().open_file_name(this, QStringLiteral("Choose Beta Read Cover"),
                                                                        QString::fromLatin1(COVER_FILTER));
    if (!path || !alive) return;
    const pictures::Decoded decoded = pictures::decode_file(*path, CHOSEN_COVER);
    // A refusal returns before cover_image and cover_mode are assigned, so the previous cover
    // stays in use.
    if (!decoded.ok()) {
        const QString refusal = cover_refusal(*path, decoded);
        show_error(refusal);
        // Also where the author is looking: beside the cover buttons.
        controls.cover_error->setText(refusal);
        controls.cover_error->show();
        return;
    }
    // Clears the refusal of an earlier attempt, both on the error line and beside the cover
    // buttons.
    show_error({});
    cover_image = decoded.image;
    // The mode must change before the refresh: still set to "placeholder", refresh_preview would
    // draw over the picture just loaded.
    cover_mode = QStringLiteral("upload");
    refresh_preview();
}

void BetaReadSetup::use_book_cover() {
    // Without a book cover the mode must not change, or refresh_preview would fill the null image
    // with a placeholder while the record said "book".
    if (context.cover.isNull()) return;
    cover_image = context.cover;
    cover_mode = QStringLiteral("book");
    refresh_preview();
}

void BetaReadSetup::use_placeholder() {
    // Setting the mode is enough, since refresh_preview draws the picture for it.
    cover_mode = QStringLiteral("placeholder");
    refresh_preview();
}

// ---- saving ----

void BetaReadSetup::save(bool launch) {
    show_error({});
    // 1. Kept for later: a beta read the journal does not know yet, in memory only.
    if (!launch && !settings && !record) {
        KeptSetup kept;
        // The cover is encoded before the draft is touched. If that fails, an earlier draft for
        // this project stays as it was and the page remains open with the error.
        try {
            kept.cover = image_bytes(cover_image);
        } catch (const std::exception& error) {
            show_error(error_text(error));
            return;
        }
        kept.setup = values();
        kept.instructions = controls.notes_box->toPlainText();
        kept.deadline = deadline();
        // Replaces any earlier draft of the same project. This path returns before the account
        // check, so keeping a setup needs no account.
        setup_drafts(window)[ident] = std::move(kept);
        show_betas_page();
        return;
    }
    // 2. The account; what is missing is said, and the account dialog opens.
    if (!author_hub::author_hub_beta_access_ready(window)) {
        author_hub::ask_for_missing_step(window, [this](const QString& missing) { show_error(missing); });
        return;
    }
    // 3. A launch sends the open manuscript: it must be this one, editable and written.
    shell::DocumentSession* session = window.active_session();
    // False also when no manuscript is open. Only a launch requires it to be true; otherwise it
    // just decides whether step 7 runs.
    const bool current = session && json_text(session->project().manifest, "projectId") == ident;
    if (launch) {
        editor::PagedEditor* editor = current ? session->editor() : nullptr;
        // The order matters: a null editor ends the test before session, which may itself be null,
        // is read. Text made only of white space counts as unwritten.
        if (!editor || session->read_only() || editor->core().document()->toPlainText().trimmed().isEmpty()) {
            show_error(QStringLiteral("Reopen this manuscript in Rudiz before starting its beta read."));
            return;
        }
        // Saving may run dialogs, during which a reload of the hub can dispose of this page.
        const QPointer<BetaReadSetup> alive(this);
        if (!shell::require_saved_manuscript(window, QStringLiteral("Beta Reading")) || !alive) return;
    }
    try {
        // 4.–6. The record, the journal's checks and the state.
        const OrderedJson setup = values();
        const QString title = member_text(setup, "title");
        // Only the settings page insists on a title for a plain save; a first setup stored without
        // one goes to the journal as "Untitled".
        if (settings && title.isEmpty()) throw Error("Enter a beta read title");
        // A launch missing only one of the two says which, at the field.
        const bool no_message = member_text(setup, "welcome_message").trimmed().isEmpty();
        // True when exactly one is missing: a title with an empty message gives false != true and
        // marks the message box. With both empty the test is false, so neither field is marked
        // here.
        if (launch && title.isEmpty() != no_message) {
            QWidget* field = title.isEmpty() ? static_cast<QWidget*>(controls.title_field) : controls.message_box;
            mark_missing(field);
            throw Error(title.isEmpty() ? "Enter a title before starting your beta read"
                                        : "Enter a welcome message before starting your beta read");
        }
        // Encoding comes before the first write to the store, so a cover that can't be encoded
        // leaves the journal unchanged.
        const QByteArray cover = image_bytes(cover_image);
        reader::BetaSetupOptions options;
        options.launch = launch;
        options.instructions = controls.notes_box->toPlainText();
        options.deadline = deadline();
        // The fallback name goes only into the separate title argument; the setup record keeps the
        // empty title.
        store.save_beta_setup(ident, title.isEmpty() ? QStringLiteral("Untitled") : title, setup, cover, options);
        // The state is set by its own call once the setup is stored, and only from the settings
        // page.
        if (settings) store.set_beta_state(ident, controls.state_box->currentData().toString());
        // 7. The open manuscript becomes a beta manuscript.
        if (current)
            if (const auto& remember = window.registry().get<author_hub::BetaHubHooks>().remember_manuscript)
                remember(window);
        // 8. The hub reloads; it drops this page, which only navigates from here on.
        if (const author_hub::WindowBridge* held = author_hub::bridge(window); held && held->hub) held->hub->refresh();
    } catch (const std::exception& error) {
        show_error(error_text(error));
        return;
    }
    if (launch || settings)
        open_dashboard();
    else
        show_betas_page();
}

// ---- the ways out ----

void BetaReadSetup::show_betas_page() {
    // Does nothing when the window has no hub, so callers needn't check first.
    if (const author_hub::WindowBridge* held = author_hub::bridge(window); held && held->hub)
        held->hub->show_page(author_hub::AuthorHub::PAGE_BETAS);
}

void BetaReadSetup::open_dashboard() {
    // The beta read may have gone meanwhile (removed elsewhere): the Beta Reading page then shows.
    author_hub::ProjectPtr found;
    // A list that can't be read is treated like a beta read that isn't there, so navigation still
    // ends on a page and no exception leaves this method.
    try {
        for (const author_hub::ProjectPtr& entry : beta_projects(store))
            if (entry && entry->project_id == ident) {
                found = entry;
                break;
            }
    } catch (const std::exception&) {
        found = nullptr;
    }
    // The fallback also covers a project that was found but that show_beta declined to show.
    if (!found || !show_beta(window, found)) show_betas_page();
}

void BetaReadSetup::back() {
    // Nothing is saved on the way out; edits on the page last only if save() ran before.
    if (settings)
        open_dashboard();
    else
        show_betas_page();
}

void BetaReadSetup::archive() {
    // Archiving goes through the state box and the usual save, so other edits on the page are
    // stored with it and the same checks apply, such as the title required on a settings page.
    controls.state_box->setCurrentIndex(controls.state_box->findData(QStringLiteral("archived")));
    save(false);
}

void BetaReadSetup::delete_beta_read() {
    show_error({});
    if (!author_hub::author_hub_beta_access_ready(window)) {
        author_hub::ask_for_missing_step(window, [this](const QString& missing) { show_error(missing); });
        return;
    }
    // The removal itself is left to the hook; with none installed nothing happens. It receives the
    // title as it now stands in the field, which may differ from the stored one.
    if (const auto& removal = window.registry().get<author_hub::BetaHubHooks>().show_beta_removal)
        removal(window, ident, controls.title_field->text());
}

}  // namespace evrelle::beta
