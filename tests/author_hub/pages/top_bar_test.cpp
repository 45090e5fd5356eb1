/*
 * Drives the author hub's top bar on a FakeHub, which records what the bar asks for: projects
 * managed, pages shown, exits. Search is tested twice, first as the plain function
 * search_dashboard over projects, readers and pages, then through the field and its pop-up list.
 * The notification tests pass callbacks that count loads and syncs and collect opened and read
 * ids, so a test changes the summaries, makes the bar load them again and compares bell, menu and
 * accessible children. An account must be set before the bell has anything to show. Menus returned
 * by the bar are held by the test and must be destroyed before the bar.
 */
#include "author_hub/pages/top_bar.h"

#include "author_hub/pages/fake_hub.h"
#include "author_hub/preferences.h"
#include "common/local_time.h"
#include "support/answer_dialog.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTimeZone>
#include <QToolButton>
#include <QWidgetAction>

namespace evrelle::author_hub {
namespace {

ProjectPtr project(const QString& id, const QString& title, AuthorProjectKind kind = AuthorProjectKind::BOOK) {
    ProjectPtr made = make_project(id, title);
    made->kind = kind;
    return made;
}

// Joins category and title into one string, so a single comparison checks the order, the number
// and the grouping of the results.
QStringList titles(const std::vector<SearchResult>& results) {
    QStringList out;
    for (const SearchResult& result : results) out << result.category + QStringLiteral(": ") + result.title;
    return out;
}

// Headings are rows too, so the positions here are the list's own row numbers, as currentRow()
// gives them.
QStringList rows(const QListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
    return out;
}

// Separators stand in the list as "---", which keeps each position equal to the index in
// menu.actions(). The tests read an index off the expected list and trigger that action.
QStringList entries(const QMenu& menu) {
    QStringList out;
    for (QAction* action : menu.actions()) out << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return out;
}

// A result must contain every word of the query after case folding, but the words may be spread
// over a reader's name and email address.
TEST(TopBarSearch, FindsTitlesReadersAndPagesByEveryFoldedTerm) {
    FakeHub hub;
    ProjectPtr beta = project("p1", "Summer Letters", AuthorProjectKind::BETA);
    // The first delivery gives only the id of a saved reader, the second carries its own name and
    // address and has no saved reader behind it. Both forms must be found.
    beta->extra["deliveries"] = OrderedJson::array({OrderedJson{{"reader", "r1"}, {"state", "sent"}},
                                                    OrderedJson{{"readerName", "Bo Lind"}, {"readerEmail", "bo@example.com"}}});
    ProjectPtr book = project("p2", "Die Straße", AuthorProjectKind::BOOK);
    // A second book sent to r1 is what makes Cara Moss appear twice below.
    book->extra["deliveries"] = OrderedJson::array({OrderedJson{{"reader", "r1"}}});
    hub.projects_ = {beta, book};
    hub.readers = Json::array({{{"id", "r1"}, {"name", "Cara Moss"}, {"email", "cara@example.com"}}});

    // Each case sets the admin flag and the inbox callback afresh, since both decide which pages
    // the search may offer.
    const struct {
        const char* query;
        bool admin;
        bool inbox;
        QStringList expected;
    } cases[] = {
        // The kind and status of a book are never searched.
        {"Beta Read", false, false, {"Navigation: Beta Reading"}},
        {"   ", false, false, {}},
        {"STRASSE", false, false, {"Books: Die Straße"}},
        // A reader who received two books is listed once per book; the saved reader fills the name.
        {"cara example", false, false, {"Readers: Cara Moss", "Readers: Cara Moss"}},
        {"bo@", false, false, {"Readers: Bo Lind"}},
        {"admin", false, false, {}},
        {"admin", true, false, {"Navigation: Admin"}},
        {"feedback", false, false, {}},
        {"feedback", false, true, {"Navigation: Reader Feedback"}},
    };
    for (const auto& c : cases) {
        hub.admin = c.admin;
        // The null function stands for a hub without an inbox. Reader Feedback is then left out of
        // the results instead of being offered with nothing to open.
        hub.callbacks_.open_feedback_inbox = c.inbox ? std::function<void()>([] {}) : nullptr;
        EXPECT_EQ(titles(search_dashboard(hub, QString::fromUtf8(c.query))), c.expected) << c.query;
    }
    // The detail names kind and status, "Beta Read · Draft", although a query cannot match a book
    // by them.
    const std::vector<SearchResult> found = search_dashboard(hub, "summer");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].detail, "Beta Read · Draft");
    // Activating a book result passes that project to the hub's manage action, which the fake
    // records.
    found[0].activate();
    ASSERT_EQ(hub.managed.size(), 1U);
    EXPECT_EQ(hub.managed[0], beta);
}

