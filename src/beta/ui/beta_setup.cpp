// The beta setup page's construction: what it reads when it opens (the journal's row, the kept
// setup, the manuscript's context) and its two columns of cards over the summary card.

#include "beta/ui/beta_setup.h"

#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_window.h"
#include "beta/records/ordered_members.h"
#include "beta/ui/beta_page_art.h"
#include "beta/ui/focusable_choice.h"
#include "common/images/pictures.h"
#include "common/registry.h"
#include "reader_integration/beta_setup.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/command_registry.h"
#include "shell/main_window.h"
#include "theme/author_components.h"
#include "theme/author_theme.h"
#include "theme/scrolled_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <memory>

namespace evrelle::beta {

namespace {

using workspace::author_theme::AuthorFormSection;

// The selectors match the object names given to the chips, header, note and error line further
// down, so a renamed object loses its rules without any error. The constructor places this sheet
// after the theme's controls, which lets it win where two rules are equally specific.
constexpr const char* PAGE_STYLE = R"(
QPushButton#FocusChip { font-size: 12px; border-radius: 14px; border: 1px solid #D8C8B5; background: #fffdfa;
                        color: #2A2421; padding: 5px 10px; }
QPushButton#FocusChip:checked { background: #f8e6d6; color: #9e4215; border: 1px solid #b9501b; }
QPushButton#FocusChip:focus { border: 2px solid #b9501b; }
QFrame#BetaSetupHeader { background: #fff9ef; border: 1px solid #e2d2bc; border-radius: 14px; }
QFrame#BetaSetupNote { background: #f6efdf; border: none; border-radius: 10px; }
QLabel#BetaSetupError { color: #a33a32; font-size: 13px; }
)";

// Needs a window whose reader integration exists: the pointer is dereferenced here without a test,
// and an integration of another type makes the cast throw std::bad_cast. show_beta_setup makes the
// same cast on the pointer first and opens no page when it fails.
const reader::ReaderStore& journal_of(shell::MainWindow& window) {
    return dynamic_cast<reader::ReaderController&>(*window.reader_integration()).store();
}

// Always returns a JSON object. No row, an empty text, text that does not parse and JSON of
// another kind, such as [1], all give {}. The constructor takes an empty object to mean nothing
// was saved, so a stored {} also falls back to the kept setup.
OrderedJson parsed_setup(const std::optional<reader::BetaProject>& row) {
    if (!row || row->setup.isEmpty()) return OrderedJson::object();
    std::optional<OrderedJson> parsed = parse_ordered_json(row->setup.toStdString());
    return parsed && parsed->is_object() ? *parsed : OrderedJson::object();
}

// A value that is not an array holds nothing, so a missing member reads as no choice made. Items
// that are not strings are passed over, since reading one as a string would throw. The comparison
// is exact, including upper and lower case.
bool lists(const OrderedJson& list, std::string_view entry) {
    if (!list.is_array()) return false;
    for (const OrderedJson& item : list)
        if (item.is_string() && item.get<std::string>() == entry) return true;
    return false;
}

// Missing bytes and a failed decode both come back as a null image, which the constructor's cover
// chain reads as "try the next source".
QImage stored_cover(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    const pictures::Decoded decoded = pictures::decode_service_picture(bytes);
    return decoded.ok() ? decoded.image : QImage();
}

// A field's caption, which also names the field for screen readers.
QLabel* caption(const QString& text, QWidget* field = nullptr) {
    QLabel* made = beta_art::label(text, 13);
    if (field) made->setBuddy(field);
    return made;
}

// The object name picks the button's look from the style sheet; the summary card passes
// PrimaryButton for its main action.
QPushButton* plain_button(const QString& text, const QString& name = QStringLiteral("SecondaryButton")) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    return button;
}

// The height is fixed, so a longer text scrolls inside the box instead of pushing the cards below
// it down.
QPlainTextEdit* text_box(const QString& text, int height) {
    auto* box = new QPlainTextEdit;
    box->setPlainText(text);
    box->setFixedHeight(height);
    return box;
}

}  // namespace

