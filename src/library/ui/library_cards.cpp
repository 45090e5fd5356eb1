/*
 * Builds the widgets that show a book and its state in the library: notices, figure tiles, section
 * headers, covers and the publication card that combines them. A card reads its record and the
 * hub's callbacks once, while it is constructed, so a changed record or callback needs a new card;
 * later resizes only rearrange what exists. Its handlers keep the project by shared pointer but
 * the hub by reference, so the hub must outlive the cards. A cover comes from the record itself or
 * from a background fetch that a timer polls, with a placeholder shown until a picture is there.
 * Service messages reach the notices as one string, whose first part goes to the library notice
 * and whose second part goes to the beta banner.
 */
#include "library/ui/library_cards.h"

#include "accounts/account_error.h"
#include "author_hub/hub/author_hub.h"
#include "library/library_loader.h"
#include "library/kept_values.h"
#include "library/library_text.h"
#include "library/ui/dashboard_widgets.h"
#include "library/ui/insights_cards.h"
#include "library/ui/library_label.h"
#include "shell/command_registry.h"
#include "shell/menu_accessibility.h"
#include "theme/author_theme.h"
#include "theme/icons.h"
#include "theme/plain_text.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace evrelle::library {

using author_hub::AuthorProject;
using author_hub::AuthorProjectStatus;

namespace {

// How every message of a failed cloud library read begins.
constexpr char FAILED[] = "Cloud publications are unavailable";

// A missing key or a value that is not a JSON boolean counts as false. The type is tested before
// get, which would throw on a mismatch.
bool card_flag(const OrderedJson& extra, const char* key) {
    const auto found = extra.find(key);
    return found != extra.end() && found->is_boolean() && found->get<bool>();
}

// Missing and non-string values give an empty string, and so does text of spaces alone, so callers
// need only test isEmpty.
QString card_extra_text(const OrderedJson& extra, const char* key) {
    const auto found = extra.find(key);
    if (found == extra.end() || !found->is_string()) return {};
    return QString::fromStdString(found->get<std::string>()).trimmed();
}

// A figure as the card shows it: integers as digits, other numbers as Qt writes them, text as it
// stands; none for anything else.
std::optional<QString> figure_text(const OrderedJson& performance, const char* key) {
    if (!performance.is_object()) return std::nullopt;
    const auto found = performance.find(key);
    if (found == performance.end()) return std::nullopt;
    // Integers are tested first because is_number also accepts them. The double form has at most
    // six significant digits: 4.0 becomes "4", 4.25 stays "4.25" and 4.3333333 becomes "4.33333".
    if (found->is_number_integer()) return QString::number(found->get<qint64>());
    if (found->is_number()) return QString::number(found->get<double>());
    if (found->is_string()) return QString::fromStdString(found->get<std::string>());
    return std::nullopt;
}

QPushButton* card_button(const QString& text, bool primary, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // The object name is what the card's style sheet selects on, so renaming it here loses the
    // button's styling there.
    button->setObjectName(primary ? QStringLiteral("PrimaryButton") : QStringLiteral("SecondaryButton"));
    return button;
}

}  // namespace

// ---- the information banner and the library notice ----

