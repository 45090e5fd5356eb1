// My Books: the sections, figures and messages of the library, and the all-books grid.
#include "library/ui/library_page.h"

#include "accounts/account_error.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/loader.h"
#include "author_hub/preferences.h"
#include "common/registry.h"
#include "library/ui/book_workspace_view.h"
#include "library/ui/carousel.h"
#include "library/ui/library_cards.h"
#include "library/ui/library_plugins.h"
#include "library_ui/library_load.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLayout>
#include <QLineEdit>
#include <QPromise>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>

namespace evrelle::library {
namespace {

using author_hub::AuthorHub;
using author_hub::AuthorLibrary;
using author_hub::AuthorProjectKind;
using author_hub::AuthorProjectStatus;

// Runs the library page inside a real hub and compares what it shows with short text lists.
// Records made here, titled by their id, go through ShelfHub's load callback; the hub takes the
// result in and fills the page, and column_texts and tile_values read the widgets back as strings.
// Filter, search and width are changed on the page itself and checked directly afterwards. Two
// later tests build the hub themselves, to count its loads and to make them fail.
ProjectPtr shelf(const QString& id, AuthorProjectStatus status, bool cloud, OrderedJson extra = OrderedJson::object()) {
    ProjectPtr made = author_hub::make_project(id, id);
    made->status = status;
    if (cloud) made->remote_id = QStringLiteral("pub-") + id;
    made->extra = std::move(extra);
    return made;
}

// The publishing_setup flag makes a local draft count as a publication; a draft without it is left
// out of the library's sections and figures.
ProjectPtr publish_draft(const QString& id) { return shelf(id, AuthorProjectStatus::DRAFT, false, {{"publishing_setup", true}}); }

// A hub with the library's pages whose load ends in `state` ("loading" keeps it running).
struct ShelfHub {
    // install must come before the registry is asked for its pages. poll_load then takes in a load
    // that has already finished, so tests see its final state without running the event loop; a
    // load kept in progress leaves the page with the first records.
    ShelfHub(const Projects& records, const QString& state, Json account = Json::object()) {
        install(registry);
        author_hub::AuthorHubCallbacks callbacks;
        callbacks.new_publication = [] {};
        callbacks.account_summary = [account] { return account; };
        // The callback holds this, so a ShelfHub must stay where it was built. It stores the
        // promise in the member because destroying an unfinished QPromise cancels its future.
        callbacks.load_projects = [this, records, state, account] {
            return shelf_testing::library_load(records, account, state, promise);
        };
        hub = std::make_unique<AuthorHub>(callbacks, registry.get<author_hub::AuthorHubPages>());
        hub->poll_load();
        page = qobject_cast<LibraryPage*>(hub->page(AuthorHub::PAGE_BOOKS).widget);
    }

