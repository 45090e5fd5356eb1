/*
 * Builds the dashboard page once and refreshes it in place from the hub's records and account. A
 * refresh groups the records into books, drops those that the stored preferences hide or remove,
 * and feeds the rest to the cards, while the figures, attention rows, messages and greeting are
 * brought up to date beside them. The page remembers the last account because removing and
 * restoring write their preferences under it and then refresh again. Clicks go to hub operations,
 * chosen by a book's destination and by which host callbacks exist. Pointers to visible books lead
 * into `books` and last only for one refresh.
 */
#include "library/ui/dashboard_home.h"

#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_own_pages.h"
#include "author_hub/hub/hub_page_host.h"
#include "author_hub/pages/banner.h"
#include "author_hub/preferences.h"
#include "common/error.h"
#include "common/registry.h"
#include "library/books.h"
#include "library/ui/carousel.h"
#include "library/ui/dashboard_widgets.h"
#include "library/ui/library_label.h"
#include "library/ui/library_page.h"
#include "publish/publish_hooks.h"
#include "shell/command_registry.h"
#include "shell/prompts.h"
#include "theme/plain_text.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDateTime>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <set>
#include <tuple>

namespace evrelle::library {

using author_hub::AuthorHub;
using author_hub::AuthorProjectKind;
using author_hub::AuthorProjectStatus;

namespace {

const char WAITING_SHELF[] = "Your shelf is waiting. Keep writing or start a book to see it here.";

// The object name selects the button's look, so a button renamed afterwards, as delete_all is, no
// longer matches rules written for these two names.
QPushButton* button(const QString& text, bool primary, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setObjectName(primary ? QStringLiteral("PrimaryButton") : QStringLiteral("SecondaryButton"));
    return made;
}

QLabel* section_title(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("DashboardSectionTitle"));
    title->setTextFormat(Qt::PlainText);
    return title;
}

// The cloud identity wins once there is one; the local project id serves only records without it.
// Stored hidden keys are built from this value.
QString identity(const AuthorProject& record) { return record.remote_id.isEmpty() ? record.project_id : record.remote_id; }

// A book counts as hidden when any one of its records matches a stored key. Keys have the form
// section:identity, and several spellings are tried because one book can be known by its book id,
// a record's identity or the project a record points to.
bool hidden(const DashboardBook& book, const std::set<QString>& keys) {
    if (keys.empty()) return false;
    const QString books = QString::fromLatin1(DashboardPage::SECTION) + QLatin1Char(':');
    if (keys.count(books + book.book_id())) return true;
    for (const ProjectPtr& record : book.work.records) {
        if (keys.count(books + identity(*record))) return true;
        if (const QString project = extra_text(*record, "projectId"); !project.isEmpty() && keys.count(books + project))
            return true;
        // Keys stored under these other section names hide the whole book as well, not just the
        // one record they name.
        for (const char* section : {"Published", "Beta Reads", "Formats"})
            if (keys.count(DashboardPage::dashboard_key(QString::fromLatin1(section), *record))) return true;
    }
    return false;
}

// Permanent removals are stored as bare aliases without a section. One shared alias is enough, so
// a book stays removed when it later gains or loses a record but keeps one of its names.
bool removed(const DashboardBook& book, const std::set<QString>& deleted) {
    if (deleted.empty()) return false;
    const std::set<QString> names = aliases(book.work);
    return std::any_of(names.begin(), names.end(), [&](const QString& alias) { return deleted.count(alias) > 0; });
}

// Tolerates whatever the source returns: anything but an array gives no messages, and entries that
// are not objects are skipped.
std::vector<author_hub::DashboardMessage> messages_of(const Json& result) {
    std::vector<author_hub::DashboardMessage> messages;
    if (!result.is_array()) return messages;
    for (const Json& item : result) {
        if (!item.is_object()) continue;
        messages.push_back({json_text(item, "message_id"), json_text(item, "title"), json_text(item, "preview"),
                            json_text(item, "date")});
    }
    return messages;
}

}  // namespace

