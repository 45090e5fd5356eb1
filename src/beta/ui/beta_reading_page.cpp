/*
 * Lays out the author's beta reads as a card carousel over an invitation form and a reader roster,
 * and runs one invitation at a time. The constructor builds the widgets once; rebuild() then
 * refills them from the hub's projects, and reload_readers() refreshes the contacts and roster
 * alone. The book box is the shared choice: the form, the roster and the open-beta button all act
 * on it. An invitation starts in invite_reader(), which stores a future, and ends in
 * finish_invite(), which a timer calls. Without a reader journal the books still show, but there
 * is no roster and nothing can be invited.
 */
#include "beta/ui/beta_reading_page.h"

#include "author_hub/catalog.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_pages.h"
#include "author_hub/hub/hub_window.h"
#include "beta/beta_art.h"
#include "beta/records/dashboard_data.h"
#include "beta/records/ordered_members.h"
#include "beta/ui/beta_page_art.h"
#include "beta/ui/beta_page_card.h"
#include "beta/ui/open_beta.h"
#include "beta/ui/review_pages.h"
#include "beta/ui/roster.h"
#include "common/error.h"
#include "common/registry.h"
#include "reader_integration/ui/reader_controller.h"
#include "reader_integration/ui/reader_screens.h"
#include "shell/author_hub_hooks.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "theme/author_theme.h"
#include "theme/scrolled_page.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::beta {

namespace {

// These texts also serve as state: the page compares the message line with NO_BOOK and INVITED to
// decide whether it may be replaced. Show them unchanged, without a prefix or suffix, or the
// comparison fails.
inline constexpr const char* NO_BOOK = "Choose an active beta-read book first.";
inline constexpr const char* NO_CONTACT = "Choose a saved reader first. Add new contacts on the main dashboard.";
inline constexpr const char* PREPARING = "Preparing invitation and manuscript…";
inline constexpr const char* INVITED =
    "Invitation sent. The manuscript becomes available automatically when the reader accepts.";
inline constexpr const char* INVITE_FAILED = "Unable to invite reader: ";
inline constexpr int INVITED_SHOWN_MS = 10000;
inline constexpr const char* FIRST_MESSAGE =
    "Invitations appear in the reader’s account. Send the manuscript from the book dashboard.";
inline constexpr const char* NO_JOURNAL_MESSAGE =
    "Reader contacts and invitations are unavailable because the local reader journal could not be opened. "
    "Restart Evrelle to try again; your manuscripts are not affected.";
inline constexpr const char* NO_JOURNAL_TIP = "Local reader contacts are unavailable. Your manuscript can still be opened.";
// Used for the layout and again in the strip's width sum in rebuild(), so that the two agree.
inline constexpr int CARD_GAP = 18;
inline constexpr int STRIP_SIDES = 6;

// Statuses that never take an invitation.
bool closed_status(const QString& status) {
    // These are the exact words of beta_status. "Active", "Waiting for readers" and the status for
    // an unavailable service are not among them, so such books stay open to invitations.
    return status == u"Archived" || status == u"Completed" || status == u"Setup draft" || status == u"Removal pending";
}

QLabel* semibold_label(const QString& text, int size) {
    QLabel* made = beta_art::label(text, size);
    // The appended rule overrides the weight that the label chose from its size; below 18 px that
    // would be 400.
    made->setStyleSheet(made->styleSheet() + QStringLiteral(" QLabel { font-weight: 600; }"));
    return made;
}

QPushButton* primary_button(const QString& text) {
    auto* made = new QPushButton(text);
    made->setObjectName(QStringLiteral("PrimaryButton"));
    made->setCursor(Qt::PointingHandCursor);
    return made;
}

// A flat link of the section's heading row.
QPushButton* section_link(const QString& text) {
    auto* made = new QPushButton(text);
    made->setFlat(true);
    made->setCursor(Qt::PointingHandCursor);
    made->setStyleSheet(QStringLiteral(
        "QPushButton { color: #8c5d3b; font-size: 13px; padding: 4px 8px; background: transparent; border: none; }"
        "QPushButton:hover, QPushButton:checked { background: #efe3d3; }"
        "QPushButton:focus { border: 1px solid #b9501b; }"));
    return made;
}

QPushButton* carousel_arrow(const QString& kind, const QString& name) {
    auto* made = new QPushButton;
    made->setObjectName(QStringLiteral("BetaCarouselArrow"));
    made->setFixedSize(36, 36);
    made->setAccessibleName(name);
    made->setCursor(Qt::PointingHandCursor);
    made->setIcon(QIcon(QPixmap::fromImage(beta_art::icon_image(kind, 20, false))));
    made->setIconSize(QSize(20, 20));
    // The radius of 18 is half the fixed 36 px, which makes the button a circle. The selector
    // names the object so that the rule fits these buttons alone.
    made->setStyleSheet(QStringLiteral(
        "QPushButton#BetaCarouselArrow { background: #fffdfa; border: 1px solid #d6c9be; border-radius: 18px; height: 34px; }"
        "QPushButton#BetaCarouselArrow:hover { background: #f3e6d5; border-color: #b9501b; }"
        "QPushButton#BetaCarouselArrow:disabled { color: #bdb0a1; background: #f0e9df; }"));
    return made;
}

}  // namespace