// Gives each test a shown hub window with twelve books and a bar 900 wide, and helpers that act on
// the search field as an author would.
class TopBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Twelve is more than the eight a category may list, and the numbers 10 to 12 let "book 1"
        // match four titles.
        for (int i = 1; i <= 12; ++i) hub.projects_.push_back(project(QString::number(i), QStringLiteral("Book %1").arg(i)));
        hub.window.show();
        bar().resize(900, 68);
    }
    AuthorTopBar& bar() { return *hub.bar; }
    void type(const QString& text) { bar().search->setText(text); }
    // Sends the press straight to the target and returns after it was handled, so the test needs
    // neither keyboard focus nor an event loop turn.
    void key(QObject* target, int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }

    FakeHub hub;
};

// Both limits are met at once: twelve matching books for eight places, and more rows than the
// greatest list height shows.
TEST_F(TopBarTest, ResultListTakesEightPerCategoryAndCapsItsHeight) {
    type("book");
    EXPECT_TRUE(bar().search_menu->isVisible());
    const QStringList shown = rows(*bar().results);
    // One heading and eight books, then one heading and one page: 1 + 8 + 1 + 1 = 11. Books 9 to
    // 12 are dropped.
    ASSERT_EQ(shown.size(), 11);
    EXPECT_EQ(shown[0], "Books");
    // Without flags a heading can be neither selected nor chosen, which the arrow keys depend on
    // too.
    EXPECT_EQ(bar().results->item(0)->flags(), Qt::NoItemFlags);
    EXPECT_EQ(shown[1], "Book 1\nBook · Draft");
    EXPECT_EQ(shown[8], "Book 8\nBook · Draft");
    EXPECT_EQ(shown.mid(9), (QStringList{"Navigation", "My Books\nAuthor workspace"}));
    EXPECT_EQ(bar().results->height(), 360);
    // The list is as wide as the field but no narrower than 260, so results stay readable under a
    // short field.
    EXPECT_EQ(bar().results->width(), std::max(260, bar().search->width()));

    type("zzz");
    EXPECT_EQ(rows(*bar().results), QStringList{"No results"});
    // A single row gives 108 where eleven gave 360, so the height is worked out again for each
    // query.
    EXPECT_EQ(bar().results->height(), 108);
    // The pop-up shrinks with its list.
    EXPECT_LT(bar().search_menu->height(), 200);

    // Only spaces count as no query: the list is emptied and hidden, unlike a query without
    // matches, which keeps the pop-up open with "No results".
    type("   ");
    EXPECT_EQ(bar().results->count(), 0);
    EXPECT_FALSE(bar().search_menu->isVisible());
}