DashboardPage::DashboardPage(AuthorHub& hub, QWidget* parent, CoverFetch fetch)
    : QWidget(parent), hub_(hub), fetch_(std::move(fetch)) {
    setObjectName(QStringLiteral("PremiumDashboard"));
    // The font size rules use child selectors on purpose: they reach labels and buttons parented
    // directly to the page or the attention panel, and leave the deeper ones in the cards alone.
    setStyleSheet(QStringLiteral(
        "#PremiumDashboard { background: transparent; }"
        "#PremiumDashboard > QLabel, #PremiumDashboard > QPushButton, #DashboardAttention > QLabel,"
        " #DashboardAttention > QPushButton { font-size: 14px; }"
        "#PremiumDashboard #DashboardSectionTitle { font-size: 24px; font-weight: 700; }"
        "#PremiumDashboard #DashboardEyebrow { font-size: 11px; font-weight: 600; color: #92765b; }"
        "#PremiumDashboard #DashboardEmptyShelf { color: #756452; padding: 16px 0px; }"));
    const author_hub::AuthorHubCallbacks& host = hub.callbacks();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 22, 24, 28);
    page->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("YOUR PUBLISHING HOME"), QStringLiteral("DashboardEyebrow"), this), 1);
    delete_all = button(QString::fromUtf8(author_hub::DEBUG_DELETE_ALL_TEXT), false, this);
    // The administrator reset finds the button by this name to relabel and disable it.
    delete_all->setObjectName(QString::fromLatin1(author_hub::DEBUG_DELETE_ALL_BUTTON));
    workspace::set_plain_tooltip(
        delete_all, QStringLiteral("Permanently reset Format, Publish, Beta Test, and reader copies for this author. "
                                   "Administrator access required."));
    // Hidden until a refresh finds an administrator; the constructor has no account to judge by.
    delete_all->hide();
    // The callback is looked up when pressed, not captured here, so the button follows whatever
    // the hub holds at that moment.
    connect(delete_all, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Delete all (Debug)"), [this] {
                if (hub_.callbacks().debug_delete_all) hub_.callbacks().debug_delete_all();
            }));
    header->addWidget(delete_all);
    new_book = button(QStringLiteral("+ New Book"), true, this);
    connect(new_book, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("+ New Book"), [this] { hub_.start_publication(); }));
    header->addWidget(new_book);
    page->addLayout(header);

    author_hub::HubPageHost& pages = author_hub::host_of(hub);
    hero = new author_hub::DashboardHero(pages, this);
    // Registers the hero with the page host, which keeps a plain reference to a widget that this
    // page owns.
    pages.hero = hero;
    page->addWidget(hero);

    actions_row = new QBoxLayout(QBoxLayout::LeftToRight);
    actions_title = section_title(QStringLiteral("Author Dashboard"), this);
    actions_row->addWidget(actions_title, 1);
    get_read = button(QStringLiteral("Get Evrelle Read"), false, this);
    workspace::set_plain_tooltip(get_read, QStringLiteral("Scan a QR code with your phone or copy the mobile app link."));
    connect(get_read, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Get Evrelle Read"), [this] { show_reader_download(); }));
    get_read->setEnabled(bool(pages.registry().get<publish::PublishHooks>().show_reader_download));
    actions_row->addWidget(get_read);
    add_reader = button(QStringLiteral("+ Add New Reader"), true, this);
    add_reader->setEnabled(bool(host.add_reader));
    connect(add_reader, &QPushButton::clicked, this, shell::guarded(QStringLiteral("+ Add New Reader"), [this] {
                if (hub_.callbacks().add_reader) hub_.callbacks().add_reader();
            }));
    actions_row->addWidget(add_reader);
    page->addLayout(actions_row);

    metric_grid = new QGridLayout;
    metric_grid->setSpacing(16);
    // The order is fixed: set_metrics fills the cards by index, 0 for published up to 3 for
    // readers.
    const std::pair<const char*, const char*> figures[] = {
        {"Published", "book"}, {"Active Betas", "beta"}, {"Formats", "book"}, {"Published Readers", "reader"}};
    for (std::size_t index = 0; index < metrics.size(); ++index)
        metrics[index] = new DashboardMetricCard(QString::fromLatin1(figures[index].first),
                                                 QString::fromLatin1(figures[index].second), this);
    page->addLayout(metric_grid);
    place_metrics(4);

    auto* shelf = new QHBoxLayout;
    shelf->addWidget(section_title(QString::fromLatin1(SECTION), this), 1);
    previous = button(QStringLiteral("‹"), false, this);
    next = button(QStringLiteral("›"), false, this);
    // A structured binding can't be captured directly in C++17, hence the copy `step = step`
    // below. The handler reads `carousel` when clicked, so the arrows may be connected before the
    // strip is created.
    for (auto [arrow, name, step] : {std::tuple{previous, "Previous books", -ARROW_STEP}, std::tuple{next, "Next books", ARROW_STEP}}) {
        arrow->setFixedWidth(38);
        arrow->setAccessibleName(QString::fromLatin1(name));
        workspace::set_plain_tooltip(arrow, QString::fromLatin1(name));
        connect(arrow, &QPushButton::clicked, this,
                shell::guarded(QString::fromLatin1(name), [this, step = step] { carousel->scroll_by(step); }));
        shelf->addWidget(arrow);
    }
    view_all = button(QStringLiteral("View All →"), false, this);
    connect(view_all, &QPushButton::clicked, this, shell::guarded(QStringLiteral("View All"), this, &DashboardPage::view_all_books));
    shelf->addWidget(view_all);
    page->addLayout(shelf);

    carousel = new BookCarousel(this);
    // The range changes when cards are added or the strip is resized, the value when it scrolls;
    // both decide whether the arrows show and which are enabled. The arrows have to exist before
    // these connections.
    connect(carousel->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &DashboardPage::update_carousel_controls);
    connect(carousel->horizontalScrollBar(), &QScrollBar::valueChanged, this, &DashboardPage::update_carousel_controls);
    page->addWidget(carousel);
    empty_shelf = label(QString::fromLatin1(WAITING_SHELF), QStringLiteral("DashboardEmptyShelf"), this);
    // As tall as the strip it stands in for, so that swapping the two does not shift the rest of
    // the page.
    empty_shelf->setFixedHeight(BookCarousel::HEIGHT);
    page->addWidget(empty_shelf);
    carousel->hide();

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("DashboardAttention"));
    attention = new QVBoxLayout(panel);
    attention->setContentsMargins(0, 0, 0, 0);
    attention->setSpacing(8);
    page->addWidget(panel);

    beta_notice = new InfoBanner({}, {}, {}, {}, this);
    beta_notice->set_content({}, {});
    page->addWidget(beta_notice);

    restore = button(QStringLiteral("Restore removed dashboard items"), false, this);
    workspace::set_plain_tooltip(restore, QStringLiteral("Show the books you previously removed from this dashboard."));
    restore->hide();
    connect(restore, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Restore removed dashboard items"), this, &DashboardPage::restore_dashboard_items));
    page->addWidget(restore, 0, Qt::AlignLeft);
    page->addStretch(1);

    new_book->setEnabled(bool(host.new_publication));
    update_carousel_controls();
}