// Registers the open manuscript in the catalog, but only if the reader journal knows its project
// as a beta project. Any missing piece, be it the full reader controller, an open session or a
// project id, ends it without a message.
void remember_manuscript(shell::MainWindow& window) {
    const auto* reader = dynamic_cast<const reader::ReaderController*>(window.reader_integration());
    const shell::DocumentSession* session = window.active_session();
    if (!reader || !session) return;
    const Json& manifest = session->project().manifest;
    const QString project_id = json_text(manifest, "projectId");
    if (project_id.isEmpty() || !reader->store().beta_project(project_id)) return;
    QString title = json_text(manifest, "title");
    if (title.isEmpty()) title = QStringLiteral("Untitled Book");
    // A manuscript that has no file yet is registered with an empty path.
    author_hub::catalog::register_project(window.location(), project_id, title, session->path().value_or(QString()),
                                          QLatin1String(author_hub::catalog::BETA_MANUSCRIPTS));
}

// The order matters at the end: rebuild() writes to the carousel, the empty panel, the form and
// the header button, so all of them must exist first. The page is a child of the hub from the
// start, and the form asks for the controller through its window while it is being built.
BetaReadingPage::BetaReadingPage(author_hub::AuthorHub& owner) : QWidget(&owner), hub(owner) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(area);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(28, 14, 28, 14);
    layout->setSpacing(8);

    layout->addWidget(header_row());
    layout->addWidget(intro_panel());
    layout->addWidget(section_row());
    layout->addWidget(beta_art::label(QStringLiteral("Select a book to view readers, feedback, progress, and insights."), 13, true));

    carousel = new QScrollArea;
    carousel->setFrameShape(QFrame::NoFrame);
    carousel->setWidgetResizable(true);
    // A card of 320 px and the strip's margins of 8 and 10 need 338 px. The height is a plain
    // number here, so a change of CARD_HEIGHT or of those margins must be carried over by hand.
    carousel->setFixedHeight(344);
    carousel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip = new QWidget;
    strip_layout_ = new QHBoxLayout(strip);
    strip_layout_->setContentsMargins(STRIP_SIDES, 8, STRIP_SIDES, 10);
    strip_layout_->setSpacing(CARD_GAP);
    strip_layout_->setAlignment(Qt::AlignLeft);
    carousel->setWidget(strip);
    QScrollBar* bar = carousel->horizontalScrollBar();
    // The value changes while scrolling and the range when the page or the number of cards
    // changes. Both decide which arrows show and work, so both are followed.
    connect(bar, &QScrollBar::valueChanged, this, [this] { update_arrows(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { update_arrows(); });
    scroll_animation = new QPropertyAnimation(bar, "value", this);
    scroll_animation->setDuration(SCROLL_MS);
    layout->addWidget(carousel);

    layout->addWidget(empty_state());
    layout->addWidget(invite_form());
    // The roster keeps a pointer to the controller's store and exists only with a full reader
    // controller; `reader_roster` is tested before use elsewhere.
    if (reader::ReaderController* reader = controller()) {
        reader_roster = new BetaReaderRoster(
            &reader->store(),
            [this] {
                // Clears an old "sent" notice before the next step. The controller is asked for
                // again at the click instead of being kept from the time of building.
                begin_action();
                if (reader::ReaderController* current = controller()) current->add_reader();
            },
            [this](const reader::ReaderContact& contact) { invite_saved_reader(contact); });
        layout->addWidget(reader_roster);
    }
    layout->addStretch(1);
    area->setWidget(content);
    workspace::scroll_page_on_wheel(area);

    invite_poll = new QTimer(this);
    invite_poll->setInterval(POLL_MS);
    // Runs for the page's whole life. With no invitation under way, or one not yet finished, a
    // tick returns at once.
    connect(invite_poll, &QTimer::timeout, this, [this] { finish_invite(); });
    invited_fade = new QTimer(this);
    invited_fade->setSingleShot(true);
    invited_fade->setInterval(INVITED_SHOWN_MS);
    // Only the "sent" notice gives way to the standing text. If another message has taken its
    // place within the ten seconds, begin_action() leaves it alone. A further success restarts the
    // full time.
    connect(invited_fade, &QTimer::timeout, this, [this] { begin_action(); });
    invite_poll->start();
    rebuild();
}

shell::MainWindow* BetaReadingPage::window() const { return shell::main_window_of(const_cast<BetaReadingPage*>(this)); }

// Null means that no invitation, contact or open-beta action is possible, and the callers test for
// it. The cast also fails for other kinds of reader integration.
reader::ReaderController* BetaReadingPage::controller() const {
    // The placeholder controller of a journal that failed to open is no reader controller.
    shell::MainWindow* main = window();
    return main ? dynamic_cast<reader::ReaderController*>(main->reader_integration()) : nullptr;
}

QWidget* BetaReadingPage::header_row() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->addWidget(beta_art::label(QStringLiteral("Beta Reading"), 26));
    titles->addWidget(beta_art::label(QStringLiteral("Get trusted reader feedback before publication."), 14, true));
    layout->addLayout(titles, 1);
    start_button = primary_button(QStringLiteral("Start Beta Read"));
    connect(start_button, &QPushButton::clicked, this, [this] { start_beta(); });
    layout->addWidget(start_button, 0, Qt::AlignVCenter);
    return row;
}