// Keys go to the search field, yet move the selection in the list. Row 0 is the "Books" heading
// and rows 1 to 4 are the four matches.
TEST_F(TopBarTest, ArrowsSkipHeadingsStopAtTheEndsAndReturnChooses) {
    type("book 1");  // Book 1, Book 10, Book 11, Book 12
    QListWidget& list = *bar().results;
    // With nothing selected, Up has nowhere to go and leaves the row at -1.
    key(bar().search, Qt::Key_Up);
    EXPECT_EQ(list.currentRow(), -1);
    // Down passes over the heading in row 0 and lands on the first book.
    key(bar().search, Qt::Key_Down);
    EXPECT_EQ(list.currentRow(), 1);
    key(bar().search, Qt::Key_Up);
    EXPECT_EQ(list.currentRow(), 1);
    // From row 1 the six presses reach 2, 3 and 4 and then stay there. The selection does not wrap
    // round to the top.
    for (int i = 0; i < 6; ++i) key(bar().search, Qt::Key_Down);
    EXPECT_EQ(list.currentRow(), 4);
    // Return opens the selected book, here Book 12 in row 4, then clears the field and closes the
    // list, so the next search starts fresh.
    key(bar().search, Qt::Key_Return);
    ASSERT_EQ(hub.managed.size(), 1U);
    EXPECT_EQ(hub.managed[0]->title, "Book 12");
    EXPECT_TRUE(bar().search->text().isEmpty());
    EXPECT_FALSE(bar().search_menu->isVisible());

    type("book");
    key(bar().search, Qt::Key_Escape);
    EXPECT_FALSE(bar().search_menu->isVisible());
}

// While a pop-up is open, Qt gives it the keyboard input. The keys are therefore sent to the
// pop-up, which must pass letters on to the field and still let the arrows move the selection.
TEST_F(TopBarTest, TypingGoesOnInTheFieldWhileTheListShows) {
    type("boo");
    ASSERT_TRUE(bar().search_menu->isVisible());
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // The K is added to "boo", so the text grows and is not replaced.
    QTest::keyClick(popup, Qt::Key_K);
    EXPECT_EQ(bar().search->text(), "book");
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(bar().results->currentRow(), 1);
}

// The hub hands the account on at every library load (every minute): what is being typed stays
// and its list is found again in the new library; another account starts from an empty field.
TEST_F(TopBarTest, ALibraryLoadKeepsTheSearchBeingTyped) {
    const Json account{{"accountId", "a"}};
    bar().set_account(account);
    type("book 1");
    ASSERT_TRUE(bar().search_menu->isVisible());
    // Book 13 also matches "book 1". It can show up only if the search is run again when the
    // account is handed on.
    hub.projects_.push_back(project(QStringLiteral("13"), QStringLiteral("Book 13")));
    bar().set_account(account);
    EXPECT_EQ(bar().search->text(), "book 1");
    EXPECT_TRUE(bar().search_menu->isVisible());
    EXPECT_TRUE(rows(*bar().results).contains("Book 13\nBook · Draft"));

    // A different accountId is what tells a change of account from a plain reload.
    bar().set_account(Json{{"accountId", "b"}});
    EXPECT_TRUE(bar().search->text().isEmpty());
    EXPECT_FALSE(bar().search_menu->isVisible());
}

// The widths test both sides of each limit: from 780 the name stands over the role, from 600 to
// 779 the name stands alone, and below 600 only the arrow is left.
TEST_F(TopBarTest, ProfileTextFollowsTheBarsWidth) {
    hub.settings->set_account(Json{{"accountId", "a"}, {"authorName", "Ann Lee"}});
    const struct {
        int width;
        QString text;
    } cases[] = {{780, "  Ann Lee\nAuthor  ▾"}, {779, "Ann Lee  ▾"}, {600, "Ann Lee  ▾"}, {599, "▾"}};
    for (const auto& c : cases) {
        bar().resize(c.width, 68);
        EXPECT_EQ(bar().profile->text(), c.text) << c.width;
    }
    // The role line gains "Admin" once the account is handed on again. The width of 800 is needed
    // to see it, since narrower bars leave the role out.
    hub.admin = true;
    bar().set_account(bar().account);
    bar().resize(800, 68);
    EXPECT_EQ(bar().profile->text(), "  Ann Lee\nAuthor · Admin  ▾");
}