// ---- refresh ----

void DashboardPage::refresh_content(const Projects& projects, const Json& account) {
    // Copied before dashboard_account is assigned, because callers in this class pass that very
    // member as `account`. Anything but an object becomes an empty one.
    const Json summary = account.is_object() ? account : Json::object();
    const bool loading = hub_.library_state() == QLatin1String("loading");
    dashboard_account = summary;
    const author_hub::AuthorHubCallbacks& host = hub_.callbacks();
    // Both are needed: the host has to offer the reset, and the account flag has to be exactly
    // true.
    const bool administrator = bool(host.debug_delete_all) && author_hub::exactly_true(summary, "administrative");
    delete_all->setVisible(administrator);
    // A running reset has relabelled and disabled the button; a render meanwhile leaves it so.
    const bool resetting = delete_all->text() == QString::fromUtf8(author_hub::DEBUG_RESETTING_TEXT);
    delete_all->setEnabled(administrator && !resetting);

    // Replaces the vector that earlier book pointers led into, so `visible` is collected only
    // after this and is not kept beyond this call.
    books = dashboard_books(projects);
    if (hub_.library_state() == QLatin1String("error")) mark_unreachable(books);
    const OrderedJson stored = author_hub::preferences::load(summary);
    const std::set<QString> hidden_keys = stored_texts(stored, HIDDEN_DASHBOARD_ITEMS);
    const std::set<QString> deleted = stored_texts(stored, DELETED_DASHBOARD_ITEMS);
    std::vector<const DashboardBook*> visible;
    for (const DashboardBook& book : books)
        if (!removed(book, deleted) && !hidden(book, hidden_keys)) visible.push_back(&book);

    show_cards(visible);
    carousel->setVisible(!visible.empty());
    empty_shelf->setVisible(visible.empty());
    // Loading comes first, since an empty list says nothing yet. Then books that exist but are all
    // filtered out are told apart from having none. With both hidden and removed books, the hidden
    // text wins, because those can still be restored.
    if (loading) {
        empty_shelf->setText(QStringLiteral("Loading your books…"));
    } else if (!books.empty()) {
        empty_shelf->setText(hidden_keys.empty()
                                 ? QStringLiteral("No books remain on this dashboard.")
                                 : QStringLiteral("All your books are hidden here. Restore them below or choose View All."));
    } else {
        // No books at all: the hub's cloud state text explains why if there is one, and the
        // inviting default stands otherwise.
        const QString cloud = hub_.cloud_state_text();
        empty_shelf->setText(cloud.isEmpty() ? QString::fromLatin1(WAITING_SHELF) : cloud);
    }

    // Follows the hidden keys only; permanent removals don't bring up the button, as it could not
    // undo them.
    restore->setVisible(!hidden_keys.empty());
    update_carousel_controls();
    set_metrics(projects, visible);
    rebuild_attention(deleted);
    // The cast gives null when the hub's status widget is absent or of another kind, and the
    // banner then receives an empty text.
    const auto* notice = qobject_cast<const ServiceNotice*>(hub_.library_status().widget);
    update_beta_notice(*beta_notice, notice ? notice->text() : QString());
    feed_messages();
    welcome(summary);
    new_book->setEnabled(bool(host.new_publication));
    // The hub may join its window after the page is built: asked again here.
    get_read->setEnabled(bool(author_hub::host_of(hub_).registry().get<publish::PublishHooks>().show_reader_download));
}