// Gathers the data first, then builds the controls, then fills the notes and the date and
// refreshes the derived texts. Members are initialised in the order the class declares them, not
// the order of this list, so store has to be declared before record, which is read from it.
BetaReadSetup::BetaReadSetup(shell::MainWindow& window_in, const QString& ident_in, bool settings_in, QWidget* parent)
    : QWidget(parent),
      window(window_in),
      ident(ident_in),
      store(journal_of(window_in)),
      record(store.beta_project(ident_in)),
      settings(settings_in) {
    setObjectName(QStringLiteral("BetaReadSetup"));
    // Qt does not paint a style sheet's background on a plain QWidget subclass unless this
    // attribute is set.
    setAttribute(Qt::WA_StyledBackground, true);
    // The theme borders a date field without styling its drop-down, which then draws no arrow.
    setStyleSheet(
        workspace::author_theme::CONTROLS() + QLatin1String(PAGE_STYLE) +
        QStringLiteral("QDateEdit { padding-right: 26px; }\n"
                       "QDateEdit::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
                       "width: 24px; border: none; }\n"
                       "QDateEdit::down-arrow { image: url(\"%1\"); width: 14px; height: 14px; }\n")
            .arg(workspace::author_theme::CHEVRON()));

    // 1. The row, the context, and what was saved: the stored setup, else the kept one.
    context = manuscript_context(window, ident);
    saved = parsed_setup(record);
    // Refers to the window's own drafts, which the clear_setup_drafts hook empties. The iterator
    // and pointer taken from it below serve only during construction; what the page needs is
    // copied.
    const std::map<QString, KeptSetup>& kept_setups = setup_drafts(window);
    const auto kept = kept_setups.find(ident);
    // The kept setup replaces the stored one as a whole, never member by member. The kept cover,
    // notes and date are looked up separately below through the iterator, so a row with a stored
    // setup but no cover can still show the kept cover.
    const KeptSetup* kept_setup = saved.empty() && kept != kept_setups.end() ? &kept->second : nullptr;
    if (kept_setup) saved = kept_setup->setup;
    // Read only after saved has its final value. An empty object counts as saved declarations and
    // is not replaced by the manuscript's; only a missing or malformed member is.
    const OrderedJson& saved_declarations = member(saved, "declarations");
    declarations = saved_declarations.is_object() ? saved_declarations : context.declarations;

    // 2. The cover.
    cover_mode = member_text(saved, "cover_mode");
    // Without a saved mode the book's cover is preferred, and the placeholder is taken only when
    // the book has none. The mode and the image are settled independently, so a saved mode stays
    // as it is whichever source supplies the image.
    if (cover_mode.isEmpty())
        cover_mode = context.cover.isNull() ? QStringLiteral("placeholder") : QStringLiteral("book");
    // The first source that yields a picture wins: the row, the kept setup, then the book. A
    // stored cover that cannot be decoded is passed over like a missing one, and the result may
    // still be null.
    if (record && record->cover) cover_image = stored_cover(*record->cover);
    if (cover_image.isNull() && kept != kept_setups.end()) cover_image = stored_cover(kept->second.cover);
    if (cover_image.isNull()) cover_image = context.cover;

    // The cards read saved, context and record while they are made, so these must be final by now.
    // The control pointers used below exist only after this call.
    build();
    // The planning notes and the date: the row's, else the kept ones.
    QString notes = record ? record->instructions : QString();
    // An empty note in the row counts as missing, so kept notes come back even when the row
    // exists.
    if (notes.isEmpty() && kept != kept_setups.end()) notes = kept->second.instructions;
    controls.notes_box->setPlainText(notes);
    QString date = record ? record->deadline : QString();
    if (date.isEmpty() && kept != kept_setups.end()) date = kept->second.deadline;
    // Only a valid ISO date, such as 2031-05-09, ticks the box. An empty or unreadable text leaves
    // it unticked, with the starting date from about_card in the field. The signals are already
    // connected, so these two calls can run refresh_preview before the explicit call below.
    if (const QDate stored = QDate::fromString(date, Qt::ISODate); stored.isValid()) {
        controls.date_field->setDate(stored);
        controls.date_box->setChecked(true);
    }
    // The toggled signal fires only on a change, so a box that stayed unticked has not disabled
    // the field yet.
    controls.date_field->setEnabled(controls.date_box->isChecked());

    // The cards put in their first values before connecting their signals, so the derived texts
    // have to be refreshed once by hand here.
    refresh_declarations();
    refresh_preview();
    arrange(width());
    // A beta read whose removal was requested takes no further setup: say so before any work.
    try {
        if (store.beta_removal(ident)) show_error(QStringLiteral("This beta read is awaiting removal or has been removed."));
    } catch (const std::exception&) {
        // An unreadable journal refuses the save with its own sentence.
    }
}