// The initials come from the first two words in upper case: "Your account" gives YA, and "mary ann
// evans" gives MA, not ME.
TEST_F(TopBarTest, AccountWithoutNameShowsTheInitialsOfYourAccount) {
    bar().set_account(Json{{"accountId", "a"}});
    EXPECT_EQ(bar().name, "Your account");
    EXPECT_EQ(bar().initials, "YA");
    bar().set_account(Json{{"accountId", "a"}, {"authorName", "mary ann evans"}});
    EXPECT_EQ(bar().initials, "MA");
}

// Follows one bar through signed out, loaded, opened and failed states. The callbacks capture
// local variables by reference, so changing summaries or fail changes what the next load returns.
TEST(TopBarNotifications, BellAndMenuFollowTheLoadedSummaries) {
    int loads = 0;
    bool fail = false;
    Json summaries = Json::array();
    std::vector<QString> marked;
    std::vector<Json> opened;
    AuthorHubCallbacks callbacks;
    callbacks.load_notifications = [&] {
        ++loads;
        if (fail) throw std::runtime_error("cache unreadable");
        return summaries;
    };
    callbacks.mark_notification_read = [&](const QString& id) { marked.push_back(id); };
    callbacks.open_notification = [&](const Json& summary) { opened.push_back(summary); };
    FakeHub hub(callbacks);
    AuthorTopBar& bar = *hub.bar;

    // Loads made while the hub was being built are not counted.
    loads = 0;
    bar.set_account(Json{{"accountId", "a"}, {"signedIn", false}});
    // The menu is a child of the bar but owned here. Declared after the hub, it is destroyed first
    // and unhooks itself from the bar; the other way round it would be deleted twice.
    std::unique_ptr<QMenu> menu(bar.notifications_menu());
    // Signed out, neither the account change nor building the menu reads the store.
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(bar.bell->text(), "");
    EXPECT_EQ(bar.bell->accessibleName(), "Notifications, 0 unread");
    EXPECT_EQ(entries(*menu), (QStringList{"Notifications", "---", "You’re all caught up"}));

    // Ids n0 to n2 are unread, which gives the count of 3. Only n0 has a detail and a time, so the
    // others show how an entry looks without them.
    for (int i = 0; i < 7; ++i)
        summaries.push_back({{"id", QString("n%1").arg(i).toStdString()}, {"title", "Comment"}, {"detail", i == 0 ? "Ch. 1" : ""},
                             {"timestamp", i == 0 ? "today" : ""}, {"unread", i < 3}});
    // An empty title falls back to "Notification", checked below on the last entry of the full
    // list.
    summaries[6]["title"] = "";
    bar.set_account(Json{{"accountId", "a"}});
    EXPECT_EQ(bar.bell->text(), "●");
    EXPECT_EQ(bar.bell->accessibleName(), "Notifications, 3 unread");
    menu.reset(bar.notifications_menu());
    const QStringList listed = entries(*menu);
    // Heading and separator, five of the seven entries, then another separator and the entry for
    // the full list.
    ASSERT_EQ(listed.size(), 2 + 5 + 2);
    // "today" is not a date, so it is shown as it stands. With a detail present, the two are
    // joined by a dot.
    EXPECT_EQ(listed[2], "● Comment\nCh. 1 · today");
    EXPECT_EQ(listed[5], "Comment");
    EXPECT_EQ(listed.back(), "View All Notifications");
    // The last entry carries a submenu with all seven, including the two the short list leaves
    // out.
    QMenu* all = menu->actions().back()->menu();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->actions().size(), 7);
    EXPECT_EQ(all->actions().back()->text(), "Notification");

    const int before = loads;
    // Index 2 is the first entry after heading and separator. Choosing it marks n0 as read, hands
    // its summary to the hub and loads the list again.
    menu->actions()[2]->trigger();
    EXPECT_EQ(marked, std::vector<QString>{"n0"});
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_GT(loads, before);
    // A summary that is no longer loaded is ignored.
    bar.open_notification(Json{{"id", "gone"}});
    EXPECT_EQ(marked.size(), 1U);

    // A load that throws must not escape from the bar. The bell loses its dot, and the menu says
    // the list is unavailable instead of claiming that there is nothing new.
    fail = true;
    bar.refresh_notifications();
    EXPECT_EQ(bar.bell->text(), "");
    menu.reset(bar.notifications_menu());
    EXPECT_EQ(entries(*menu), (QStringList{"Notifications", "---", "Notifications unavailable"}));
}