// Cards are matched by position, not by book. An unchanged list keeps every card, while a new book
// at the front shifts the rest: with A, B on show and N, A, B wanted, all three cards are built.
void DashboardPage::show_cards(const std::vector<const DashboardBook*>& visible) {
    // A card that already shows its book stays: every load renders the page, and building all the
    // cards again was its longest step.
    std::vector<DashboardCarouselCard*> old;
    for (int index = 0; index < carousel->cards->count(); ++index)
        if (auto* card = qobject_cast<DashboardCarouselCard*>(carousel->cards->itemAt(index)->widget())) old.push_back(card);
    // deleteLater rather than delete: removing a book from a card's own menu ends up here while
    // that card's handler is still running. Hiding it makes it vanish at once.
    const auto retire = [this](DashboardCarouselCard* card) {
        carousel->cards->removeWidget(card);
        card->hide();
        card->deleteLater();
    };
    for (std::size_t index = 0; index < visible.size(); ++index) {
        const DashboardBook& book = *visible[index];
        // take() also hands a kept card the new book object, so its clicks act on current records.
        if (index < old.size() && old[index]->take(book)) continue;
        auto* made = new DashboardCarouselCard(
            book, [this](const DashboardBook& chosen) { open_dashboard_book(chosen); },
            [this](const DashboardBook& chosen) { remove_dashboard_item(QString::fromLatin1(SECTION), chosen.work.primary()); },
            carousel->widget(), fetch_);
        if (index < old.size()) {
            carousel->cards->replaceWidget(old[index], made);
            made->show();
            retire(old[index]);
        } else {
            carousel->cards->addWidget(made);
        }
    }
    // The list got shorter: the cards beyond its end have no book left.
    for (std::size_t index = visible.size(); index < old.size(); ++index) retire(old[index]);
}