    // Members are destroyed in reverse order, so the hub goes first, while the registry and the
    // promise still exist. The page belongs to the hub and must not be used after it.
    Registry registry;
    std::shared_ptr<QPromise<AuthorLibrary>> promise;
    std::unique_ptr<AuthorHub> hub;
    LibraryPage* page = nullptr;
};

// What the card column shows, top to bottom.
QStringList column_texts(const LibraryPage& page) {
    QStringList shown;
    for (int index = 0; index < page.column->count(); ++index) {
        QWidget* widget = page.column->itemAt(index)->widget();
        if (!widget) continue;
        if (auto* header = qobject_cast<SectionHeader*>(widget)) {
            shown << header->title->text() + (header->counter ? QStringLiteral(" · ") + header->counter->text() : QString());
        } else if (auto* card = qobject_cast<PublicationCard*>(widget)) {
            shown << QStringLiteral("card ") + card->book->project_id;
        } else if (auto* line = qobject_cast<QLabel*>(widget)) {
            shown << line->text();
        } else if (page.grid && widget == page.grid->parentWidget()) {
            // In all-books mode the cards sit one level deeper, in a grid whose parent widget is
            // the column's item, so they are listed cell by cell.
            for (int cell = 0; cell < page.grid->count(); ++cell)
                if (auto* book = qobject_cast<DashboardCarouselCard*>(page.grid->itemAt(cell)->widget()))
                    shown << QStringLiteral("book ") + book->book.title();
        }
    }
    return shown;
}

// The first three tiles count published, unpublished and draft titles, in that order; a dash
// stands for a figure that is not known.
QStringList tile_values(const LibraryPage& page) {
    QStringList values;
    for (const MetricTile* tile : page.metrics->tiles) values << tile->value->text();
    return values;
}

// The tiles count what was loaded and ignore filter and search: with Unpublished chosen one card
// is listed, yet the figures stay 1, 1 and 1. Signed out or still loading, the first two show
// dashes, while drafts are counted from the records at hand.
TEST(LibraryPage, LibraryModeListsPublicationsBySectionWithItsFigures) {
    ProjectPtr by_ada = shelf("p", AuthorProjectStatus::PUBLISHED, true, {{"authorName", "Ada Quill"}});
    ProjectPtr unavailable = shelf("u", AuthorProjectStatus::UNKNOWN, true);
    ProjectPtr local = shelf("local", AuthorProjectStatus::DRAFT, false);
    ProjectPtr beta = shelf("beta", AuthorProjectStatus::ACTIVE_BETA, true);
    beta->kind = AuthorProjectKind::BETA;
    const struct {
        const char* name;
        Projects records;
        QString state;
        QString filter;
        QString search;
        QStringList column;
        QStringList tiles;
    } cases[] = {
        {"signed out", {}, "auth", "All", "",
         {"Sign in with a verified account to see cloud publications."}, {"—", "—", "0", "—", "—"}},
        {"loading with a local publish draft", {publish_draft("d")}, "loading", "All", "",
         {"Drafts · 1 title", "card d"}, {"—", "—", "1", "—", "—"}},
        {"local manuscripts and beta reads are not publications", {local, beta}, "ready", "All", "",
         {"Your shelf is waiting. Start a publication or keep writing your manuscript."}, {"0", "0", "0", "—", "—"}},
        {"every section", {unavailable, publish_draft("d"), by_ada}, "ready", "All", "",
         {"Published · 1 title", "card p", "Drafts · 1 title", "card d", "Archived / Unpublished · 1 title", "card u"},
         {"1", "1", "1", "—", "—"}},
        {"the Unpublished filter", {unavailable, publish_draft("d"), by_ada}, "ready", "Unpublished", "",
         {"Archived / Unpublished · 1 title", "card u"}, {"1", "1", "1", "—", "—"}},
        {"the Drafts filter without a draft", {by_ada}, "ready", "Drafts", "", {"No projects match this view."},
         {"1", "0", "0", "—", "—"}},
        {"an author's name, folded", {by_ada, unavailable}, "ready", "All", "  ADA ", {"Published · 1 title", "card p"},
         {"1", "1", "0", "—", "—"}},
        {"a search without a match", {by_ada}, "ready", "All", "zzz", {"No projects match this view."},
         {"1", "0", "0", "—", "—"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShelfHub shelf_hub(c.records, c.state);
        LibraryPage& page = *shelf_hub.page;
        // The page rebuilds on the change signals of both fields before the setters return, so the
        // column can be read at once.
        page.filter->setCurrentText(c.filter);
        page.search->setText(c.search);
        EXPECT_EQ(column_texts(page), c.column);
        EXPECT_EQ(tile_values(page), c.tiles);
        EXPECT_TRUE(page.new_publication->isEnabled());
    }
}

// The work dated "someday" has no readable date and is left out. Of the other four the one from
// December 2025 is the oldest and falls off, which leaves b, d, a, newest first although they were
// loaded from a to e.
TEST(LibraryPage, RecentActivityShowsTheThreeNewestDatedWorksOnlyUnfiltered) {
    Projects records;
    for (const auto& [id, date] : {std::pair{"a", "2026-01-05T10:00:00+00:00"}, std::pair{"b", "2026-03-01T10:00:00+00:00"},
                                   std::pair{"c", "someday"}, std::pair{"d", "2026-02-10T10:00:00+00:00"},
                                   std::pair{"e", "2025-12-24T10:00:00+00:00"}}) {
        records.push_back(shelf(QString::fromLatin1(id), AuthorProjectStatus::PUBLISHED, true));
        records.back()->updated_text = QString::fromLatin1(date);
    }
    ShelfHub shelf_hub(records, "ready");
    LibraryPage& page = *shelf_hub.page;
    const QStringList shown = column_texts(page);
    ASSERT_GE(shown.size(), 4);
    EXPECT_EQ(shown.mid(shown.size() - 4),
              (QStringList{"Recent activity", "b · Updated Mar 1, 2026", "d · Updated Feb 10, 2026", "a · Updated Jan 5, 2026"}));
    // The search still matches the work titled a, so the block goes because there is a search, not
    // because nothing is left.
    page.search->setText(QStringLiteral("a"));
    EXPECT_FALSE(column_texts(page).contains("Recent activity"));
    page.search->clear();
    page.filter->setCurrentText(QStringLiteral("Published"));
    EXPECT_FALSE(column_texts(page).contains("Recent activity"));
}

// Another book comes first on the shelf, so a card that opened the first work would be noticed.
// The workspace must show savedTitle from the extra fields, not the record's title p.
TEST(LibraryPage, ACardsManageBookOpensThatBooksWorkspace) {
    ProjectPtr cloud = shelf("p", AuthorProjectStatus::PUBLISHED, true, {{"savedTitle", "Salt and Stone"}});
    ShelfHub shelf_hub({shelf("other", AuthorProjectStatus::PUBLISHED, true), cloud}, "ready");
    PublicationCard* card = nullptr;
    // Shared pointers are compared, so the card must hold the very record that was loaded, not an
    // equal copy.
    for (int index = 0; index < shelf_hub.page->column->count(); ++index)
        if (auto* found = qobject_cast<PublicationCard*>(shelf_hub.page->column->itemAt(index)->widget()); found && found->book == cloud)
            card = found;
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->primary->text(), "Manage Book");
    card->primary->click();
    auto* view = qobject_cast<WorkManagementView*>(shelf_hub.hub->transient_page(author_hub::TransientSlot::WORK));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->hero->title->text(), "Salt and Stone");
    EXPECT_TRUE(shelf_hub.hub->nav_buttons()[AuthorHub::PAGE_BOOKS]->isChecked());
}

// Preferences are stored on disk per account. Each test uses a new random account id and removes
// its folder afterwards, so hidden items do not carry over to another test.
class AllBooksTest : public ::testing::Test {
protected:
    void TearDown() override { QDir(author_hub::preferences::directory(account)).removeRecursively(); }