TEST(TopBarNotifications, AnEntryIsTheTitleOverDetailAndLocalTimeAndStaysOnTheScreen) {
    // The 300 letters hold no space, so this word can never fit on a line and has to be cut.
    const QString detail = QStringLiteral("Ada wrote: ") + QString(300, QLatin1Char('w'));
    Json summaries = Json::array({Json{{"id", "n1"}, {"title", "New comment on Chapter Four"}, {"detail", detail.toStdString()},
                                       {"timestamp", "2026-12-17T05:24:42.698250+00:00"}, {"unread", true}}});
    std::vector<QString> marked;
    AuthorHubCallbacks callbacks;
    callbacks.load_notifications = [&] { return summaries; };
    callbacks.mark_notification_read = [&](const QString& id) { marked.push_back(id); };
    FakeHub hub(callbacks);
    AuthorTopBar& bar = *hub.bar;
    bar.set_account(Json{{"accountId", "a"}});
    std::unique_ptr<QMenu> menu(bar.notifications_menu());
    // value() gives null for an index out of range, so a missing entry fails at the assertion and
    // does not crash the test.
    auto* action = qobject_cast<QWidgetAction*>(menu->actions().value(2));
    ASSERT_NE(action, nullptr);
    auto* entry = qobject_cast<QPushButton*>(action->defaultWidget());
    ASSERT_NE(entry, nullptr);

    // The same moment as the timestamp above, whose digits beyond the milliseconds are not carried
    // over.
    const QDateTime moment(QDate(2026, 12, 17), QTime(5, 24, 42, 698), QTimeZone::utc());
    // As the inbox and the final review read times: the author's locale, the computer's time zone.
    const QString time = local_time_text(moment);
    const QString whole = QStringLiteral("● New comment on Chapter Four\n") + detail + QStringLiteral(" · ") + time;
    // The action keeps the uncut text. Only the button that draws the entry wraps and shortens it.
    EXPECT_EQ(action->text(), whole);
    // The detail breaks between words; its word too long for the line ends in "…" before the
    // time, which shows whole, and the tool tip gives it all.
    const QStringList lines = entry->text().split(QLatin1Char('\n'));
    // The title takes one line. "Ada wrote:" fills the second because the long word does not fit
    // behind it, and the shortened word shares the third with the time.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "● New comment on Chapter Four");
    EXPECT_EQ(lines[1], "Ada wrote:");
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("… · ") + time)) << lines[2].toStdString();
    for (const QString& line : lines) EXPECT_LE(entry->fontMetrics().horizontalAdvance(line), 420);
    EXPECT_EQ(entry->toolTip(), whole);

    // Opened at the screen's corner, the menu is moved inside it.
    const QRect screen = entry->screen()->availableGeometry();
    // Four pixels from the bottom right corner there is no room for the menu, so it fits only if
    // it is moved.
    menu->popup(screen.bottomRight() - QPoint(4, 4));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    EXPECT_TRUE(screen.contains(menu->geometry())) << menu->geometry().width() << " wide";

    // Return on the entry and a click both open it.
    menu->setActiveAction(action);
    QTest::keyClick(menu.get(), Qt::Key_Return);
    EXPECT_EQ(marked, std::vector<QString>{"n1"});
    menu.reset(bar.notifications_menu());
    // The stored summary still says unread, so opening the rebuilt entry marks n1 a second time
    // and the count reaches 2.
    qobject_cast<QPushButton*>(qobject_cast<QWidgetAction*>(menu->actions().value(2))->defaultWidget())->click();
    EXPECT_EQ(marked.size(), 2u);
}