// Published books, betas and readers are counted over all the records, hidden books included;
// formats are counted over the visible books only. A figure that can't be complete is passed as no
// value instead of a number that is too low.
void DashboardPage::set_metrics(const Projects& projects, const std::vector<const DashboardBook*>& visible) {
    const bool library_ready = hub_.library_state() == QLatin1String("ready");
    const bool beta_ready = hub_.beta_state() == QLatin1String("ready");
    qint64 published = 0, betas = 0, readers = 0;
    bool books_known = true, betas_known = true, readers_known = true, cloud_books = false;
    for (const ProjectPtr& record : projects) {
        if (!record) continue;
        const bool unavailable = record->status == AuthorProjectStatus::UNKNOWN;
        if (record->status == AuthorProjectStatus::PUBLISHED) ++published;
        if (record->status == AuthorProjectStatus::ACTIVE_BETA) ++betas;
        // A beta record of unknown status makes only the beta figure uncertain. It takes no part
        // in the reader sum or in whether the books are known.
        if (record->kind == AuthorProjectKind::BETA) {
            betas_known = betas_known && !unavailable;
            continue;
        }
        books_known = books_known && !unavailable;
        // A record without a cloud identity has no reported readers to wait for, so it doesn't
        // make the sum unknown.
        if (record->remote_id.isEmpty()) continue;
        cloud_books = true;
        const OrderedJson* performance = extra_value(*record, "performance");
        const std::optional<qint64> count = performance && performance->is_object() && performance->contains("readers")
                                                ? service_count(performance->at("readers"))
                                                : std::nullopt;
        // One cloud record without a count spoils the whole sum: 12 and 30 give 42, but with a
        // third record that reports nothing the figure is unknown.
        if (!count) {
            readers_known = false;
            continue;
        }
        readers = std::min(readers + *count, MAX_SERVICE_COUNT);
    }
    // Counts books, not records: a book with three format projects adds one.
    const qint64 formats = std::count_if(visible.begin(), visible.end(), [](const DashboardBook* book) {
        return std::any_of(book->work.records.begin(), book->work.records.end(),
                           [](const ProjectPtr& record) { return extra_true(*record, "format_project"); });
    });
    using Figure = std::optional<qint64>;
    // Each service figure needs its own service to be ready. The reader figure also needs at least
    // one cloud book, so an author without any sees no value rather than zero.
    metrics[0]->set_value(library_ready && books_known ? Figure(published) : std::nullopt);
    metrics[1]->set_value(beta_ready && betas_known ? Figure(betas) : std::nullopt);
    metrics[2]->set_value(formats);
    metrics[3]->set_value(library_ready && cloud_books && readers_known ? Figure(readers) : std::nullopt);
}