QWidget* BetaReadingPage::intro_panel() {
    auto* panel = new beta_art::BetaIntroPanel;
    intro = panel;
    panel->setObjectName(QStringLiteral("BetaIntro"));
    // At least the band's height; taller when a narrow page wraps its lines further.
    panel->setMinimumHeight(136);
    // The id selector keeps the background and border on the panel; a rule without one would also
    // reach the labels inside it.
    panel->setStyleSheet(
        QStringLiteral("#BetaIntro { background: #fff9ef; border: 1px solid #e2d2bc; border-radius: 14px; }"));
    beta_art::shadow(panel);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(18, 10, 18, 10);
    layout->setSpacing(20);

    auto* left = new QHBoxLayout;
    left->addWidget(beta_art::icon(QStringLiteral("book-readers"), 52), 0, Qt::AlignTop);
    auto* pitch = new QVBoxLayout;
    pitch->addWidget(beta_art::label(QStringLiteral("Get real feedback.\nMake a stronger book."), 22));
    pitch->addWidget(beta_art::label(QStringLiteral("Share your manuscript with trusted readers, collect meaningful "
                                                    "feedback, and see how readers respond before publication."),
                                     13, true));
    left->addLayout(pitch, 1);
    // The stretches 55 here and 45 for the points share the width that is left beside the
    // one-pixel divider.
    layout->addLayout(left, 55);

    auto* divider = new QFrame;
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("QFrame { background: #e7d9c6; border: none; }"));
    layout->addWidget(divider);

    auto* right = new QVBoxLayout;
    const struct {
        const char* kind;
        const char* title;
        const char* description;
    } points[] = {
        {"readers", "Invite trusted readers", "Send your manuscript directly to selected beta readers."},
        {"comment", "Collect useful feedback", "Bring comments, reactions, and reader notes back into Evrelle."},
        {"progress", "Track reader progress", "Follow acceptance and manuscript delivery."},
    };
    for (const auto& point : points) {
        auto* row = new QHBoxLayout;
        row->addWidget(beta_art::icon(QString::fromLatin1(point.kind), 28));
        auto* words = new QVBoxLayout;
        words->setSpacing(0);
        words->addWidget(semibold_label(QString::fromUtf8(point.title), 14));
        words->addWidget(beta_art::label(QString::fromUtf8(point.description), 12, true));
        row->addLayout(words, 1);
        right->addLayout(row);
    }
    layout->addLayout(right, 45);
    return panel;
}

// Makes the heading with its links and arrows. They start without their final state: rebuild()
// sets the archive link's text and visibility, update_kept_reviews() those of the reviews link,
// and update_arrows() shows the arrows once the carousel has a range.
QWidget* BetaReadingPage::section_row() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(beta_art::label(QStringLiteral("Your Beta-Reading Books"), 20), 1);
    kept_reviews_link = section_link(QStringLiteral("Final reviews of removed beta reads"));
    kept_reviews_link->hide();
    connect(kept_reviews_link, &QPushButton::clicked, this, [this] {
        if (shell::MainWindow* host = window()) show_kept_reviews(*host);
    });
    layout->addWidget(kept_reviews_link);
    archive_toggle = section_link(QStringLiteral("View Archived"));
    archive_toggle->setCheckable(true);
    connect(archive_toggle, &QPushButton::toggled, this, [this] { rebuild(); });
    layout->addWidget(archive_toggle);
    previous_arrow = carousel_arrow(QStringLiteral("left"), QStringLiteral("Previous books"));
    next_arrow = carousel_arrow(QStringLiteral("right"), QStringLiteral("Next books"));
    connect(previous_arrow, &QPushButton::clicked, this, [this] { scroll_books(-1); });
    connect(next_arrow, &QPushButton::clicked, this, [this] { scroll_books(1); });
    layout->addWidget(previous_arrow);
    layout->addWidget(next_arrow);
    return row;
}