// A detail longer than a line wraps between words and is read whole; one too long for three lines ends in "…" with the whole text as the tool tip.
TEST(TopBarNotifications, AnEntrysDetailWrapsBetweenWords) {
    const QString live = QStringLiteral("Night Tide, the second book of the Harbour Lights series, is now live in Evrelle Read.");
    // Eight copies are far more than three lines of detail can hold, while a single copy fits.
    const QString endless = (live + QLatin1Char(' ')).repeated(8).trimmed();
    Json summaries = Json::array();
    for (const QString& detail : {live, endless})
        summaries.push_back({{"id", "n"}, {"title", "Book live"}, {"detail", detail.toStdString()},
                             {"timestamp", "2026-12-17T05:24:42+00:00"}});
    AuthorHubCallbacks callbacks;
    callbacks.load_notifications = [&] { return summaries; };
    FakeHub hub(callbacks);
    hub.bar->set_account(Json{{"accountId", "a"}});
    std::unique_ptr<QMenu> menu(hub.bar->notifications_menu());
    // Gives null when the index is out of range or the entry is not drawn by a push button, so
    // callers assert before use.
    auto entry_at = [&](int index) {
        auto* action = qobject_cast<QWidgetAction*>(menu->actions().value(index));
        return action ? qobject_cast<QPushButton*>(action->defaultWidget()) : nullptr;
    };
    QPushButton* entry = entry_at(2);
    ASSERT_NE(entry, nullptr);
    const QStringList lines = entry->text().split(QLatin1Char('\n'));
    // One line for the title and at least two for the detail, which proves that it wrapped.
    ASSERT_GE(lines.size(), 3) << entry->text().toStdString();
    EXPECT_FALSE(entry->text().contains(QChar(0x2026))) << entry->text().toStdString();
    // Turning the line breaks back into spaces must restore the sentence exactly. A break inside a
    // word would leave a stray space there. The summary has no unread key, so no dot comes before
    // the title.
    EXPECT_TRUE(QString(entry->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')).startsWith("Book live " + live));
    for (const QString& line : lines) EXPECT_LE(entry->fontMetrics().horizontalAdvance(line), 420);
    // Nothing was cut, so there is no tool tip to repeat the text.
    EXPECT_TRUE(entry->toolTip().isEmpty());
    QPushButton* cut = entry_at(3);
    ASSERT_NE(cut, nullptr);
    // Three breaks make four lines: the title and the three that a detail may take.
    EXPECT_EQ(cut->text().count(QLatin1Char('\n')), 3);
    EXPECT_TRUE(cut->text().contains(QChar(0x2026)));
    EXPECT_TRUE(cut->toolTip().contains(endless));
}

// A tick reads the local summaries even while the window is hidden, but asks for a sync only when
// the bar is visible and the account is signed in.
TEST(TopBarNotifications, TheTickAsksForAPassOnlyWhileTheBarShowsAndSomeoneIsSignedIn) {
    int loads = 0;
    int syncs = 0;
    AuthorHubCallbacks callbacks;
    callbacks.load_notifications = [&] {
        ++loads;
        return Json::array();
    };
    callbacks.sync_notifications = [&] { ++syncs; };
    FakeHub hub(callbacks);
    AuthorTopBar& bar = *hub.bar;
    EXPECT_EQ(bar.notification_timer->interval(), 60000);
    bar.set_account(Json{{"accountId", "a"}});
    // Hiding the window hides the bar with it. The next tick still loads once and leaves syncs at
    // 0.
    bar.window()->hide();
    loads = 0;
    bar.notification_tick();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(syncs, 0);
    bar.window()->show();
    bar.notification_tick();
    EXPECT_EQ(syncs, 1);
    // The window is visible now, so being signed out is the one thing that holds back both the
    // tick and a direct request.
    bar.set_account(Json{{"accountId", "a"}, {"signedIn", false}});
    bar.notification_tick();
    bar.request_sync();
    EXPECT_EQ(syncs, 1);
}

// The bell opened before a sync brought the news: the open menu shows it once it is loaded, and
// the hub handing on the same account at its next library load leaves the menu open.
TEST(TopBarNotifications, AMenuOpenedBeforeTheNewsLoadsShowsItThen) {
    Json summaries = Json::array();
    AuthorHubCallbacks callbacks;
    callbacks.load_notifications = [&] { return summaries; };
    FakeHub hub(callbacks);
    AuthorTopBar& bar = *hub.bar;
    const Json account{{"accountId", "a"}};
    bar.set_account(account);
    hub.window.show();
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return bar.isVisible(); }));

    QStringList before;
    QStringList after;
    bool stayed = false;
    // Runs on the menu while it is open. The entries are read before and after the news arrives,
    // from the same QMenu, so the bar must change that menu in place.
    const evrelle::testing::MenuAnswers answer([&](QMenu& menu) {
        before = entries(menu);
        summaries.push_back({{"id", "n1"}, {"title", "A reader commented"}, {"detail", "Harbour"}, {"unread", true}});
        bar.refresh_notifications();
        bar.set_account(account);
        stayed = menu.isVisible();
        after = entries(menu);
        // Another account's bell has nothing to show here.
        bar.set_account(Json{{"accountId", "b"}});
    });
    // The results are checked straight after this call, so the answer has to run inside it.
    // Nothing in the answer closes the menu by hand; the switch to account b is its last step.
    bar.show_notifications();
    EXPECT_EQ(before, (QStringList{"Notifications", "---", "You’re all caught up"}));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(after, (QStringList{"Notifications", "---", "● A reader commented\nHarbour", "---", "View All Notifications"}));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// A screen reader finds each loaded notification under the bell, named by its text; pressing one