// Lays out the page from top to bottom and makes the summary card last. Until it returns, some
// controls do not exist, so no card may set off refresh_preview while it is being built.
void BetaReadSetup::build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(28, 20, 28, 24);
    root->setSpacing(18);

    QPushButton* back_link =
        plain_button(settings ? QStringLiteral("← Beta Read Dashboard") : QStringLiteral("← Beta Reading"));
    connect(back_link, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Back"), [this] { back(); }));
    root->addWidget(back_link, 0, Qt::AlignLeft);

    auto* header = new beta_art::BetaIntroPanel;
    header->setObjectName(QStringLiteral("BetaSetupHeader"));
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(20, 14, 20, 14);
    header_row->setSpacing(14);
    header_row->addWidget(beta_art::icon(QStringLiteral("book-readers"), 48), 0, Qt::AlignTop);
    auto* header_texts = new QVBoxLayout;
    header_texts->setSpacing(4);
    header_texts->addWidget(
        beta_art::label(settings ? QStringLiteral("Beta Read Settings") : QStringLiteral("Set Up Your Beta Read"), 26));
    header_texts->addWidget(
        beta_art::label(QStringLiteral("Give readers the information they need before they begin."), 14, true));
    header_row->addLayout(header_texts, 1);
    root->addWidget(header);

    columns_ = new QBoxLayout(QBoxLayout::LeftToRight);
    columns_->setSpacing(22);
    left_ = left_column();
    right_ = right_column();
    // The left column must be added first, because arrange addresses the columns by index 0 and 1.
    // The stretches share the width one to two: a page 978 wide leaves 900 after the side margins
    // (56) and the gap (22), about 300 and 600 if the contents fit. These values are also the
    // side-by-side state that arrange assumes.
    columns_->addWidget(left_, 1, Qt::AlignTop);
    columns_->addWidget(right_, 2, Qt::AlignTop);
    root->addLayout(columns_);
    root->addWidget(summary_card());
    // Takes up spare height, so the cards stay at the top in a tall window.
    root->addStretch();
}