// Shown by rebuild() when there is no card to show, which also fills in the title. It has a start
// button of its own, and so the header's button is hidden while there is no beta read at all.
QWidget* BetaReadingPage::empty_state() {
    empty_panel = new QFrame;
    empty_panel->setObjectName(QStringLiteral("BetaEmpty"));
    empty_panel->setFixedHeight(220);
    beta_art::shadow(empty_panel);
    workspace::author_theme::style_surface(empty_panel, QStringLiteral("info"));
    auto* layout = new QVBoxLayout(empty_panel);
    layout->setContentsMargins(22, 12, 22, 12);
    layout->setSpacing(6);
    layout->addStretch(1);
    layout->addWidget(beta_art::icon(QStringLiteral("book-readers"), 52), 0, Qt::AlignHCenter);
    empty_title = beta_art::label(QString(), 20);
    empty_title->setAlignment(Qt::AlignCenter);
    empty_title->setMinimumHeight(30);
    layout->addWidget(empty_title);
    QLabel* invitation = beta_art::label(
        QStringLiteral("Start a beta read to invite trusted readers and collect feedback before publication."), 14, true);
    invitation->setAlignment(Qt::AlignCenter);
    invitation->setMinimumHeight(40);
    layout->addWidget(invitation);
    QPushButton* start = primary_button(QStringLiteral("Start Beta Read"));
    connect(start, &QPushButton::clicked, this, [this] { start_beta(); });
    layout->addWidget(start, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return empty_panel;
}

QWidget* BetaReadingPage::invite_form() {
    invite_panel = new QFrame;
    invite_panel->setObjectName(QStringLiteral("InvitePanel"));
    workspace::author_theme::style_surface(invite_panel);
    beta_art::shadow(invite_panel);
    auto* layout = new QVBoxLayout(invite_panel);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->setSpacing(6);

    auto* heading = new QHBoxLayout;
    heading->addWidget(beta_art::icon(QStringLiteral("add"), 28));
    QLabel* title = beta_art::label(QStringLiteral("Invite Existing Readers"), 20);
    // The heading keeps its line; the description beside it wraps.
    title->setWordWrap(false);
    heading->addWidget(title);
    heading->addWidget(beta_art::label(QStringLiteral("Invite readers to one of your active beta reads."), 13, true), 1);
    layout->addLayout(heading);

    invite_grid = new QGridLayout;
    invite_grid->setHorizontalSpacing(12);
    invite_grid->setVerticalSpacing(6);
    book_caption_ = beta_art::label(QStringLiteral("Book"), 14);
    reader_caption_ = beta_art::label(QStringLiteral("Reader"), 14);
    book_choice = new QComboBox;
    // Sizes the box for ten characters and not for its longest entry, so a long book title cannot
    // widen the form.
    book_choice->setMinimumContentsLength(10);
    book_choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    reader_choice = new QComboBox;
    reader_choice->setAccessibleName(QStringLiteral("Choose an existing reader to invite"));
    reader_choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    reader_choice->addItem(QStringLiteral("Choose a reader…"));
    book_caption_->setBuddy(book_choice);
    reader_caption_->setBuddy(reader_choice);
    invite_grid->addWidget(book_caption_, 0, 0);
    invite_grid->addWidget(reader_caption_, 0, 1);
    invite_grid->addWidget(book_choice, 1, 0);
    invite_grid->addWidget(reader_choice, 1, 1);
    for (int column : {0, 1}) {
        invite_grid->setColumnStretch(column, 1);
        invite_grid->setColumnMinimumWidth(column, 0);
    }
    invite_button = primary_button(QStringLiteral("Invite Reader"));
    invite_button->setFixedHeight(38);
    layout->addLayout(invite_grid);
    connect(invite_button, &QPushButton::clicked, this, [this] { invite_reader(); });
    connect(book_choice, &QComboBox::currentIndexChanged, this, [this] {
        // Remembered apart from the box, because a refill may lose the entry. If book A is chosen,
        // is missing from one rebuild and comes back in a later one, A is selected again. Picking
        // the placeholder clears it.
        chosen_target_ = chosen_book();
        // Asking for a book is answered once one is chosen.
        if (message && !chosen_target_.isEmpty() && message->text() == QString::fromUtf8(NO_BOOK))
            show_message(QString::fromUtf8(FIRST_MESSAGE));
        begin_action();
        if (controller()) reload_readers();
        update_invite_action();
    });
    connect(reader_choice, &QComboBox::currentIndexChanged, this, [this] { update_invite_action(); });
    // The button is in no layout until this call puts it into the grid, so it must be made before.
    arrange_invite_form();

    auto* line = new QHBoxLayout;
    line->addWidget(beta_art::icon(QStringLiteral("info"), 20, false), 0, Qt::AlignTop);
    // Without the reader journal nothing here can invite: the line says why from the start.
    message = beta_art::label(QString::fromUtf8(controller() ? FIRST_MESSAGE : NO_JOURNAL_MESSAGE), 13, true);
    line->addWidget(message, 1);
    layout->addLayout(line);

    open_beta_button = new QPushButton(QStringLiteral("Manage Open Beta"));
    open_beta_button->setObjectName(QStringLiteral("SecondaryButton"));
    // Applications join the beta read to saved contacts, which only a full reader controller keeps.
    open_beta_button->setEnabled(controller() != nullptr);
    if (!controller()) open_beta_button->setToolTip(QString::fromUtf8(NO_JOURNAL_TIP));
    connect(open_beta_button, &QPushButton::clicked, this, [this] { manage_open_beta(); });
    layout->addWidget(open_beta_button, 0, Qt::AlignLeft);
    return invite_panel;
}

// Moves the one invite button between two places in the grid: beside the boxes in row 1 on a wide
// page, below them in row 3 on a narrow one. Resizing calls this often, so it returns early while
// the arrangement still fits the width.
void BetaReadingPage::arrange_invite_form() {
    const bool wide = width() >= WIDE_FROM;
    if (invite_wide == wide) return;
    invite_wide = wide;
    invite_grid->removeWidget(invite_button);
    // On a wide page the empty third column takes an equal share of the spare width, so the boxes
    // do not stretch across all of it. On a narrow page it gets none.
    invite_grid->setColumnStretch(2, wide ? 1 : 0);
    if (wide) invite_grid->addWidget(invite_button, 1, 3);
    else invite_grid->addWidget(invite_button, 3, 1);
}

void BetaReadingPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange_invite_form();
}