// opens it and the bell's dot goes, though the store learns it was read only later.
TEST(TopBarNotifications, TheBellLeadsAssistiveTechnologyToEachNotification) {
    std::vector<QString> marked;
    std::vector<Json> opened;
    AuthorHubCallbacks callbacks;
    callbacks.load_notifications = [] {
        return Json::array({Json{{"id", "n1"}, {"title", "A reader commented"}, {"detail", "Harbour"}, {"unread", true}},
                            Json{{"id", "n2"}, {"title", "Announcement"}, {"unread", false}}});
    };
    callbacks.mark_notification_read = [&](const QString& id) { marked.push_back(id); };
    callbacks.open_notification = [&](const Json& summary) { opened.push_back(summary); };
    FakeHub hub(callbacks);
    AuthorTopBar& bar = *hub.bar;
    // Qt owns the interface, so the test does not delete it. It is fetched once and asked again
    // after each change, so its children must follow the loaded summaries.
    QAccessibleInterface* bell = QAccessible::queryAccessibleInterface(bar.bell);
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(bell->childCount(), 0) << "signed out";

    bar.set_account(Json{{"accountId", "a"}});
    EXPECT_EQ(bell->text(QAccessible::Name), "Notifications, 1 unread");
    ASSERT_EQ(bell->childCount(), 2);
    QAccessibleInterface* first = bell->child(0);
    // The line break of the menu entry becomes a comma here, since the name is meant to be spoken.
    EXPECT_EQ(first->text(QAccessible::Name), "● A reader commented, Harbour");
    EXPECT_EQ(bell->child(1)->text(QAccessible::Name), "Announcement");
    EXPECT_EQ(first->role(), QAccessible::MenuItem);
    EXPECT_EQ(first->parent()->object(), bar.bell);
    EXPECT_EQ(bell->indexOfChild(bell->child(1)), 1);
    ASSERT_NE(first->actionInterface(), nullptr);
    EXPECT_EQ(first->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

    // The press only queues the opening. Doing it at once would keep the assistive technology
    // waiting inside its call, so the test checks that nothing has opened yet and then waits.
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(opened.empty()) << "opened inside the press";
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return !opened.empty(); }));
    EXPECT_EQ(json_text(opened.front(), "id"), "n1");
    EXPECT_EQ(marked, std::vector<QString>{"n1"});
    // The loader goes on returning n1 as unread, so the missing dot shows that the bar itself
    // remembers what was opened.
    EXPECT_EQ(bar.bell->text(), "");
    EXPECT_EQ(bell->text(QAccessible::Name), "Notifications, 0 unread");
    // A read notification stays in the list and loses only its dot.
    ASSERT_EQ(bell->childCount(), 2);
    EXPECT_EQ(bell->child(0)->text(QAccessible::Name), "A reader commented, Harbour");
}