    const Json account = Json{{"accountId", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}, {"signedIn", true}};
};

// The stored keys name one record by its remote id, pub-hidden, and one by its project id, gone;
// of four records two remain in the grid.
TEST_F(AllBooksTest, GridHonoursPerRecordKeysAndDeletedAliasesAndSearchesTitlesOnly) {
    OrderedJson stored = OrderedJson::object();
    stored["hiddenDashboardItems"] = {"Your Books:pub-hidden", "Your Books:m"};
    stored["deletedDashboardItems"] = {"project:gone"};
    author_hub::preferences::save(account, stored);
    ProjectPtr keep = shelf("Keep", AuthorProjectStatus::DRAFT, false, {{"authorName", "Ada Quill"}});
    // Hidden on the Dashboard by its manuscript's id only: the grid still lists it.
    ProjectPtr by_manuscript = shelf("Cloud", AuthorProjectStatus::PUBLISHED, true, {{"projectId", "m"}});
    const Projects records{keep, shelf("hidden", AuthorProjectStatus::PUBLISHED, true), shelf("gone", AuthorProjectStatus::DRAFT, false),
                           by_manuscript};
    ShelfHub shelf_hub(records, "ready", account);
    LibraryPage& page = *shelf_hub.page;
    // Setting the member changes nothing on screen; the switch from sections to the grid of all
    // books happens in the rebuild.
    page.include_workflows = true;
    page.rebuild();
    EXPECT_EQ(page.heading->text(), "YOUR BOOKS");
    EXPECT_EQ(column_texts(page), (QStringList{"Your Books · 2 titles", "book Keep", "book Cloud"}));
    // The figures still count the publications, hidden ones included.
    EXPECT_EQ(tile_values(page), (QStringList{"2", "0", "0", "—", "—"}));

    // This is part of the author's name on Keep. The library's sections would match it, the grid
    // must not.
    page.search->setText(QStringLiteral("ada"));
    EXPECT_EQ(column_texts(page), (QStringList{"Your Books · 0 titles", "No books match this view."}));
    page.search->setText(QStringLiteral("KEEP"));
    EXPECT_EQ(column_texts(page), (QStringList{"Your Books · 1 title", "book Keep"}));
    page.search->clear();
    page.filter->setCurrentText(QStringLiteral("Published"));
    EXPECT_EQ(column_texts(page), (QStringList{"Your Books · 1 title", "book Cloud"}));
    // Keep has no publishing_setup flag, so the grid's Drafts filter accepts a manuscript that the
    // library's Drafts section leaves out.
    page.filter->setCurrentText(QStringLiteral("Drafts"));
    EXPECT_EQ(column_texts(page), (QStringList{"Your Books · 1 title", "book Keep"}));
}

// The cases amount to one column for each full 214 pixels of visible width: 855 / 214 gives 3, 856
// / 214 gives 4 and 1070 / 214 gives 5. The widths go up and down, so the count must change both
// ways.
TEST_F(AllBooksTest, ColumnsFollowTheVisibleWidthAndOnlyACountChangeRebuilds) {
    Projects records;
    for (int index = 0; index < 5; ++index)
        records.push_back(shelf(QStringLiteral("Book %1").arg(index), AuthorProjectStatus::DRAFT, false));
    ShelfHub shelf_hub(records, "ready", account);
    LibraryPage& page = *shelf_hub.page;
    page.include_workflows = true;
    // As a window of its own the page can be given any width; inside the hub the hub's layout
    // would decide it.
    page.setParent(nullptr);
    // A scroll bar coming and going would move the visible width under the cases.
    page.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page.resize(1200, 3000);
    page.show();
    page.rebuild();
    // The page is wider than the area the grid sees. The difference is measured once and added to
    // each wanted width, so 855 + chrome gives a viewport of exactly 855.
    const int chrome = page.width() - page.scroll->viewport()->width();
    const struct {
        int visible;
        int columns;
    } cases[] = {{855, 3}, {856, 4}, {427, 1}, {300, 1}, {428, 2}, {1070, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.visible);
        page.resize(c.visible + chrome, 3000);
        ASSERT_EQ(page.scroll->viewport()->width(), c.visible);
        EXPECT_EQ(page.shown_grid_columns(), c.columns);
        int row = 0, column = 0, rows = 0, columns = 0;
        // The fifth card keeps its place in reading order: with 3 columns it is at row 1, column
        // 1, and 1 * 3 + 1 = 4.
        page.grid->getItemPosition(4, &row, &column, &rows, &columns);
        EXPECT_EQ(row * c.columns + column, 4);
    }
    page.resize(856 + chrome, 3000);
    // A QPointer becomes null when its widget is deleted, so it shows whether the grid was
    // rebuilt. From 856 to 1069 the count stays 4, and the same card must still be in place.
    QPointer<QWidget> card = page.grid->itemAt(0)->widget();
    page.resize(1069 + chrome, 3000);
    EXPECT_EQ(page.shown_grid_columns(), 4);
    ASSERT_TRUE(card);
    EXPECT_GE(page.grid->indexOf(card), 0);
    page.resize(1070 + chrome, 3000);
    // The fifth column forces a rebuild. The old card may be deleted already or still await
    // deletion, so both are accepted as long as it has left the grid.
    EXPECT_TRUE(!card || page.grid->indexOf(card) < 0);
    // Back under the hub, the page is destroyed together with it; without a parent it would be
    // left behind.
    page.setParent(shelf_hub.hub.get());
}

// Three limits are tested on both sides: from 600 three tiles stand in a row instead of two, from
// 760 the button stands beside the heading, and from 900 all five tiles share one row.
TEST(LibraryPage, HeaderAndFiguresFollowThePageWidth) {
    ShelfHub shelf_hub({}, "ready");
    LibraryPage& page = *shelf_hub.page;
    page.setParent(nullptr);
    page.show();
    const struct {
        int width;
        int tiles;
        bool header_row;
    } cases[] = {{599, 2, false}, {600, 3, false}, {759, 3, false}, {760, 3, true}, {899, 3, true}, {900, 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        page.resize(c.width, 800);
        // Layouts normally run later, from the event loop; activating this one makes the positions
        // current before they are read.
        page.layout()->activate();
        EXPECT_EQ(page.metrics->columns(), c.tiles);
        EXPECT_EQ(page.new_publication->x() > page.heading->x(), c.header_row);
    }
    page.setParent(shelf_hub.hub.get());
}

// The first three presses find the service still offline, so both buttons must stay usable after
// another failure. Only the last press succeeds, and it takes them away.
TEST(LibraryPage, AFailedReadOffersTryAgainOnThePageAndInTheNoticeAndItLoadsAgain) {
    Registry registry;
    install(registry);
    int loads = 0;
    bool offline = true;
    author_hub::AuthorHubCallbacks callbacks;
    // An exception thrown here becomes the hub's error state. The captured flag lets the test
    // choose the outcome before each press.
    callbacks.load_projects = [&]() -> author_hub::ProjectsLoad {
        ++loads;
        if (offline) throw std::runtime_error("offline");
        return Projects{};
    };
    AuthorHub hub(callbacks, registry.get<author_hub::AuthorHubPages>());
    hub.resize(1100, 800);
    hub.show();
    hub.show_page(AuthorHub::PAGE_BOOKS);
    auto* page = qobject_cast<LibraryPage*>(hub.page(AuthorHub::PAGE_BOOKS).widget);
    auto* notice = qobject_cast<ServiceNotice*>(hub.library_status().widget);
    ASSERT_TRUE(page && notice && notice->action);
    ASSERT_EQ(hub.library_state(), "error");
    EXPECT_EQ(column_texts(*page), QStringList{"Cloud publications are unavailable. Refresh to retry."});
    EXPECT_EQ(notice->explanation->text(), "Check your connection and refresh. Local manuscripts remain available.");

    const auto press = [](QPushButton* button) {
        QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    // The functions read page->retry when they run, not when the table is built, because the
    // pointer follows the page's state and ends as null.
    const struct {
        const char* name;
        std::function<void()> use;
        bool back_online;
    } ways[] = {
        {"the page's button, clicked", [&] { page->retry->click(); }, false},
        {"the notice's button, by its accessible action", [&] { press(notice->action); }, false},
        {"the page's button, by keyboard", [&] { QTest::keyClick(page->retry, Qt::Key_Space); }, false},
        {"the notice's button, by keyboard, with the service back", [&] { QTest::keyClick(notice->action, Qt::Key_Space); },
         true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_NE(page->retry, nullptr);
        EXPECT_EQ(page->retry->text(), "Try again");
        EXPECT_TRUE(notice->action->isVisible());
        EXPECT_EQ(notice->action->text(), "Try again");
        const int before = loads;
        offline = !way.back_online;
        way.use();
        // An accessible press clicks on the next turns of the event loop.
        EXPECT_TRUE(evrelle::testing::wait_until([&] { return loads == before + 1; })) << loads - before;
        EXPECT_EQ(hub.library_state(), way.back_online ? "ready" : "error");
    }
    // Read again, the library has nothing to retry.
    EXPECT_EQ(page->retry, nullptr);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_FALSE(notice->action->isVisible());
}

// A sync that ends while the author is elsewhere in the hub is not lost: the next library page
// shown loads again first, so the Dashboard never opens on what it knew before that sync.
TEST(LibraryPage, ASyncMissedWhileAwayIsLoadedWhenALibraryPageShows) {
    Registry registry;
    install(registry);
    int loads = 0;
    author_hub::AuthorHubCallbacks callbacks;
    callbacks.load_projects = [&]() -> author_hub::ProjectsLoad {
        ++loads;
        return Projects{};
    };
    AuthorHub hub(callbacks, registry.get<author_hub::AuthorHubPages>());
    hub.resize(1100, 800);
    hub.show();
    hub.show_page(AuthorHub::PAGE_HOME);
    const int before = loads;
    EXPECT_TRUE(hub.reload_library()) << "shown, the Dashboard loads at once";
    EXPECT_EQ(loads, before + 1);
    // Settings is not a library page, so reload_library returns false and loads nothing yet; the
    // load is made when the Dashboard shows again.
    hub.show_page(AuthorHub::PAGE_SETTINGS);
    EXPECT_FALSE(hub.reload_library());
    EXPECT_EQ(loads, before + 1);
    hub.show_page(AuthorHub::PAGE_HOME);
    EXPECT_EQ(loads, before + 2) << "the missed sync is loaded as the Dashboard shows";
    // Books is a library page too, but the load made for the Dashboard has already covered the
    // missed sync.
    hub.show_page(AuthorHub::PAGE_BOOKS);
    EXPECT_EQ(loads, before + 2) << "and only once";
}

// The notice over the pages says why the cloud books are missing: a service on this computer
// that is not running reads as the beta pages read it, not as a connection to check.
TEST(ServiceNoticeText, EachFailureHasItsOwnSentence) {
    // This sentence must come through as it stands, without the words about cloud publications
    // before it, while the general message is replaced by advice to check the connection.
    const QString down = QString::fromUtf8(accounts::LOCAL_SERVICE_DOWN_MESSAGE);
    const struct {
        QString message;
        QString explanation;
    } cases[] = {
        {QString::fromLatin1(author_hub::CLOUD_UNAVAILABLE_MESSAGE),
         QStringLiteral("Check your connection and refresh. Local manuscripts remain available.")},
        {QStringLiteral("Cloud publications are unavailable. ") + down, down},
    };
    ServiceNotice notice(nullptr, [] {});
    for (const auto& item : cases) {
        notice.setText(item.message);
        EXPECT_EQ(notice.explanation->text(), item.explanation) << item.message.toStdString();
    }
}

}  // namespace
}  // namespace evrelle::library