void BetaReadingPage::show_message(const QString& text) { message->setText(text); }

void BetaReadingPage::begin_action() {
    if (message && message->text() == QString::fromUtf8(INVITED)) show_message(QString::fromUtf8(FIRST_MESSAGE));
}

// Empty while the placeholder is current, since that entry carries no data; callers take an empty
// id as "no book".
QString BetaReadingPage::chosen_book() const { return book_choice->currentData().toString(); }

// The pointer leads into `projects`, which rebuild() clears and fills again. Do not use it after
// anything that may rebuild the page; look the id up again instead.
const library::AuthorWork* BetaReadingPage::work(const QString& project_id) const {
    if (project_id.isEmpty()) return nullptr;
    for (const auto& [id, found] : projects)
        if (id == project_id) return &found;
    return nullptr;
}

// ---- the carousel ----

void BetaReadingPage::rebuild() {
    // Refills the page from the hub's projects in a fixed order: the list first, then the cards
    // and the book box that are made from it, then the readers of the book that the box ends up
    // with. Works without a beta read are left out.
    projects.clear();
    for (library::AuthorWork& each : library::aggregate_works(hub.projects())) {
        const author_hub::ProjectPtr beta = each.beta();
        if (beta) projects.emplace_back(beta->project_id, std::move(each));
    }
    // Read before the box is cleared. What the box shows now goes first, then the last choice made
    // in it, then the book whose card was opened.
    const QString chosen = chosen_book();
    const QString target = !chosen.isEmpty()         ? chosen
                           : !chosen_target_.isEmpty() ? chosen_target_
                                                       : selected_id.value_or(QString());

    // An old card leaves the layout hidden and stays the strip's child until its deletion at the
    // next turn of the event loop: detaching a styled card re-polishes it with all its labels,
    // which cost as much as building the new cards.
    while (QLayoutItem* item = strip_layout_->takeAt(0)) {
        if (QWidget* card = item->widget()) {
            card->hide();
            card->deleteLater();
        }
        // takeAt() hands the layout item over to the caller. The trailing stretch is an item
        // without a widget and is deleted here too.
        delete item;
    }

    // Both lists point into `projects`, so it must not grow or shrink until the cards are made.
    std::vector<const library::AuthorWork*> current, archived;
    for (const auto& [id, each] : projects)
        (beta_status(*each.beta()) == u"Archived" ? archived : current).push_back(&each);
    // Moves completed books behind the others and keeps the order within both groups. Completed A,
    // Active B, Completed C and Waiting D become B, D, A, C; archived books follow after them when
    // they are shown.
    std::stable_partition(current.begin(), current.end(),
                          [](const library::AuthorWork* each) { return beta_status(*each->beta()) != u"Completed"; });
    if (archive_toggle->isChecked()) current.insert(current.end(), archived.begin(), archived.end());
    for (const library::AuthorWork* each : current) {
        const QString id = each->beta()->project_id;
        // Made in the strip: a card styled first and moved in afterwards is styled twice.
        auto* card = new BetaBookCard(*each, selected_id == id, strip);
        // Takes the id by value, because `each` points into a list that the next rebuild clears,
        // while the card's signal may come at any time before that.
        connect(card, &QPushButton::clicked, this, [this, id] { select_book(id); });
        strip_layout_->addWidget(card);
    }
    strip_layout_->addStretch(1);
    const int cards = int(current.size());
    // Three cards need (198 + 18) × 3 − 18 + 12 = 642 px. With this minimum a narrower carousel
    // scrolls; the width also gives the scroll bar its range. Without cards the strip asks for
    // nothing.
    strip->setMinimumWidth(cards ? (CARD_WIDTH + CARD_GAP) * cards - CARD_GAP + 2 * STRIP_SIDES : 0);

    {
        // Clearing and filling would otherwise send index changes, and their handler would
        // overwrite the remembered choice with the placeholder's empty id and reload the readers
        // on the way.
        const QSignalBlocker quiet(book_choice);
        book_choice->clear();
        book_choice->addItem(QStringLiteral("Select beta-read book"));
        for (const auto& [id, each] : projects)
            if (!closed_status(beta_status(*each.beta()))) book_choice->addItem(each.beta()->title, id);
        const int found = book_choice->findData(target);
        // A target that is gone or closed to invitations falls back to the placeholder.
        book_choice->setCurrentIndex(found >= 0 ? found : 0);
    }

    // The blocked signals would have done this, so it is called by hand once the box is settled.
    reload_readers();
    update_invite_action();
    // A count of 1 is the placeholder alone, with no book to choose.
    book_choice->setEnabled(book_choice->count() > 1);

    carousel->setVisible(cards > 0);
    archive_toggle->setVisible(!archived.empty());
    archive_toggle->setText(archive_toggle->isChecked() ? QStringLiteral("Hide Archived")
                                                        : QStringLiteral("View Archived (%1) →").arg(archived.size()));
    update_kept_reviews();
    // The panel also shows when beta reads exist but all are archived and hidden. The title then
    // says that none is active now, and the header keeps its start button.
    empty_panel->setVisible(cards == 0);
    empty_title->setText(projects.empty() ? QStringLiteral("No active beta reads yet")
                                          : QStringLiteral("You don’t currently have an active beta read."));
    start_button->setVisible(!projects.empty());
    // The scroll bar learns the strip's new width only when the layout has run, so the arrows wait
    // for the next turn of the event loop. With the page as context the call is dropped if the
    // page goes first.
    QTimer::singleShot(0, this, [this] { update_arrows(); });
}