InfoBanner::InfoBanner(const QString& heading_text, const QString& explanation_text, std::function<void()> run,
                       const QString& action_text, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("LibraryInfoBanner"));
    workspace::author_theme::style_surface(this, QStringLiteral("info"));
    setStyleSheet(QStringLiteral(
        "#LibraryInfoBanner { background: #f5eee4; border: none; border-radius: 8px; }"
        "#LibraryInfoBanner QLabel { background: transparent; border: none; color: #786044; font-size: 12px; }"
        "#LibraryInfoBanner #NoticeHeading { font-weight: 600; }"
        "#LibraryInfoBanner QPushButton, #LibraryInfoBanner QToolButton { font-size: 12px; padding: 5px 10px; min-height: 16px; }"));
    // Kept as a member because ServiceNotice appends its dismiss button to this row and changes
    // its margins.
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(12, 9, 12, 9);
    row_->setSpacing(9);
    auto* icon = new QLabel(this);
    icon->setFixedSize(22, 22);
    icon->setPixmap(workspace::icon(QStringLiteral("beta-message"), QString::fromLatin1(workspace::author_theme::ACCENT))
                        .pixmap(20, 20));
    row_->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    heading = label(QString(), QStringLiteral("NoticeHeading"), this);
    explanation = label(QString(), {}, this);
    column->addWidget(heading);
    column->addWidget(explanation);
    row_->addLayout(column, 1);
    // Without a handler no button is made, so code that uses `action` has to test it for null
    // first, as ServiceNotice does.
    if (run) {
        action = card_button(action_text, false, this);
        row_->addWidget(action);
        connect(action, &QPushButton::clicked, this, shell::guarded(action_text, std::move(run)));
    }
    // Runs last because it writes to both labels and decides whether the banner is visible at all.
    set_content(heading_text, explanation_text);
}

// Visibility follows the content: with both texts empty the whole banner hides, and with only the
// explanation empty its line collapses. Setting any text shows the banner again, including one
// that the user had dismissed.
void InfoBanner::set_content(const QString& heading_text, const QString& explanation_text) {
    heading->setText(heading_text);
    explanation->setText(explanation_text);
    explanation->setVisible(!explanation_text.isEmpty());
    setVisible(!heading_text.isEmpty() || !explanation_text.isEmpty());
}