// Returns the column without a parent; the layout in build adopts it. The labels made empty here
// get their content later, from the refreshes at the end of the constructor and from the page's
// actions.
QWidget* BetaReadSetup::left_column() {
    auto* column = new QWidget;
    auto* cards = new QVBoxLayout(column);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(16);

    auto* cover = new AuthorFormSection(QStringLiteral("Beta Read Cover"),
                                        QStringLiteral("A first impression for your readers."));
    controls.cover_preview = new QLabel;
    controls.cover_preview->setObjectName(QStringLiteral("BetaCoverPreview"));
    // A fixed size keeps the column steady, since a label would otherwise ask for a different size
    // with each picture.
    controls.cover_preview->setFixedSize(PREVIEW_WIDTH, PREVIEW_HEIGHT);
    controls.cover_preview->setAlignment(Qt::AlignCenter);
    cover->body->addWidget(controls.cover_preview, 0, Qt::AlignHCenter);
    QPushButton* upload = plain_button(QStringLiteral("Upload Cover"));
    connect(upload, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Upload Cover"), [this] { upload_cover(); }));
    controls.book_cover_button = plain_button(QStringLiteral("Use Book Cover"));
    // Decided once, from the context read when the page opened.
    controls.book_cover_button->setEnabled(!context.cover.isNull());
    if (context.cover.isNull())
        controls.book_cover_button->setToolTip(QStringLiteral(
            "This book has no cover yet. Add one in Format or Publish, or upload a cover here."));
    connect(controls.book_cover_button, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Use Book Cover"), [this] { use_book_cover(); }));
    QPushButton* simple = plain_button(QStringLiteral("Use Simple Placeholder"));
    connect(simple, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Use Simple Placeholder"), [this] { use_placeholder(); }));
    for (QPushButton* button : {upload, controls.book_cover_button, simple}) cover->body->addWidget(button);
    controls.cover_error = beta_art::label(QString(), 13);
    controls.cover_error->setStyleSheet(QStringLiteral("QLabel { color: #a33a32; font-size: 13px; }"));
    // A hidden widget takes no room in the layout, so the gap appears only with an error.
    controls.cover_error->hide();
    cover->body->addWidget(controls.cover_error);
    cover->body->addWidget(
        beta_art::label(QStringLiteral("This cover will appear in Evrelle Read for your beta readers."), 13, true));
    cards->addWidget(cover);

    auto* commitment = new AuthorFormSection(QStringLiteral("Estimated Reading Commitment"));
    commitment->body->addWidget(beta_art::label(reader::reading_commitment(context.words), 14, true));
    // This rate is plain text and must agree with the one reading_commitment uses. At 250 words a
    // minute, 75,000 words take 300 minutes, or five hours.
    commitment->body->addWidget(beta_art::label(QStringLiteral("Based on 250 words per minute."), 12, true));
    cards->addWidget(commitment);

    auto* information = new AuthorFormSection(
        QStringLiteral("Reader Information"),
        QStringLiteral("Readers will see your current content declarations before accepting this beta read."));
    controls.declarations_line = beta_art::label(QString(), 13, true);
    information->body->addWidget(controls.declarations_line);
    QPushButton* edit = plain_button(QStringLiteral("View / Edit Declarations"));
    edit->setToolTip(QStringLiteral("Edit declarations for this beta read without leaving setup."));
    connect(edit, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("View / Edit Declarations"), [this] { edit_declarations(); }));
    information->body->addWidget(edit, 0, Qt::AlignLeft);
    cards->addWidget(information);
    cards->addStretch();
    return column;
}

// Both modes get the same cards except the management card, which exists only in settings mode.
// Code that reads controls.state_box must therefore check the mode first.
QWidget* BetaReadSetup::right_column() {
    auto* column = new QWidget;
    auto* cards = new QVBoxLayout(column);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(16);
    cards->addWidget(about_card());
    cards->addWidget(focus_card());
    cards->addWidget(message_card());
    cards->addWidget(expectations_card());
    auto* planning =
        new AuthorFormSection(QStringLiteral("Planning Notes"), QStringLiteral("Only you can see these notes."));
    // Made in setup mode too, because the constructor fills the box without looking at the mode.
    controls.notes_box = text_box(QString(), 68);
    controls.notes_box->setAccessibleName(QStringLiteral("Planning Notes"));
    planning->body->addWidget(controls.notes_box);
    // Adding the card to the layout first gives it a parent; making a widget without a parent
    // visible would open it as a window of its own.
    cards->addWidget(planning);
    // Setup mode carries the notes unseen.
    planning->setVisible(settings);
    if (settings) cards->addWidget(management_card());
    cards->addStretch();
    return column;
}

// Fills each field before connecting its signal, so restoring saved values does not run
// refresh_preview while the later cards are still to be made.
QWidget* BetaReadSetup::about_card() {
    auto* card = new AuthorFormSection(QStringLiteral("About This Beta Read"));
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // An empty title counts as missing at each step: the saved setup, then the row, then the
    // manuscript.
    QString title = member_text(saved, "title");
    if (title.isEmpty() && record) title = record->title;
    if (title.isEmpty()) title = context.title;
    controls.title_field = new QLineEdit(title);
    // The profile names the author when it has a name; without one the author types it here.
    const QString saved_author = member_text(saved, "author");
    // A profile name wins over a saved one, so a changed profile shows up in an old setup. With no
    // profile name the saved author is used, and the context's author only when nothing was saved.
    controls.author_field = new QLineEdit(context.author_from_profile || saved_author.isEmpty() ? context.author : saved_author);
    controls.author_field->setReadOnly(context.author_from_profile);
    // Qt also cuts the text already in the field to this length, so it limits restored names as
    // well as typed ones.
    controls.author_field->setMaxLength(200);
    controls.author_field->setPlaceholderText(context.author_from_profile ? QStringLiteral("Author profile not yet available")
                                                                          : QStringLiteral("Your name as readers will see it"));

    controls.genre_box = new QComboBox;
    // The first entry carries empty data and must stay at index 0, which the selection below uses
    // as its fallback.
    controls.genre_box->addItem(QStringLiteral("Not specified"), QString());
    for (std::string_view genre : reader::GENRES) controls.genre_box->addItem(to_qstring(genre), to_qstring(genre));
    const QString saved_genre = member_text(saved, "genre");
    // A saved genre outside the list is added at the end, so opening the page does not lose it.
    // With ten listed genres it would land at index 11, after "Not specified" and the ten.
    if (!saved_genre.isEmpty() && controls.genre_box->findData(saved_genre) < 0)
        controls.genre_box->addItem(saved_genre, saved_genre);
    // The manuscript's genre is used only when none was saved. If it is not in the list, findData
    // gives -1 and the box shows "Not specified"; unlike a saved genre, it is not added.
    const int genre_at = controls.genre_box->findData(saved_genre.isEmpty() ? context.genre : saved_genre);
    controls.genre_box->setCurrentIndex(genre_at > 0 ? genre_at : 0);

    controls.stage_box = new QComboBox;
    controls.stage_box->addItem(QStringLiteral("Not specified"), QString());
    for (std::string_view stage : reader::STAGES) controls.stage_box->addItem(to_qstring(stage), to_qstring(stage));
    // No saved stage and a stage outside the list both end at "Not specified".
    const int stage_at = controls.stage_box->findData(member_text(saved, "stage"));
    controls.stage_box->setCurrentIndex(stage_at > 0 ? stage_at : 0);

    // The order decides the place in the grid, two fields to a row: Genre, at index 2, goes to row
    // 1, column 0. The loop's bound of 4 has to follow any change to this array.
    const std::pair<const char*, QWidget*> fields[] = {{"Title *", controls.title_field},
                                                       {"Author", controls.author_field},
                                                       {"Genre", controls.genre_box},
                                                       {"Beta Stage (optional)", controls.stage_box}};
    for (int at = 0; at < 4; ++at) {
        auto* field = new QVBoxLayout;
        field->setSpacing(4);
        field->addWidget(caption(QString::fromUtf8(fields[at].first), fields[at].second));
        field->addWidget(fields[at].second);
        grid->addLayout(field, at / 2, at % 2);
    }
    card->body->addLayout(grid);

    auto* date_row = new QHBoxLayout;
    controls.date_box = new QCheckBox(QStringLiteral("Target Feedback Date (optional)"));
    // Thirty days ahead is only where the calendar starts. The box begins unticked, and the
    // constructor puts a stored date over this one.
    controls.date_field = new QDateEdit(QDate::currentDate().addDays(30));
    controls.date_field->setCalendarPopup(true);
    // Readers see the date in English whatever the computer's language.
    controls.date_field->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Affects only what the field shows; the stored text is read as ISO. 2031-05-09 appears as
    // "May 9, 2031".
    controls.date_field->setDisplayFormat(QStringLiteral("MMM d, yyyy"));
    controls.date_field->setAccessibleName(QStringLiteral("Target feedback date"));
    date_row->addWidget(controls.date_box);
    date_row->addWidget(controls.date_field);
    date_row->addStretch();
    card->body->addLayout(date_row);
    card->body->addWidget(beta_art::label(
        QStringLiteral(
            "Let readers know how polished the manuscript is and what kind of feedback will be most useful."),
        12, true));

    connect(controls.title_field, &QLineEdit::textChanged, this,
            shell::guarded(QStringLiteral("Title"), [this] { refresh_preview(); }));
    connect(controls.author_field, &QLineEdit::textChanged, this,
            shell::guarded(QStringLiteral("Author"), [this] { refresh_preview(); }));
    // Ticking the box enables the date field. Unticking it leaves the date in place, so ticking it
    // again brings the same day back.
    connect(controls.date_box, &QCheckBox::toggled, this,
            shell::guarded(QStringLiteral("Target Feedback Date"), [this](bool on) {
                controls.date_field->setEnabled(on);
                refresh_preview();
            }));
    connect(controls.date_field, &QDateEdit::dateChanged, this,
            shell::guarded(QStringLiteral("Target Feedback Date"), [this] { refresh_preview(); }));
    return card;
}

// Makes one chip for each entry of FOCUSES and keeps them in that order in controls.focus_chips. A
// saved focus that is no longer in the list gets no chip.
QWidget* BetaReadSetup::focus_card() {
    auto* card = new AuthorFormSection(QStringLiteral("What Do You Want Readers to Focus On?"),
                                       QStringLiteral("Choose the areas where reader feedback would be most useful."));
    auto* chips = new QGridLayout;
    chips->setSpacing(6);
    const OrderedJson& chosen = member(saved, "focus");
    int at = 0;
    for (std::string_view focus : reader::FOCUSES) {
        auto* chip = new QPushButton(to_qstring(focus));
        chip->setObjectName(QStringLiteral("FocusChip"));
        chip->setCheckable(true);
        // Set before the signal is connected, so restoring the choices does not refresh a preview
        // whose controls are not all made yet.
        chip->setChecked(lists(chosen, focus));
        connect(chip, &QPushButton::toggled, this,
                shell::guarded(QStringLiteral("Focus"), [this] { refresh_preview(); }));
        // Three chips to a row: the fifth, at index 4, goes to row 1, column 1.
        chips->addWidget(chip, at / 3, at % 3);
        controls.focus_chips.push_back(chip);
        ++at;
    }
    card->body->addLayout(chips);
    // Unlike the welcome message, this text has no connection to refresh_preview, so typing here
    // leaves the preview alone.
    controls.request_box = text_box(member_text(saved, "specific_request"), 74);
    card->body->addWidget(caption(QStringLiteral("Anything specific you want readers to watch for?"), controls.request_box));
    controls.request_box->setPlaceholderText(
        QStringLiteral("I’m especially unsure whether the middle of the book slows down. Please let me know where your "
                       "attention starts to wander."));
    card->body->addWidget(controls.request_box);
    return card;
}

QWidget* BetaReadSetup::message_card() {
    auto* card = new AuthorFormSection(
        QStringLiteral("Message to Your Readers"),
        QStringLiteral("This message will appear when a reader opens the beta read in Evrelle Read."));
    // The member's type is tested instead of its text being checked for emptiness: a message saved
    // as empty stays empty, and only a missing one gets the default.
    const OrderedJson& message = member(saved, "welcome_message");
    controls.message_box = text_box(
        message.is_string() ? to_qstring(message.get<std::string>()) : to_qstring(reader::DEFAULT_MESSAGE), 96);
    controls.message_box->setAccessibleName(QStringLiteral("Message to Your Readers"));
    connect(controls.message_box, &QPlainTextEdit::textChanged, this,
            shell::guarded(QStringLiteral("Message to Your Readers"), [this] { refresh_preview(); }));
    card->body->addWidget(controls.message_box);

    auto* note = new QFrame;
    note->setObjectName(QStringLiteral("BetaSetupNote"));
    auto* note_body = new QVBoxLayout(note);
    note_body->setContentsMargins(14, 12, 14, 12);
    note_body->setSpacing(6);
    note_body->addWidget(beta_art::label(QStringLiteral("A Note from the Author"), 13));
    // Both labels start empty. The constructor calls refresh_preview once everything is built, and
    // each edit of the message above calls it again.
    controls.preview_title = beta_art::label(QString(), 14);
    controls.preview_text = beta_art::label(QString(), 13, true);
    note_body->addWidget(controls.preview_title);
    note_body->addWidget(controls.preview_text);
    card->body->addWidget(note);
    return card;
}

QWidget* BetaReadSetup::expectations_card() {
    auto* card = new AuthorFormSection(QStringLiteral("Set Reader Expectations"),
                                       QStringLiteral("Tell readers what you’re asking of them before they accept."));
    // A saved array is followed even when it is empty, so an author who unticked everything finds
    // it that way again. Only without an array does the default apply.
    const OrderedJson& chosen = member(saved, "expectations");
    for (std::string_view expectation : reader::EXPECTATIONS) {
        auto* box = new QCheckBox(to_qstring(expectation));
        // The default is found by its wording, so this text must match the entry in EXPECTATIONS
        // letter for letter, or a new setup would start with no box ticked.
        box->setChecked(chosen.is_array() ? lists(chosen, expectation)
                                          : expectation == "Please do not share the manuscript");
        card->body->addWidget(box);
        controls.expectation_boxes.push_back(box);
    }
    return card;
}

// Built in settings mode only. Choosing a state in the box starts nothing by itself here, while
// the two buttons call archive and delete_beta_read directly.
QWidget* BetaReadSetup::management_card() {
    auto* card = new AuthorFormSection(
        QStringLiteral("Project Management"),
        QStringLiteral("Existing deliveries and feedback are retained when a beta read is archived."));
    controls.state_box = new FocusableChoice;
    controls.state_box->setAccessibleName(QStringLiteral("Beta read state"));
    // The visible name is capitalised and the data is lower case, "Archived" with "archived",
    // because the row's state is looked up in lower case.
    for (const char* state : {"Active", "Completed", "Archived"})
        controls.state_box->addItem(QLatin1String(state), QString::fromLatin1(state).toLower());
    const QString state = record && !record->state.isEmpty() ? record->state : QStringLiteral("active");
    // An unknown state gives -1 from findData, which is raised to 0, so the box shows "Active"
    // rather than nothing.
    controls.state_box->setCurrentIndex(std::max(0, controls.state_box->findData(state)));
    card->body->addWidget(controls.state_box, 0, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout;
    QPushButton* archive_button = plain_button(QStringLiteral("Archive Beta Read"));
    connect(archive_button, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Archive Beta Read"), [this] { archive(); }));
    QPushButton* delete_button = plain_button(QStringLiteral("Delete Beta Read"));
    // Style rules that test a property are evaluated when the style is applied, so it is set
    // before the button is first shown.
    delete_button->setProperty("destructive", true);
    connect(delete_button, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Delete Beta Read"), [this] { delete_beta_read(); }));
    buttons->addWidget(archive_button);
    buttons->addWidget(delete_button);
    buttons->addStretch();
    card->body->addLayout(buttons);
    return card;
}

// Made last and needed by the constructor's closing steps, which refresh the page and may show an
// error.
QWidget* BetaReadSetup::summary_card() {
    auto* card = new AuthorFormSection(settings ? QStringLiteral("Beta Read Settings")
                                                : QStringLiteral("Ready to Start Your Beta Read?"));
    controls.summary = beta_art::label(QString(), 13, true);
    card->body->addWidget(controls.summary);
    card->body->addWidget(beta_art::label(
        QStringLiteral("Required: manuscript, title, cover or placeholder, and reader welcome message. All other setup "
                       "fields are optional."),
        12, true));
    controls.error_line = beta_art::label(QString(), 13);
    controls.error_line->setObjectName(QStringLiteral("BetaSetupError"));
    controls.error_line->setStyleSheet(QStringLiteral("QLabel { color: #a33a32; font-size: 13px; }"));
    controls.error_line->hide();
    card->body->addWidget(controls.error_line);

    auto* buttons = new QHBoxLayout;
    QPushButton* cancel = plain_button(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Cancel"), [this] { back(); }));
    buttons->addWidget(cancel);
    buttons->addStretch();
    if (!settings) {
        QPushButton* keep = plain_button(QStringLiteral("Keep Setup for This Session"));
        // Keeping the setup calls save(false) and exists only in setup mode.
        connect(keep, &QPushButton::clicked, this,
                shell::guarded(QStringLiteral("Keep Setup for This Session"), [this] { save(false); }));
        buttons->addWidget(keep);
    }
    QPushButton* primary =
        plain_button(settings ? QStringLiteral("Save Beta Read Settings") : QStringLiteral("Start Beta Read"),
                     QStringLiteral("PrimaryButton"));
    // The argument is true only for "Start Beta Read"; saving settings passes false, like keeping
    // a setup. The button's own text serves as the action's name, so the two cannot drift apart.
    connect(primary, &QPushButton::clicked, this, shell::guarded(primary->text(), [this] { save(!settings); }));
    buttons->addWidget(primary);
    card->body->addLayout(buttons);
    return card;
}

// Uses the new width from the event, so the columns follow each change of the page's size.
void BetaReadSetup::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

// Stacks the columns below STACK_BELOW; a page exactly that wide stays side by side. The early
// return spares the layout needless work during a drag and asks for both the flag and the real
// direction to agree. On a wide first call it leaves build's stretches and alignments in place, so
// those must equal the side-by-side values here.
void BetaReadSetup::arrange(int page_width) {
    const bool stack = page_width < STACK_BELOW;
    if (stack == stacked_ && columns_->direction() == (stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight))
        return;
    stacked_ = stack;
    columns_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Stacked, each column takes the height its cards need, without the one-to-two share. Side by
    // side, the top alignment keeps the shorter column from being stretched to the height of the
    // taller one.
    columns_->setStretch(0, stack ? 0 : 1);
    columns_->setStretch(1, stack ? 0 : 2);
    columns_->setAlignment(left_, stack ? Qt::Alignment() : Qt::AlignTop);
    columns_->setAlignment(right_, stack ? Qt::Alignment() : Qt::AlignTop);
}

// Returns null when the hub is missing or the integration is not a ReaderController, which the
// page's constructor relies on. The returned page belongs to its scroll area, so callers must
// neither delete it nor use it after the area is gone.
BetaReadSetup* show_beta_setup(shell::MainWindow& window, const QString& ident, bool settings) {
    author_hub::WindowBridge* held = author_hub::bridge(window);
    if (!held || !held->hub || !dynamic_cast<reader::ReaderController*>(window.reader_integration())) return nullptr;
    // The unique_ptr removes the area if building the page throws; it is released only when the
    // area is handed to the hub.
    auto area = std::make_unique<QScrollArea>(held->hub);
    // Makes the page follow the width of the view, which is what brings the resize events that
    // arrange depends on.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* page = new BetaReadSetup(window, ident, settings);
    area->setWidget(page);
    workspace::scroll_page_on_wheel(area.get());
    held->hub->show_transient(author_hub::TransientSlot::BETA_SETUP, area.release());
    return page;
}

// Connects the hub's hooks to this page. Opening through the hook drops the returned page, so a
// refused opening passes without a sign to the caller.
void install_setup(Registry& registry) {
    author_hub::BetaHubHooks& hooks = registry.edit<author_hub::BetaHubHooks>();
    hooks.show_beta_setup = [](shell::MainWindow& window, const QString& ident, bool settings) {
        show_beta_setup(window, ident, settings);
    };
    // Empties the drafts of all manuscripts in this window, not just one. A page already open
    // keeps the values it copied when it was built.
    hooks.clear_setup_drafts = [](shell::MainWindow& window) { setup_drafts(window).clear(); };
}

}  // namespace evrelle::beta

#include "moc_beta_setup.cpp"