// Rebuilt from scratch at each refresh, heading included, since _clear empties the whole panel.
void DashboardPage::rebuild_attention(const std::set<QString>& deleted) {
    _clear(attention);
    attention->addWidget(section_title(QStringLiteral("Needs Your Attention"), attention->parentWidget()));
    // Hidden books keep their rows: only a permanent removal silences a book.
    std::vector<DashboardBook> kept;
    for (const DashboardBook& book : books)
        if (!removed(book, deleted)) kept.push_back(book);
    const std::vector<AttentionRow> rows = dashboard_attention(kept);
    QWidget* panel = attention->parentWidget();
    for (const AttentionRow& row : rows) {
        // row.book is an index into `kept`, the list given to dashboard_attention, and not into
        // `books`, where removed books shift the positions.
        const DashboardBook& book = kept[row.book];
        auto* line = new QHBoxLayout;
        line->addWidget(label(book.title() + QStringLiteral(" · ") + row.explanation, QStringLiteral("DashboardAttentionText"), panel), 1);
        QPushButton* action = button(row.action, false, panel);
        // The handler holds its own copy of the book, because `kept` ends with this function and
        // `books` is replaced by the next refresh.
        connect(action, &QPushButton::clicked, this,
                shell::guarded(row.action, [this, book, destination = row.destination] { open_attention(book, destination); }));
        line->addWidget(action);
        attention->addLayout(line);
    }
    if (!rows.empty()) return;
    const QString& library_state = hub_.library_state();
    const QString& beta_state = hub_.beta_state();
    QString text;
    // Loading outranks the other states, so one service still loading hides that the other failed.
    // "All caught up" needs both ready: an empty list after a failed load proves nothing.
    if (library_state == QLatin1String("loading") || beta_state == QLatin1String("loading")) {
        text = QStringLiteral("Loading your activity…");
    } else if (library_state == QLatin1String("ready") && beta_state == QLatin1String("ready")) {
        text = QStringLiteral("You're all caught up.");
    } else {
        text = QStringLiteral("Some activity is unavailable. Refresh to check for new items.");
    }
    attention->addWidget(label(text, QStringLiteral("DashboardAttentionText"), panel));
}

// Without a message source the panel is emptied, which also clears messages from an earlier
// refresh.
void DashboardPage::feed_messages() {
    const auto& source = hub_.callbacks().dashboard_messages;
    if (!source) {
        hero->messages->set_messages({});
        return;
    }
    try {
        hero->messages->set_messages(messages_of(source()));
    } catch (...) {
        // Any failure of the message source leaves the rest of the page as refreshed.
        hero->messages->set_messages({});
        hero->messages->title->setText(QStringLiteral("Evrelle updates are temporarily unavailable."));
    }
}

void DashboardPage::welcome(const Json& account) {
    const QString name = json_text(account, "authorName").trimmed();
    // A non-empty e-mail address counts as signed in too, for accounts that lack the explicit
    // flag.
    const bool signed_in = author_hub::exactly_true(account, "signedIn") || !json_text(account, "email").isEmpty();
    // Only the first word is used: "Jane Doe" is greeted as "Jane". A blank name yields an empty
    // string from value(0) instead of an out-of-range access.
    const QString first = name.split(QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
                                     Qt::SkipEmptyParts)
                              .value(0);
    // An account made within the last day has not been here before.
    const QDateTime created = QDateTime::fromString(json_text(account, "createdAt"), Qt::ISODateWithMs);
    // 23 hours are 82800 seconds and still fresh, 25 hours are 90000 and not. A creation time
    // slightly ahead of this clock gives a negative number and counts as fresh; a missing or
    // unreadable one does not.
    const bool fresh = created.isValid() && created.secsTo(QDateTime::currentDateTimeUtc()) < 24 * 3600;
    const QString greeting = fresh ? QStringLiteral("Welcome") : QStringLiteral("Welcome back");
    hero->title->setText(first.isEmpty() ? greeting : greeting + QStringLiteral(", ") + first);
    // Offered only to a signed-in author whose name is still blank.
    hero->personalize->setVisible(signed_in && name.isEmpty());
}

// ---- layout ----

void DashboardPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    apply_width(event->size().width());
}