// Pressed through assistive technology, the bell and the profile button answer the press and then
// open their menus under themselves.
TEST(TopBarMenus, APressThroughAssistiveTechnologyIsAnsweredThenOpensTheMenu) {
    FakeHub hub;
    hub.window.show();
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return hub.bar->isVisible(); }));
    for (QToolButton* button : {hub.bar->bell, hub.bar->profile}) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        // A default QRect is not valid, so it also serves as the sign that the menu has not opened
        // yet.
        QRect opened_at;
        const evrelle::testing::MenuAnswers answer([&](QMenu& menu) {
            opened_at = menu.geometry();
            menu.close();
        });
        QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_FALSE(opened_at.isValid()) << "the menu ran inside the press";
        // Waits for the pop-up to be gone as well, so that the next button does not meet an open
        // menu.
        ASSERT_TRUE(evrelle::testing::wait_until([&] { return opened_at.isValid() && !QApplication::activePopupWidget(); }));
        // The top of the menu may be at most 8 pixels away from the button's lower edge.
        EXPECT_LE(qAbs(opened_at.top() - button->mapToGlobal(QPoint(0, button->height())).y()), 8);
    }
}

TEST(TopBarProfileMenu, OffersSignOutOnlyWithItsCallbackAndRoutesEntries) {
    FakeHub without;
    std::unique_ptr<QMenu> menu(without.bar->profile_menu());
    // These positions are the indexes used below: 2 is Author Profile, 3 Account, 4 Settings and 6
    // Back to Rudiz.
    EXPECT_EQ(entries(*menu), (QStringList{"Your account\nAuthor", "---", "Author Profile", "Account", "Settings", "---",
                                           "Back to Rudiz"}));
    // The name over the role, on two lines a menu's own entries cannot draw; no choice to make.
    auto* identity = qobject_cast<QWidgetAction*>(menu->actions().value(0));
    ASSERT_NE(identity, nullptr);
    // The identity entry is disabled, so it informs without being something to choose.
    EXPECT_FALSE(identity->isEnabled());
    auto* label = qobject_cast<QLabel*>(identity->defaultWidget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "Your account\nAuthor");
    EXPECT_EQ(label->accessibleName(), "Your account, Author");
    menu->actions()[3]->trigger();
    menu->actions()[4]->trigger();
    menu->actions()[6]->trigger();
    EXPECT_EQ(without.shown_pages, (std::vector<int>{PAGE_ACCOUNT, PAGE_SETTINGS}));
    EXPECT_EQ(without.exits, 1);

    int signed_out = 0;
    AuthorHubCallbacks callbacks;
    callbacks.sign_out = [&] { ++signed_out; };
    FakeHub with(callbacks);
    // Drops the first bar's menu before the next is built, because reset(new) alone would delete
    // the old one only after the new one exists.
    menu.reset();
    menu.reset(with.bar->profile_menu());
    ASSERT_EQ(menu->actions().back()->text(), "Sign Out");
    menu->actions().back()->trigger();
    EXPECT_EQ(signed_out, 1);
    // Without Publish's profile editor, "Author Profile" shows the Account page for a signed-in
    // account and the account dialog without one.
    with.settings->set_account(SIGNED_IN);
    menu.reset(with.bar->profile_menu());
    menu->actions()[2]->trigger();
    // This hub has shown no other page, so the single entry comes from Author Profile alone.
    EXPECT_EQ(with.shown_pages, std::vector<int>{PAGE_ACCOUNT});
    menu.reset();  // the bar's child: gone before the bar
}

}  // namespace
}  // namespace evrelle::author_hub