// The count stays 0, and with it the link hidden, without a reader controller or a main window. It
// is read anew at each rebuild.
void BetaReadingPage::update_kept_reviews() {
    reader::ReaderController* reader = controller();
    shell::MainWindow* host = window();
    std::size_t kept = 0;
    if (reader && host) {
        try {
            kept = removed_beta_reviews(reader->store(), signed_in_account(*host)).size();
        } catch (const std::exception&) {
            // A journal that cannot be read keeps the link hidden; the page says nothing more of it.
        }
    }
    kept_reviews_link->setVisible(kept > 0);
    kept_reviews_link->setText(QStringLiteral("Final reviews of removed beta reads (%1) →").arg(kept));
}

void BetaReadingPage::update_arrows() {
    const QScrollBar* bar = carousel->horizontalScrollBar();
    // isHidden() asks whether the carousel itself was hidden. isVisible() would also be false
    // while the page is not yet on the screen, and the arrows would be left out.
    const bool overflows = bar->maximum() > 0 && !carousel->isHidden();
    previous_arrow->setVisible(overflows);
    next_arrow->setVisible(overflows);
    previous_arrow->setEnabled(bar->value() > bar->minimum());
    next_arrow->setEnabled(bar->value() < bar->maximum());
}

void BetaReadingPage::scroll_books(int direction) {
    const QScrollBar* bar = carousel->horizontalScrollBar();
    const int from = bar->value();
    // A second click during a glide starts again from where the strip is now, not from where the
    // first was heading. The clamp ends the last step at the edge instead of running past it.
    scroll_animation->stop();
    scroll_animation->setStartValue(from);
    scroll_animation->setEndValue(std::clamp(from + direction * SCROLL_STEP, 0, bar->maximum()));
    scroll_animation->start();
}