// The cards are moved only when the column count changes, as resize events arrive in quick
// succession. The direction of the actions row is simply set each time.
void DashboardPage::apply_width(int width) {
    const int columns = width >= METRICS_WIDE ? 4 : 2;
    if (columns != metric_columns) place_metrics(columns);
    actions_row->setDirection(width >= ACTIONS_WIDE ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// Takes the cards out before adding them, or they would hold two cells each. The fourth card,
// index 3, goes to row 0, column 3 with four columns and to row 1, column 1 with two.
void DashboardPage::place_metrics(int columns) {
    for (DashboardMetricCard* card : metrics) metric_grid->removeWidget(card);
    for (int index = 0; index < int(metrics.size()); ++index)
        metric_grid->addWidget(metrics[std::size_t(index)], index / columns, index % columns);
    // All four columns are set each time: a grid keeps the stretch of columns that became empty,
    // and 2 and 3 would go on taking width after a change from four to two.
    for (int column = 0; column < 4; ++column) metric_grid->setColumnStretch(column, column < columns ? 1 : 0);
    metric_columns = columns;
}

// The arrows disappear when everything fits and are disabled singly at either end. isHidden is
// used because, unlike isVisible, it does not depend on the page itself being on screen.
void DashboardPage::update_carousel_controls() {
    const QScrollBar* bar = carousel->horizontalScrollBar();
    // A hidden strip keeps the range of the cards it last laid out.
    const bool scrolls = !carousel->isHidden() && bar->maximum() > bar->minimum();
    previous->setVisible(scrolls);
    next->setVisible(scrolls);
    previous->setEnabled(bar->value() > bar->minimum());
    next->setEnabled(bar->value() < bar->maximum());
}

// Empties a layout with everything inside it, however deeply nested; null is accepted.
void DashboardPage::_clear(QLayout* layout) {
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The widget may be the button whose click led here, so its deletion waits for the
            // event loop; until then it must not remain on screen.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* nested = item->layout()) {
            _clear(nested);
        }
        // takeAt passes ownership to the caller. For a nested layout the item is the layout object
        // itself, so this frees it after the recursion has emptied it.
        delete item;
    }
}

// ---- actions ----

LibraryPage* DashboardPage::my_books() const {
    // Null when the hub's books page is missing or of another type; callers check for that.
    return qobject_cast<LibraryPage*>(hub_.page(AuthorHub::PAGE_BOOKS).widget);
}

// Resets My Books to its full list before showing it, so that a filter or search left there
// earlier can't keep a book out of "all". The page is shown even if it is not a LibraryPage.
void DashboardPage::view_all_books() {
    if (LibraryPage* books = my_books()) {
        books->include_workflows = true;
        {
            // One rebuild below, not one per changed control.
            const QSignalBlocker filter(books->filter), search(books->search);
            books->filter->setCurrentText(QStringLiteral("All"));
            books->search->clear();
        }
        books->rebuild();
    }
    hub_.show_page(AuthorHub::PAGE_BOOKS);
}

void DashboardPage::refresh_after_removal() {
    refresh_content(hub_.projects(), dashboard_account);
    // My Books is rebuilt only while it includes workflows, the mode that View All switches on.
    if (LibraryPage* books = my_books(); books && books->include_workflows) books->rebuild();
}

// Opens the beta or the publication directly when the book's destination says so, the host offers
// that operation and the record exists. If any of the three is lacking, it falls back to the work
// page with all the records.
void DashboardPage::open_dashboard_book(const DashboardBook& chosen) {
    const DashboardBook book = chosen;  // the card that asked may go with the next refresh
    const author_hub::AuthorHubCallbacks& host = hub_.callbacks();
    if (book.destination == QLatin1String("beta") && host.manage_beta && book.work.beta()) {
        hub_.manage_project(book.work.beta());
    } else if (book.destination == QLatin1String("publication") && host.manage_publication && book.work.book()) {
        hub_.manage_project(book.work.book());
    } else {
        hub_.manage_work(book.work.records);
    }
}

// Follows the row's destination under the same kind of conditions; an unknown destination, or one
// the host can't serve, leads to the work page.
void DashboardPage::open_attention(const DashboardBook& chosen, const QString& destination) {
    const DashboardBook book = chosen;
    const author_hub::AuthorHubCallbacks& host = hub_.callbacks();
    const ProjectPtr record = book.work.book();
    if (destination == QLatin1String("beta") && host.open_feedback && book.work.beta()) {
        hub_.open_feedback(book.work.beta());
    } else if (destination == QLatin1String("format") && host.open_formatter) {
        hub_.open_formatter(record);
    } else if (destination == QLatin1String("manuscript") && host.open_in_write) {
        // A work without a book record opens its primary record instead.
        hub_.open_in_write(record ? record : book.work.primary());
    } else if (destination == QLatin1String("publication")) {
        // From here the book's own destination decides, not the row's, so this can still end at
        // the beta or on the work page.
        open_dashboard_book(book);
    } else {
        hub_.manage_work(book.work.records);
    }
}