ServiceNotice::ServiceNotice(QWidget* parent, std::function<void()> retry)
    : InfoBanner({}, {}, std::move(retry), QString::fromUtf8(TRY_AGAIN), parent) {
    // The base class has already made the retry button if a handler was given; it stays hidden
    // until setText sees a failed read.
    if (action) action->hide();
    dismiss = new QToolButton(this);
    dismiss->setText(QStringLiteral("×"));
    dismiss->setFixedWidth(24);
    workspace::set_plain_tooltip(dismiss, QStringLiteral("Dismiss library notice"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss library notice"));
    dismiss->hide();
    row_->addWidget(dismiss);
    // Dismissing only hides the widget. The stored message stays, and the next setText with a
    // non-empty main message brings the notice back.
    connect(dismiss, &QToolButton::clicked, this, &QWidget::hide);
}

// Keeps the full message in raw_ and shows only its first part; update_beta_notice deals with the
// second. That part is matched by how it begins against the table below, and the first match
// supplies the heading and explanation. A message starting with "Verify" gets the heading "Verify
// your account email", whatever follows that word.
void ServiceNotice::setText(const QString& message) {
    raw_ = message;
    main_message = split_notices(message).first;
    struct Known {
        const char* start;
        const char* heading;
        const char* explanation;
    };
    static constexpr Known KNOWN[] = {
        {"Loading cloud", "Loading your library", "You can keep working in Rudiz while your books load."},
        {"Sign in", "Sign in to see your published books", "Your local manuscripts remain available."},
        {"Verify", "Verify your account email", "Verification is required to access your published books."},
        {FAILED, "Published books temporarily unavailable",
         "Check your connection and refresh. Local manuscripts remain available."},
    };
    // Retry is offered only for a failed cloud read. The loading, sign-in and verification
    // messages share the notice but do not show the button.
    const bool failed = main_message.startsWith(QLatin1String(FAILED));
    if (action) action->setVisible(failed);
    if (main_message.isEmpty()) {
        set_content({}, {});
    } else {
        // A message with no known beginning is still shown, in its own words under a general
        // heading.
        QString title = QStringLiteral("Library update");
        QString text = main_message;
        for (const Known& known : KNOWN) {
            if (main_message.startsWith(QLatin1String(known.start))) {
                title = QString::fromUtf8(known.heading);
                text = QString::fromUtf8(known.explanation);
                // The local service not running has one sentence on every page.
                if (main_message.contains(QString::fromUtf8(accounts::LOCAL_SERVICE_DOWN_MESSAGE)))
                    text = QString::fromUtf8(accounts::LOCAL_SERVICE_DOWN_MESSAGE);
                break;
            }
        }
        set_content(title, text);
    }
    // Compact mode leaves the heading out, whichever content was just set.
    if (compact_) heading->hide();
}

// Compact mode swaps the heading for a dismiss button and reduces the vertical margins from 9 to
// 3, leaving a thin strip. The dismiss button is visible only in this mode.
void ServiceNotice::set_compact(bool compact) {
    compact_ = compact;
    heading->setVisible(!compact);
    dismiss->setVisible(compact);
    row_->setContentsMargins(compact ? QMargins(9, 3, 9, 3) : QMargins(12, 9, 12, 9));
}

// Uses the part of the message that ServiceNotice::setText leaves out. No notes hide the banner.
// The local feedback failure is searched for first, so if the notes hold several failures it
// decides the text; any other note is presented as an invitation failure, with local feedback
// still available.
void update_beta_notice(InfoBanner& banner, const QString& message) {
    const QString notes = split_notices(message).second;
    if (notes.isEmpty()) {
        banner.set_content({}, {});
    } else if (notes.contains(QLatin1String("Local beta feedback is unavailable"))) {
        banner.set_content(QStringLiteral("Beta activity temporarily unavailable"),
                           QStringLiteral("Refresh to retry. Your books remain available."));
    } else {
        banner.set_content(QStringLiteral("Beta invitations temporarily unavailable"),
                           QStringLiteral("Local beta feedback is still available."));
    }
}

// ---- figures and headers ----

MetricTile::MetricTile(const QString& title, const QString& initial, bool compact, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("MetricTile"));
    setStyleSheet(QStringLiteral(
        "#MetricTile { background: transparent; }"
        "#MetricValue { font-size: 26px; font-weight: 650; color: #302820; background: transparent; border: none; }"
        "#MetricCaption { font-size: 11px; font-weight: 600; color: #827568; background: transparent; border: none; }"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(2);
    const int side = compact ? 8 : 14;
    column->setContentsMargins(side, 7, side, 7);
    value = label(QString(), QStringLiteral("MetricValue"), this);
    caption = label(title.toUpper(), QStringLiteral("MetricCaption"), this);
    column->addWidget(value);
    column->addWidget(caption);
    // An empty initial text is turned into "no value", so a new tile shows a dash instead of a
    // blank space.
    set_value(initial.isEmpty() ? std::nullopt : std::optional<QString>(initial));
}

// The dash stands for an unknown figure and is distinct from a real zero, which arrives as the
// text "0".
void MetricTile::set_value(const std::optional<QString>& text) { value->setText(text ? *text : QStringLiteral("—")); }

MetricRow::MetricRow(const QStringList& titles, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("LibraryMetrics"));
    setStyleSheet(QStringLiteral("#LibraryMetrics { background: #eee8e0; border: none; border-radius: 10px; }"));
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(3, 3, 3, 3);
    grid_->setSpacing(0);
    for (const QString& title : titles) {
        tiles.push_back(new MetricTile(title, {}, false, this));
        grid_->addWidget(tiles.back(), 0, int(tiles.size()) - 1);
    }
    // All tiles start in row 0, one per column, so a first set_columns with the number of titles
    // changes nothing.
    columns_ = int(titles.size());
}

// Reflows the tiles into rows of `count`. The lower bound of 1 protects the division and remainder
// below. With four tiles and a count of 2, the tile at index 3 goes to row 1, column 1.
void MetricRow::set_columns(int count) {
    count = std::max(1, count);
    if (count == columns_) return;
    for (MetricTile* tile : tiles) grid_->removeWidget(tile);
    // A grid layout does not give up columns it once had, so columns past `count` need their
    // stretch set back to 0, or they would keep taking width while empty.
    for (int column = 0; column < std::max(grid_->columnCount(), count); ++column)
        grid_->setColumnStretch(column, column < count ? 1 : 0);
    for (std::size_t i = 0; i < tiles.size(); ++i) grid_->addWidget(tiles[i], int(i) / count, int(i) % count);
    columns_ = count;
}

SectionHeader::SectionHeader(const QString& title_text, std::optional<int> count, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 0);
    title = label(title_text, QStringLiteral("SectionTitle"), this);
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 650; color: #302820;"));
    row->addWidget(title, 1);
    // Without a count no counter label is made. Only 1 takes the singular: 0 reads "0 titles".
    if (count) {
        counter = label(QStringLiteral("%1 %2").arg(*count).arg(*count == 1 ? QStringLiteral("title") : QStringLiteral("titles")),
                        QStringLiteral("SectionCount"), this);
        counter->setStyleSheet(QStringLiteral("font-size: 13px; color: #827568;"));
        counter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(counter);
    }
}

// ---- covers ----

bool cover_fetchable(const AuthorProject& record) {
    // A fetch needs both the remote id and the author id; a record lacking either keeps its
    // placeholder and starts no request.
    return !record.remote_id.isEmpty() && !card_extra_text(record.extra, "authorId").isEmpty();
}

QImage finished_cover(const QFuture<QByteArray>& fetch, int reduce_to) {
    try {
        QFuture<QByteArray> done = fetch;
        // resultCount does not wait, so a fetch that is unfinished or ended without a result gives
        // a null image and result() is not called. Callers should check isFinished first to tell
        // "not yet" from "none".
        return done.resultCount() > 0 ? fetched_cover(done.result(), reduce_to) : QImage();
    } catch (const std::exception&) {
        return {};  // the loader reports its failures; a cover only shows that it has none
    }
}

// Scales within `size` and keeps the proportions: a 400x600 image for 172x262 becomes 172x258.
// Scaled pixmaps are kept under the image's cacheKey and the size, so repeated resize events reuse
// them and a different image cannot match an old entry. It handles QPixmap and a shared static, so
// call it on the GUI thread.
QPixmap fitted_cover(const QImage& image, const QSize& size) {
    if (image.isNull() || size.isEmpty()) return {};
    static KeptValues<QString, QPixmap> fitted;
    const QString key = QStringLiteral("%1|%2x%3").arg(image.cacheKey()).arg(size.width()).arg(size.height());
    if (const QPixmap* found = fitted.find(key)) return *found;
    return fitted.keep(key, QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

BookCover::BookCover(const AuthorProject& record, bool draft, QWidget* parent,
                     const CoverFetch& fetch)
    : QFrame(parent) {
    setObjectName(QStringLiteral("BookCover"));
    setStyleSheet(QStringLiteral(
        "#BookCover { background: #e9ded0; border: 1px solid #dbcebf; border-radius: 6px; }"
        "#CoverPlaceholder { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #f5eadd, stop:1 #ddc9b2);"
        " border: none; border-left: 4px solid #bda388; }"
        "#CoverPlaceholder QLabel { background: transparent; border: none; color: #6c5138; }"
        "#CoverBrand { font-size: 11px; font-weight: 700; }"
        "#CoverKind { font-size: 12px; font-weight: 600; }"
        "#CoverPlaceholder #CoverNote { font-size: 11px; color: #88725c; }"));
    // Both sizes have the 2:3 shape that PublicationCard::resizeEvent also uses when it changes
    // the width.
    setFixedSize(draft ? QSize(104, 156) : QSize(180, 270));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    image = new QLabel(this);
    image->setAlignment(Qt::AlignCenter);
    // The picture and the placeholder share the layout, and update_pixmap shows exactly one of
    // them.
    image->hide();
    layout->addWidget(image);
    placeholder = new QFrame(this);
    placeholder->setObjectName(QStringLiteral("CoverPlaceholder"));
    auto* lines = new QVBoxLayout(placeholder);
    // A draft's cover is 104 px wide: with the larger cover's margins and type "MANUSCRIPT" would
    // be cut, so its lines get a little more room and a smaller kind line.
    const int side = draft ? 5 : 9;
    lines->setContentsMargins(side, 12, side, 12);
    lines->addStretch(1);
    const auto centred = [&](const QString& text, const char* name) {
        QLabel* line = label(text, QString::fromLatin1(name), placeholder);
        line->setAlignment(Qt::AlignCenter);
        lines->addWidget(line);
        return line;
    };
    centred(QStringLiteral("EVRELLE"), "CoverBrand");
    QLabel* kind = centred(draft ? QStringLiteral("MANUSCRIPT") : QStringLiteral("READ EDITION"), "CoverKind");
    if (draft) kind->setStyleSheet(QStringLiteral("font-size: 10px; font-weight: 600;"));
    cover_note = centred(draft ? QStringLiteral("No cover selected") : QStringLiteral("Cover not available"), "CoverNote");
    lines->addStretch(1);
    layout->addWidget(placeholder);

    // The record's own cover comes first, and a fetch is started only when there is none. A record
    // that cannot be fetched keeps the "not available" or "No cover selected" note.
    pixmap = record_cover(record);
    if (pixmap.isNull() && cover_fetchable(record)) {
        fetch_ = fetch ? fetch(record) : load_cover(record);
        cover_note->setText(QStringLiteral("Loading cover…"));
        poll_timer = new QTimer(this);
        poll_timer->setInterval(POLL_MS);
        connect(poll_timer, &QTimer::timeout, this, &BookCover::poll);
        poll_timer->start();
        // Polling once right away shows a fetch that has already finished without waiting for the
        // first tick. The timer has to exist by then, because poll stops it.
        poll();
    }
    update_pixmap();
}

// Does nothing until the fetch is finished, then takes the result once: fetch_ is cleared and the
// timer stopped. A failed fetch is not repeated by this widget; the placeholder stays and its note
// changes.
void BookCover::poll() {
    if (!fetch_ || !fetch_->isFinished()) return;
    pixmap = finished_cover(*fetch_);
    fetch_.reset();
    if (poll_timer) poll_timer->stop();
    if (pixmap.isNull()) cover_note->setText(QStringLiteral("Cover temporarily unavailable"));
    update_pixmap();
}

void BookCover::update_pixmap() {
    const bool shown = !pixmap.isNull();
    image->setVisible(shown);
    placeholder->setVisible(!shown);
    // The 8 pixels are the layout's 4-pixel margin on both sides, so a 180x270 cover draws its
    // picture within 172x262.
    if (shown) image->setPixmap(fitted_cover(pixmap, size() - QSize(8, 8)));
}

void BookCover::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    update_pixmap();
}

// ---- the publication card ----

QString card_title(const AuthorProject& record, bool draft) {
    const QString title = record.title.trimmed();
    if (draft) {
        // Placeholder titles are compared without regard to case, so a draft called "untitled
        // BOOK" is shown as "Untitled Manuscript". Published books skip this test and get a
        // substitute only for an empty title.
        static const QStringList untitled{QStringLiteral("untitled"), QStringLiteral("untitled book"),
                                          QStringLiteral("untitled manuscript")};
        if (title.isEmpty() || untitled.contains(title.toLower())) return QStringLiteral("Untitled Manuscript");
    }
    return title.isEmpty() ? QStringLiteral("Untitled Book") : title;
}

// `work` is the list of records that belong to one work: the first is what the card shows, and the
// whole list goes to manage_work. An empty list is replaced by a project made from defaults,
// because the constructor dereferences `book` at once.
PublicationCard::PublicationCard(const author_hub::Projects& work, author_hub::AuthorHub& hub, bool is_draft, QWidget* parent)
    : QFrame(parent), draft(is_draft), book(work.empty() ? author_hub::make_project({}, {}) : work.front()) {
    const auto& callbacks = hub.callbacks();
    const AuthorProject& record = *book;
    // Local means that a manuscript path is known or the record is flagged so. It controls the
    // manuscript entries in the menu, the setup button and the reconnect banner.
    const bool local = !record.manuscript_path.isEmpty() || card_flag(record.extra, "local_available");
    const bool published = record.status == AuthorProjectStatus::PUBLISHED;
    const QString shown_title = card_title(record, draft);

    // Has to be set before the style sheet is built, because objectName() is inserted into its
    // selectors and drafts and published books use different names.
    setObjectName(draft ? QStringLiteral("DraftCard") : QStringLiteral("PublicationCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setStyleSheet(QStringLiteral(
        "#PublicationCard { background: #fffdfa; border: 1px solid #e2d9d0; border-radius: 14px; }"
        "#DraftCard { background: #faf7f3; border: 1px solid #e2d9d0; border-radius: 14px; }"
        "#%1 QLabel { background: transparent; border: none; color: #302820; }"
        "#%1 #BookTitle { font-size: %2px; font-weight: 700; }"
        "#%1 #BookAuthor { font-size: 16px; color: #746658; }"
        "#%1 #BookMetadata { font-size: 13px; color: #756a5f; }"
        "#%1 #MetricStrip { background: #f5f1eb; border: none; border-radius: 9px; }"
        "#%1 #PrimaryButton, #%1 #SecondaryButton { font-size: 14px; }"
        "#%1 #BookMenu { background: transparent; border: none; padding: 3px; color: #756a5f; font-size: 22px; }"
        "#%1 #BookMenu:hover { background: #f0e9e1; border-radius: 6px; }"
        "#%1 #BookMenu::menu-indicator { image: none; width: 0px; }")
                      .arg(objectName())
                      .arg(draft ? 21 : 24));

    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(18, 18, 18, 18);
    row_->setSpacing(22);
    cover = new BookCover(record, draft, this);
    row_->addWidget(cover, 0, Qt::AlignTop);
    details_ = new QVBoxLayout;
    details_->setContentsMargins(0, 0, 0, 0);
    details_->setSpacing(8);
    row_->addLayout(details_, 1);

    // Title and its actions.
    auto* title_row = new QHBoxLayout;
    title = label(shown_title, QStringLiteral("BookTitle"), this);
    title_row->addWidget(title, 1);
    menu_button = new QToolButton(this);
    menu_button->setObjectName(QStringLiteral("BookMenu"));
    menu_button->setText(QStringLiteral("⋯"));
    menu_button->setAccessibleName(QStringLiteral("More actions for ") + shown_title);
    menu_button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menu_button);
    // Each action runs through shell::guarded under its own visible text and is tied to the card,
    // so it is disconnected when the card is destroyed.
    const auto entry = [&](const QString& text, std::function<void()> run) {
        QObject::connect(menu->addAction(text), &QAction::triggered, this, shell::guarded(text, std::move(run)));
    };
    // The handlers copy this pointer, which keeps the project alive for as long as they can run.
    const author_hub::ProjectPtr held = book;
    if (local && callbacks.open_in_write)
        entry(QStringLiteral("Open Manuscript"), [&hub, held] { hub.open_in_write(held); });
    if (local && callbacks.start_beta_project)
        entry(QStringLiteral("Start Beta Read"), [&hub, held] { hub.callbacks().start_beta_project(held); });
    if (local && callbacks.open_formatter) entry(QStringLiteral("Format Book"), [&hub, held] { hub.open_formatter(held); });
    if (callbacks.manage_publication)
        entry(QStringLiteral("Edit Publication Details"), [&hub, held] { hub.callbacks().manage_publication(held); });
    // currentVersion wins over version. The menu shows its first 12 characters as a disabled
    // entry, and the button's tool tip has the full text.
    QString version = card_extra_text(record.extra, "currentVersion");
    if (version.isEmpty()) version = card_extra_text(record.extra, "version");
    if (!version.isEmpty()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Edition version: ") + version.left(12))->setEnabled(false);
        workspace::set_plain_tooltip(menu_button, QStringLiteral("Edition version: ") + version);
    }
    menu_button->setMenu(menu);
    shell::open_menu_on_accessible_press(*menu_button);
    // Decided after all entries are added. A version entry alone is enough to keep the button
    // visible.
    menu_button->setVisible(!menu->actions().isEmpty());
    title_row->addWidget(menu_button, 0, Qt::AlignTop);
    details_->addLayout(title_row);

    // Author and status.
    const QString author = author_name(record);
    if (!author.isEmpty()) details_->addWidget(label(author, QStringLiteral("BookAuthor"), this));
    auto* status_row = new QHBoxLayout;
    status_row->addWidget(new WorkStatusBadge(record, this, 12));
    if (published && callbacks.pull_publication) {
        QPushButton* pull = card_button(QStringLiteral("Unpublish"), false, this);
        connect(pull, &QPushButton::clicked, this,
                shell::guarded(QStringLiteral("Unpublish"), [&hub, held] { hub.callbacks().pull_publication(held); }));
        status_row->addWidget(pull);
    }
    // Deletion is offered only for a publishing setup that has no remote id yet; a plain
    // manuscript draft or a draft with a remote id does not get the button.
    if (draft && card_flag(record.extra, "publishing_setup") && record.remote_id.isEmpty() && callbacks.delete_publication) {
        QPushButton* remove = card_button(QStringLiteral("Delete Draft"), false, this);
        connect(remove, &QPushButton::clicked, this,
                shell::guarded(QStringLiteral("Delete Draft"), [&hub, held] { hub.callbacks().delete_publication(held); }));
        status_row->addWidget(remove);
    }
    status_row->addStretch(1);
    details_->addLayout(status_row);

    // Metadata lines.
    QString state;
    // Stays empty for a record that is neither published nor a draft card, and the loop below then
    // leaves the line out. For a draft, the "Current manuscript" version text takes precedence
    // over the setup flag.
    if (published) {
        state = card_extra_text(record.extra, "availability") == QLatin1String("private")
                    ? QStringLiteral("Available on Evrelle Read · Private test edition")
                    : QStringLiteral("Read edition published");
    } else if (draft) {
        if (record.version_text == QLatin1String("Current manuscript")) state = QStringLiteral("Current manuscript");
        else if (card_flag(record.extra, "publishing_setup")) state = QStringLiteral("Publishing setup in progress");
        else state = QStringLiteral("Manuscript in progress");
    }
    QStringList dates;
    const auto published_at = record.extra.find("publishedAt");
    const QString published_date = published_at == record.extra.end() ? QString() : human_date(*published_at);
    if (!published_date.isEmpty()) dates << QStringLiteral("Published ") + published_date;
    const QString updated = human_date(record.updated_text);
    // The comparison is between the formatted dates. When publication and last update read the
    // same, only the "Published" part is shown.
    if (!updated.isEmpty() && updated != published_date) dates << QStringLiteral("Last updated ") + updated;
    QStringList facts;
    if (!record.price_text.trimmed().isEmpty()) facts << record.price_text.trimmed();
    for (const char* key : {"genre", "format", "ageCategory"})
        if (const QString fact = card_extra_text(record.extra, key); !fact.isEmpty()) facts << fact;
    // Three lines in a fixed order: state, dates, facts. An empty one is skipped, so it leaves no
    // blank row.
    for (const QString& line : {state, dates.join(QStringLiteral(" · ")), facts.join(QStringLiteral(" · "))}) {
        if (line.isEmpty()) continue;
        metadata.push_back(label(line, QStringLiteral("BookMetadata"), this));
        details_->addWidget(metadata.back());
    }

    // The side column: figures and actions.
    side = new QWidget(this);
    auto* side_column = new QVBoxLayout(side);
    side_column->setContentsMargins(0, 0, 0, 0);
    side_column->setSpacing(12);
    if (published) {
        const auto found = record.extra.find("performance");
        // Missing or malformed performance data becomes an empty object, so the tiles and the
        // feedback line show dashes and the strip keeps its shape.
        const OrderedJson performance = found != record.extra.end() && found->is_object() ? *found : OrderedJson::object();
        auto* strip = new QFrame(side);
        strip->setObjectName(QStringLiteral("MetricStrip"));
        auto* strip_row = new QHBoxLayout(strip);
        strip_row->setContentsMargins(4, 5, 4, 5);
        strip_row->setSpacing(0);
        for (const auto& [caption, key] : {std::pair{"Readers", "readers"}, std::pair{"Completed", "completed"},
                                           std::pair{"Avg. rating", "rating"}}) {
            auto* tile = new MetricTile(QString::fromLatin1(caption), {}, true, strip);
            tile->set_value(figure_text(performance, key));
            strip_row->addWidget(tile, 1);
        }
        side_column->addWidget(strip);
        side_column->addWidget(
            label(QStringLiteral("Feedback: ") + figure_text(performance, "feedback").value_or(QStringLiteral("—")),
                  QStringLiteral("BookMetadata"), side));
    }
    actions = new QBoxLayout(QBoxLayout::LeftToRight);
    actions->setSpacing(8);
    // The setup button needs a draft, a local manuscript and a host that can publish. In every
    // other case the primary button opens management for the whole work, not just the shown
    // record.
    if (draft && local && callbacks.publish_project) {
        primary = card_button(QStringLiteral("Continue Setup"), true, side);
        connect(primary, &QPushButton::clicked, this,
                shell::guarded(QStringLiteral("Continue Setup"), [&hub, held] { hub.callbacks().publish_project(held); }));
    } else {
        const QString text = draft ? QStringLiteral("Manage Manuscript") : QStringLiteral("Manage Book");
        primary = card_button(text, true, side);
        connect(primary, &QPushButton::clicked, this, shell::guarded(text, [&hub, work] { hub.manage_work(work); }));
    }
    actions->addWidget(primary);
    if (published && callbacks.view_as_reader) {
        QPushButton* view = card_button(QStringLiteral("View on Read"), false, side);
        connect(view, &QPushButton::clicked, this,
                shell::guarded(QStringLiteral("View on Read"), [&hub, held] { hub.view_as_reader(held); }));
        actions->addWidget(view);
    }
    side_column->addLayout(actions);
    // Remembers where the side widget stands before it is added. The banner and the stretch are
    // appended after it, so this index stays right when resizeEvent puts the widget back.
    side_index_ = details_->count();
    details_->addWidget(side);

    if (!record.remote_id.isEmpty() && !local) {
        // Left empty when the host cannot locate manuscripts; the banner then still explains the
        // state but has no Reconnect button.
        std::function<void()> reconnect;
        if (callbacks.locate_manuscript) reconnect = [&hub, held] { hub.callbacks().locate_manuscript(held); };
        connection = new InfoBanner(QStringLiteral("Local manuscript not connected on this device"),
                                    QStringLiteral("Reconnect its saved file in Evrelle Rudiz."), std::move(reconnect),
                                    QStringLiteral("Reconnect"), this);
        details_->addWidget(connection);
    }
    details_->addStretch(1);
}

// Adapts the card to its width. Drafts never take the wide form. The side widget is moved only
// when the form changes, so ordinary resizing does not rebuild the layouts.
void PublicationCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const int width = this->width();
    const bool wide = !draft && width >= WIDE;
    if (wide != wide_) {
        wide_ = wide;
        if (wide) {
            // The widget is taken out of its old layout before it joins the other one. Both
            // layouts belong to this card, so its parent stays the same.
            details_->removeWidget(side);
            side->setFixedWidth(SIDE_WIDTH);
            row_->addWidget(side, 0, Qt::AlignTop);
        } else {
            row_->removeWidget(side);
            // setFixedWidth set both the minimum and the maximum, so both have to be released
            // before the widget can fill the details column again.
            side->setMinimumWidth(0);
            side->setMaximumWidth(QWIDGETSIZE_MAX);
            details_->insertWidget(side_index_, side);
        }
    }
    // The cover narrows in steps with the card: a 600-pixel published card gets a 150x225 cover,
    // and one below 520 gets 120x180. Drafts stay at 104x156.
    const int cover_width = draft ? 104 : width >= 720 ? 180 : width >= 520 ? 150 : 120;
    cover->setFixedSize(cover_width, cover_width * 3 / 2);
    actions->setDirection(width < STACKED_ACTIONS_BELOW ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Fits the picture to the size just set, without depending on when the cover gets its own
    // resize event.
    cover->update_pixmap();
}

}  // namespace evrelle::library

#include "moc_library_cards.cpp"