// Choosing a card also chooses the book for the form below, and then opens its management in the
// hub. A completed or archived book has no entry in the box, so the box goes back to the
// placeholder while the book still opens.
void BetaReadingPage::select_book(const QString& ident) {
    selected_id = ident;
    const int found = book_choice->findData(ident);
    book_choice->setCurrentIndex(found >= 0 ? found : 0);
    if (const library::AuthorWork* chosen = work(ident)) hub.manage_project(chosen->beta());
}

void BetaReadingPage::start_beta() { hub.start_beta(); }

// ---- readers and invitations ----

void BetaReadingPage::reload_readers() {
    // The choice is kept by contact id, not by position, because the list may have grown or
    // changed its order. A contact that is no longer listed gives way to the placeholder.
    const QString kept = reader_choice->currentData().toString();
    {
        const QSignalBlocker quiet(reader_choice);
        reader_choice->clear();
        reader_choice->addItem(QStringLiteral("Choose a reader…"));
        if (reader::ReaderController* reader = controller()) {
            for (const reader::ReaderContact& contact : reader->store().readers()) {
                const QString email = contact.email.value_or(QString());
                // A contact known only by her address is named by it once.
                const bool address_only = email.isEmpty() || email.compare(contact.name, Qt::CaseInsensitive) == 0;
                reader_choice->addItem(address_only ? contact.name : contact.name + QStringLiteral(" · ") + email,
                                       contact.id);
            }
        }
        const int found = kept.isEmpty() ? -1 : reader_choice->findData(kept);
        reader_choice->setCurrentIndex(found >= 0 ? found : 0);
    }
    update_invite_action();
    if (reader_roster) {
        const QString document = chosen_book();
        const library::AuthorWork* chosen = work(document);
        // Null without a chosen book. In that case, and when the record holds no array, the roster
        // gets an empty list, which clears the invitations of the book shown before.
        const OrderedJson* listed = chosen ? &member(chosen->beta()->extra, "invitations") : nullptr;
        reader_roster->set_cloud_readers(listed && listed->is_array() ? *listed : OrderedJson::array());
        reader_roster->reload(document);
    }
}

// Needs a book, a reader and no invitation under way. Nothing recomputes this by itself: call it
// after a change to either box or to `invite_future`.
void BetaReadingPage::update_invite_action() {
    invite_button->setEnabled(!chosen_book().isEmpty() && !reader_choice->currentData().toString().isEmpty() &&
                              !invite_future);
}

void BetaReadingPage::invite_saved_reader(const reader::ReaderContact& reader) {
    // A contact that is not in the box gives index -1 and so an empty id, which invite_reader()
    // answers with NO_CONTACT. No other reader is invited in its place.
    reader_choice->setCurrentIndex(reader_choice->findData(reader.id));
    invite_reader();
}

// Checks in the order in which the author can act: the book, the access to the service, then the
// reader. The tests repeat those of the button because the roster comes here directly, even when
// the button is disabled. Each early end leaves `invite_future` empty, so another try is possible.
void BetaReadingPage::invite_reader() {
    if (invite_future) return;
    const library::AuthorWork* chosen = work(chosen_book());
    if (!chosen) {
        show_message(QString::fromUtf8(NO_BOOK));
        book_choice->setFocus();
        return;
    }
    if (!hub.beta_access_ready()) {
        // Say what is missing and open the account dialog where the author can mend it.
        if (shell::MainWindow* main = window())
            author_hub::ask_for_missing_step(*main, [this](const QString& missing) { show_message(missing); });
        return;
    }
    reader::ReaderController* reader = controller();
    const QString contact_id = reader_choice->currentData().toString();
    // Copied out of the list, so it stays valid after the loop whatever readers() returns.
    std::optional<reader::ReaderContact> contact;
    if (reader && !contact_id.isEmpty())
        for (const reader::ReaderContact& each : reader->store().readers())
            if (each.id == contact_id) contact = each;
    if (!contact) {
        show_message(QString::fromUtf8(NO_CONTACT));
        return;
    }
    const author_hub::ProjectPtr beta = chosen->beta();
    try {
        std::optional<QFuture<std::vector<OrderedJson>>> pending =
            reader->invite_beta_reader(beta, contact->email.value_or(QString()), contact->name);
        // No future means that nothing was started, and the message line stays as it is.
        if (!pending) return;
        invite_future = std::move(pending);
    } catch (const std::exception& error) {
        show_message(error_text(error));
        reader_choice->setFocus();
        return;
    }
    // The author may choose another book while the invitation runs; the result must still go to
    // this one.
    invite_target = beta->project_id;
    update_invite_action();
    show_message(QString::fromUtf8(PREPARING));
}