QString DashboardPage::dashboard_key(const QString& section, const AuthorProject& record) {
    return section + QLatin1Char(':') + identity(record);
}

// Asks first, with Cancel as the default, then stores the aliases of each book that contains the
// record. Only preferences are written; the records themselves are not touched.
void DashboardPage::remove_dashboard_item(const QString&, const ProjectPtr& record) {
    if (!record) return;
    shell::Message question;
    question.icon = QMessageBox::Question;
    question.title = QStringLiteral("Permanently Remove from Dashboard?");
    question.text = QStringLiteral("Permanently remove “") + record->title +
                    QStringLiteral("” from the dashboard? It will stay removed after refresh and cannot be restored "
                                   "with Restore removed items. Your manuscript, beta feedback, and publication will be kept.");
    question.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    question.default_button = QMessageBox::Cancel;
    if (page_prompts().message(this, question) != QMessageBox::Yes) return;

    // Read again from the store, after the question was answered, so the new aliases join the
    // earlier removals instead of replacing them.
    std::set<QString> deleted = stored_texts(author_hub::preferences::load(dashboard_account), DELETED_DASHBOARD_ITEMS);
    for (const DashboardBook& book : books) {
        const Projects& records = book.work.records;
        // Records are compared by pointer, so this finds the very object that the card's book
        // shares with `books`.
        if (std::find(records.begin(), records.end(), record) == records.end()) continue;
        // All the names are stored, not just this record's, so that the book is still recognised
        // when another of its records comes first or is the only one loaded.
        const std::set<QString> names = aliases(book.work);
        deleted.insert(names.begin(), names.end());
    }
    // std::set over QString orders UTF-16 units; the stored list is sorted by code point.
    std::vector<std::string> sorted;
    // UTF-8 bytes sort in code point order. U+1F600 begins with D83D in UTF-16 and comes before
    // U+FF5E there, but in UTF-8 it begins with F0 and comes after EF.
    for (const QString& alias : deleted) sorted.push_back(alias.toStdString());
    std::sort(sorted.begin(), sorted.end());
    OrderedJson change = OrderedJson::object();
    change[DELETED_DASHBOARD_ITEMS] = sorted;
    try {
        author_hub::preferences::save(dashboard_account, change);
    } catch (const std::exception& error) {
        // Returning without a refresh leaves the card in place, in step with the preferences as
        // they were before the failed save.
        warn(error_text(error));
        return;
    }
    refresh_after_removal();
}

// Empties only the hidden list; the permanently removed aliases are left out of the change, as the
// confirmation text promises. If saving fails, the page stays as it is and the author is told.
void DashboardPage::restore_dashboard_items() {
    OrderedJson change = OrderedJson::object();
    change[HIDDEN_DASHBOARD_ITEMS] = OrderedJson::array();
    try {
        author_hub::preferences::save(dashboard_account, change);
    } catch (const std::exception& error) {
        warn(error_text(error));
        return;
    }
    refresh_content(hub_.projects(), dashboard_account);
}

void DashboardPage::show_reader_download() {
    // Looked up at each press, since the hook can be registered after this page was built; without
    // it nothing happens.
    if (const auto& show = author_hub::host_of(hub_).registry().get<publish::PublishHooks>().show_reader_download) show(this);
}

// The `prompts` member, when set, replaces the ones found for this widget, so questions and
// warnings can be answered without a real dialog. It has to outlive its use here, as only a
// pointer is held.
shell::Prompts& DashboardPage::page_prompts() { return prompts ? *prompts : shell::prompts_for(this); }

void DashboardPage::warn(const QString& text) {
    shell::Message warning;
    warning.icon = QMessageBox::Warning;
    warning.title = QStringLiteral("Dashboard");
    warning.text = text;
    page_prompts().message(this, warning);
}

}  // namespace evrelle::library

#include "moc_dashboard_home.cpp"