// Handles a finished invitation exactly once, on the first timer tick after it is done. The beta
// record and the cards change only if no result carries an error; otherwise the message lists the
// failed addresses with their reasons.
void BetaReadingPage::finish_invite() {
    if (!invite_future || !invite_future->isFinished()) return;
    const QFuture<std::vector<OrderedJson>> done = *invite_future;
    QString failure;
    try {
        // Does not wait, because the future is finished. An exception from the background work is
        // thrown again here and ends as a failure message below.
        const std::vector<OrderedJson> results = done.result();
        QStringList failed;
        for (const OrderedJson& result : results)
            if (!member_text(result, "error").isEmpty())
                failed << member_text(result, "email") + QStringLiteral(": ") + member_text(result, "error");
        failure = failed.join(QStringLiteral(" · "));
        if (failure.isEmpty()) {
            // The book may have left the page in the meantime; the notice is still shown, only the
            // record is not updated. The record comes before the rebuild, since cards take their
            // counts when they are made, and `target` is not valid after it.
            if (const library::AuthorWork* target = work(invite_target)) {
                note_invitations(*target->beta(), results);
                rebuild();
            }
            show_message(QString::fromUtf8(INVITED));
            invited_fade->start();
            reader_choice->setCurrentIndex(0);
            hub.refresh();
            reload_readers();
        }
    } catch (const std::exception& error) {
        failure = error_text(error);
    }
    if (!failure.isEmpty()) show_message(QString::fromUtf8(INVITE_FAILED) + failure);
    // Cleared after success and failure alike. Left in place, the next tick would handle the same
    // result again and the invite button would stay disabled.
    invite_future.reset();
    invite_target.clear();
    update_invite_action();
}

void BetaReadingPage::remember_manuscript() {
    if (shell::MainWindow* main = window()) beta::remember_manuscript(*main);
}

// An empty refusal means that there is nothing to say. Otherwise the reason goes to the message
// line, and if no book was chosen the focus moves to the book box so that one can be picked.
void BetaReadingPage::manage_open_beta() {
    reader::ReaderController* reader = controller();
    shell::MainWindow* main = window();
    if (!reader || !main) return;
    begin_action();
    const QString chosen = chosen_book();
    const QString refusal = beta::manage_open_beta(*main, *reader, chosen.isEmpty() ? std::nullopt : std::optional(chosen));
    if (refusal.isEmpty()) return;
    show_message(refusal);
    if (chosen.isEmpty()) book_choice->setFocus();
}

// Connects this page to the hub and the reader code through the registry, so that they reach it by
// hooks and not by its type. The hub calls the first function to make the page, and later its
// `rebuild`, which holds a plain pointer and must not be called once the page is gone.
void install_reading_page(Registry& registry) {
    registry.edit<author_hub::AuthorHubPages>().betas = [](author_hub::AuthorHub& hub) {
        auto* page = new BetaReadingPage(hub);
        author_hub::HubPage made;
        made.widget = page;
        made.rebuild = [page] { page->rebuild(); };
        return made;
    };
    registry.edit<author_hub::BetaHubHooks>().remember_manuscript = [](shell::MainWindow& window) {
        beta::remember_manuscript(window);
    };
    // Finds the page anew at each call. If the window is another kind, has no hub yet, or its beta
    // page is not this class, there is nothing to reload and the call ends quietly.
    registry.edit<reader::BetaHooks>().reload_readers = [](QWidget& window) {
        auto* main = qobject_cast<shell::MainWindow*>(&window);
        const author_hub::WindowBridge* held = main ? author_hub::bridge(*main) : nullptr;
        if (!held || !held->hub) return;
        if (auto* page = qobject_cast<BetaReadingPage*>(held->hub->page(author_hub::AuthorHub::PAGE_BETAS).widget))
            page->reload_readers();
    };
}

}  // namespace evrelle::beta

#include "moc_beta_reading_page.cpp"
