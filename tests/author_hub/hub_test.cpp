// The hub with a fake host: navigation and its refusals, the library load with interim and final
// results, failures, the administrator role on a clock the test advances, the profile sync and the
// sidebar's width rule.
#include "author_hub/hub/author_hub.h"

#include "author_hub/fake_host.h"
#include "author_hub/hub/hub_style.h"
#include "author_hub/hub/nav_button.h"
#include "common/error.h"
#include "support/service/data_folder.h"
#include "support/test_support.h"
#include "theme/dashboard_artwork.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <deque>

namespace evrelle::author_hub {
namespace {

using fakes::FakeClock;
using fakes::PageLog;
using fakes::ScriptedLoad;
using fakes::library_of;

// The id serves as the title too. With neither option the record is local; a remote id makes it a
// cloud publication and `cloud_beta` a beta read from the service. Failed loads keep the first
// sort and drop the other two.
ProjectPtr record(const QString& id, const QString& remote = {}, bool cloud_beta = false) {
    ProjectPtr made = make_project(id, id);
    made->remote_id = remote;
    if (cloud_beta) {
        made->kind = AuthorProjectKind::BETA;
        made->extra["cloud_beta"] = true;
    }
    return made;
}

QStringList ids(const Projects& projects) {
    QStringList out;
    for (const ProjectPtr& project : projects) out << project->project_id;
    return out;
}

// `administrative` is a real boolean here, since the text "true" does not grant the role.
Json admin_account(const char* id = "a1") { return Json{{"accountId", id}, {"signedIn", true}, {"administrative", true}}; }

// The fixture takes the place of host, loader and clock. A test sets `callbacks` and `pages`,
// calls make(), feeds results into the newest scripted load and calls poll_load() by hand, so
// nothing arrives until the test asks for it. What the hub then renders is read from the hub
// itself or from the page logs. `hub` is declared last and is therefore destroyed first, while the
// loads, the clock and the logs it uses still exist.
class HubTest : public ::testing::Test {
protected:
    HubTest() {
        pages.dashboard = [this](AuthorHub&) { return fakes::logged_page(dashboard); };
        pages.admin = [this](AuthorHub&, std::function<bool()> granted) {
            // Keeps the function the hub hands to its Admin page, so a test can ask about the role
            // just as that page would.
            role_granted = std::move(granted);
            return fakes::logged_page(admin);
        };
    }

    // Every load the hub starts takes the next scripted one.
    void scripted_loads() {
        callbacks.load_projects = [this]() -> ProjectsLoad {
            // Each load is held by pointer, so a reference to an older one stays valid when a
            // refresh adds another and the vector grows. `loads.back()` is the newest.
            loads.push_back(std::make_unique<ScriptedLoad>());
            // `initial` is read when the load starts, so a test that wants records shown before
            // any result sets it before make().
            loads.back()->pending.initial_projects = initial;
            return loads.back()->pending;
        };
    }

    // Builds a new hub in place of any earlier one. Tests that loop over cases call it once per
    // case, while the clock, the logs and the list of loads carry over.
    AuthorHub& make() {
        hub = std::make_unique<AuthorHub>(callbacks, pages, nullptr, clock.factory());
        return *hub;
    }

    bool admin_visible() const { return hub->nav_buttons()[AuthorHub::PAGE_ADMIN]->isVisibleTo(hub.get()); }
    int current() const { return hub->stack()->currentIndex(); }
    // Returns every checked entry and not just the first, so a comparison also fails when no entry
    // or more than one is marked.
    std::vector<int> checked() const {
        std::vector<int> out;
        for (int index = 0; index < AuthorHub::PAGE_COUNT; ++index)
            if (hub->nav_buttons()[index]->isChecked()) out.push_back(index);
        return out;
    }

    // Rendering reads the account's preferences: never the developer's own.
    evrelle::testing::ScopedDataFolder data_folder;
    FakeClock clock;
    AuthorHubCallbacks callbacks;
    AuthorHubPages pages;
    // The logs outlive a single hub and their counts add up, so tests compare with a count saved
    // beforehand and not with a fixed number.
    std::shared_ptr<PageLog> dashboard = std::make_shared<PageLog>();
    std::shared_ptr<PageLog> admin = std::make_shared<PageLog>();
    std::function<bool()> role_granted;
    std::vector<std::unique_ptr<ScriptedLoad>> loads;
    Projects initial;
    std::unique_ptr<AuthorHub> hub;
};

TEST_F(HubTest, EmptyTableBuildsEveryPageWithItsControlsDisabled) {
    // No callback is set, so there is nothing to load and the hub has to call itself ready at
    // once.
    AuthorHub& shown = make();
    EXPECT_EQ(shown.stack()->count(), AuthorHub::PAGE_COUNT);
    EXPECT_EQ(shown.library_state(), "ready");
    EXPECT_EQ(shown.beta_state(), "ready");
    EXPECT_EQ(shown.account(), Json::object());
    EXPECT_FALSE(admin_visible());
    for (SimpleToolPage* launcher : {shown.format_page(), shown.publish_page(), shown.query_page()})
        EXPECT_FALSE(launcher->launch_button->isEnabled());
    // Without a host the entries show their launcher pages instead of running anything.
    shown.show_page(AuthorHub::PAGE_FORMAT);
    EXPECT_EQ(current(), AuthorHub::PAGE_FORMAT);
    shown.feedback_button()->click();
    EXPECT_EQ(current(), AuthorHub::PAGE_BETAS);
    EXPECT_EQ(checked(), std::vector<int>{AuthorHub::PAGE_BETAS});
    // The feedback button leads to the Betas page, and the mark belongs to that page's entry,
    // never to the button that was clicked.
    EXPECT_FALSE(shown.feedback_button()->isChecked());
    // A pending load the window never gave: the text pages read.
    EXPECT_EQ(shown.cloud_state_text(), "");
}

// F1 in the hub that no control answers opens the article of the page shown.
TEST_F(HubTest, TheHubNamesTheHelpArticleOfThePageShown) {
    AuthorHub& shown = make();
    // Home and Settings share one article, so a page may name an article that is not its own.
    const std::pair<int, const char*> cases[] = {{AuthorHub::PAGE_HOME, "author_dashboard"},
                                                 {AuthorHub::PAGE_BETAS, "beta_reading"},
                                                 {AuthorHub::PAGE_FORMAT, "format_window"},
                                                 {AuthorHub::PAGE_PUBLISH, "publish_workflow"},
                                                 {AuthorHub::PAGE_SETTINGS, "author_dashboard"},
                                                 {AuthorHub::PAGE_INSIGHTS, "insights_guide"}};
    for (const auto& [page, article] : cases) {
        shown.show_page(page);
        EXPECT_EQ(shown.property("help_context").toString(), QLatin1String(article)) << page;
    }
}

TEST_F(HubTest, SidebarEntriesArePressedByAssistiveTechnologyAndWalkedByKeyboard) {
    AuthorHub& shown = make();
    const auto& nav = shown.nav_buttons();
    // Pressing through assistive technology navigates, and exactly one entry reads as checked;
    // a tool that offers only Toggle gets the same navigation.
    for (const auto& [page, action] : std::vector<std::pair<int, QString>>{
             {AuthorHub::PAGE_BOOKS, QAccessibleActionInterface::pressAction()},
             {AuthorHub::PAGE_SETTINGS, QAccessibleActionInterface::toggleAction()},
             {AuthorHub::PAGE_SETTINGS, QAccessibleActionInterface::toggleAction()}}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(nav[std::size_t(page)]);
        ASSERT_TRUE(face && face->actionInterface());
        EXPECT_EQ(face->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
        // The press returns at once; the page follows on the event loop's next turn.
        const int before = current();
        face->actionInterface()->doAction(action);
        EXPECT_EQ(current(), before);
        EXPECT_TRUE(evrelle::testing::wait_until([&] { return current() == page; }));
        EXPECT_EQ(checked(), std::vector<int>{page});
        EXPECT_TRUE(face->state().checked);
        EXPECT_TRUE(face->state().checkable);
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(nav[AuthorHub::PAGE_BOOKS])->text(QAccessible::Name), "My Books");
    {
        // While a modal question is up, a press changes nothing under it.
        QDialog question;
        question.setModal(true);
        question.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &question);
        QAccessibleInterface* books = QAccessible::queryAccessibleInterface(nav[AuthorHub::PAGE_BOOKS]);
        EXPECT_FALSE(books->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // The action is run although it is no longer offered, since a tool may still hold an
        // interface it asked for earlier.
        books->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // A press acts on the event loop's next turn. Without this turn the check below would pass
        // merely because nothing had been delivered yet.
        QCoreApplication::processEvents();
        EXPECT_EQ(current(), AuthorHub::PAGE_SETTINGS);
    }
    QAccessibleInterface* feedback = QAccessible::queryAccessibleInterface(shown.feedback_button());
    EXPECT_TRUE(feedback->state().checkable);

    // Arrow keys move between the visible entries and Enter opens the focused one.
    shown.show();
    // A widget has focus only inside the active window, so the key events and hasFocus() checks
    // need the hub to be active first.
    QApplication::setActiveWindow(&shown);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    nav[AuthorHub::PAGE_HOME]->setFocus();
    QTest::keyClick(nav[AuthorHub::PAGE_HOME], Qt::Key_Down);
    EXPECT_TRUE(nav[AuthorHub::PAGE_BOOKS]->hasFocus());
    QTest::keyClick(nav[AuthorHub::PAGE_BOOKS], Qt::Key_Return);
    EXPECT_EQ(current(), AuthorHub::PAGE_BOOKS);
    EXPECT_EQ(checked(), std::vector<int>{AuthorHub::PAGE_BOOKS});
    nav[AuthorHub::PAGE_INSIGHTS]->setFocus();
    QTest::keyClick(nav[AuthorHub::PAGE_INSIGHTS], Qt::Key_Right);  // the hidden Admin entry is passed over
    EXPECT_TRUE(shown.feedback_button()->hasFocus());
    // The way back also passes over the hidden Admin entry, from the feedback button to Insights.
    QTest::keyClick(shown.feedback_button(), Qt::Key_Up);
    EXPECT_TRUE(nav[AuthorHub::PAGE_INSIGHTS]->hasFocus());
}

TEST_F(HubTest, PlainListTakesTheHostSummaryAndItsFailureGivesNone) {
    struct Case {
        const char* name;
        std::function<Json()> summary;
        Json expected;
    };
    const Json someone{{"accountId", "a1"}, {"signedIn", true}};
    // A summary that throws and one that is not an object both end as an empty account. The
    // records must show all the same, and the library must not count as failed.
    const std::vector<Case> cases = {
        {"summary", [&] { return someone; }, someone},
        {"raises", []() -> Json { throw Error(QStringLiteral("offline")); }, Json::object()},
        {"not an object", [] { return Json::array(); }, Json::object()},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        // This callback returns a plain list and not a pending load, so no account comes with it
        // and the hub has to ask `account_summary`.
        callbacks.load_projects = []() -> ProjectsLoad { return Projects{record(QStringLiteral("local"))}; };
        callbacks.account_summary = one.summary;
        make();
        EXPECT_EQ(hub->account(), one.expected);
        EXPECT_EQ(ids(hub->projects()), QStringList{"local"});
        EXPECT_EQ(hub->library_state(), "ready");
        EXPECT_EQ(dashboard->last_account, one.expected);
    }
}

TEST_F(HubTest, AReloadShowsTheNewLibraryInPlaceAndLeavesOpenedPagesAlone) {
    initial = {record(QStringLiteral("local"))};
    scripted_loads();
    AuthorHub& shown = make();
    // The first load ends here, so the refusals that follow come from the opened page and then
    // from the reload, not from the load that make() started.
    loads.back()->finish(library_of({record(QStringLiteral("b1"), {}, true)}, Json::object(), QStringLiteral("ready")));
    shown.poll_load();
    shown.show();
    QPointer<QWidget> opened = new QWidget;
    shown.show_transient(TransientSlot::BETA, opened);

    // Reloading waits while a page of one object shows, and while a load runs.
    EXPECT_FALSE(shown.reload_library()) << "a beta dashboard shows";
    shown.show_page(AuthorHub::PAGE_HOME);
    // Counted after the postponed reload has started, so the comparisons below see only what the
    // interim and final results cause.
    const int refreshes = dashboard->refreshes;
    // The reload it could not make then starts as soon as a library page shows.
    ASSERT_TRUE(shown.load_pending());
    EXPECT_FALSE(shown.reload_library()) << "one load at a time";
    // Its interim results are not shown: the page keeps its records until the final one.
    ScriptedLoad& load = *loads.back();
    load.interim(library_of({}, Json::object(), QStringLiteral("ready"), QStringLiteral("loading")));
    shown.poll_load();
    EXPECT_EQ(dashboard->refreshes, refreshes);
    // The same id with a new comment count: the page must receive the new record even though the
    // list of ids has not changed.
    ProjectPtr commented = record(QStringLiteral("b1"), {}, true);
    commented->extra["comments"] = 2;
    load.finish(library_of({commented}, Json::object(), QStringLiteral("ready")));
    shown.poll_load();
    EXPECT_EQ(dashboard->refreshes, refreshes + 1);
    ASSERT_EQ(dashboard->last_projects.size(), 1u);
    EXPECT_EQ(dashboard->last_projects[0]->extra["comments"], 2);
    EXPECT_EQ(shown.transient_page(TransientSlot::BETA), opened.data()) << "the opened page stays";
    EXPECT_EQ(current(), AuthorHub::PAGE_HOME);
}

TEST_F(HubTest, InterimResultsArriveInOrderBeforeTheFinalOne) {
    initial = {record(QStringLiteral("local"))};
    scripted_loads();
    std::vector<QStringList> seen;
    // The Books page serves as a recorder here: each render adds the ids it was given, which shows
    // both how many renders there were and their order.
    pages.books = [&seen](AuthorHub&) {
        HubPage page{new QWidget};
        page.refresh_content = [&seen](const Projects& projects, const Json&) { seen.push_back(ids(projects)); };
        return page;
    };
    AuthorHub& shown = make();
    EXPECT_EQ(shown.library_state(), "loading");
    // The initial records are on show before any result has been polled.
    EXPECT_EQ(ids(shown.projects()), QStringList{"local"});
    EXPECT_FALSE(shown.library_status().widget->isVisibleTo(&shown));  // nothing to say while loading
    EXPECT_EQ(shown.cloud_state_text(), "Loading cloud publications…");

    ScriptedLoad& load = *loads.back();
    // Two interim results are queued before a single poll. That one poll must render both, one
    // after the other, and not just the newest.
    load.interim(library_of({record(QStringLiteral("local")), record(QStringLiteral("c1"), QStringLiteral("r1"))},
                            admin_account(), QStringLiteral("ready"), QStringLiteral("loading")));
    load.interim(library_of({record(QStringLiteral("c1"), QStringLiteral("r1"))}, admin_account(), QStringLiteral("ready"),
                            QStringLiteral("loading")));
    // Drops the renders made while the hub was being built, so `seen` holds only those of the next
    // poll.
    seen.clear();
    shown.poll_load();
    EXPECT_EQ(seen, (std::vector<QStringList>{{"local", "c1"}, {"c1"}}));
    // Betas have a state of their own: they are still loading here although the library itself
    // came back as ready.
    EXPECT_EQ(shown.beta_state(), "loading");
    EXPECT_TRUE(shown.load_pending());

    // Text from the service is shown as it is, never as markup.
    load.finish(library_of({record(QStringLiteral("c1"), QStringLiteral("r1")), record(QStringLiteral("b1"), {}, true)},
                           admin_account(), QStringLiteral("ready"), QStringLiteral("partial"),
                           QStringLiteral("<b>Some</b> publications have limited details")));
    shown.poll_load();
    EXPECT_FALSE(shown.load_pending());
    EXPECT_EQ(seen.back(), (QStringList{"c1", "b1"}));
    EXPECT_EQ(shown.library_state(), "ready");
    EXPECT_EQ(shown.beta_state(), "partial");
    auto* notice = qobject_cast<QLabel*>(shown.library_status().widget);
    ASSERT_NE(notice, nullptr);
    // The notice contains a tag. With automatic text detection the label could show it as bold,
    // and the expected text would look different on screen.
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    EXPECT_EQ(notice->text(), "<b>Some</b> publications have limited details");
    EXPECT_TRUE(notice->isVisibleTo(&shown));
}

TEST_F(HubTest, RefreshDropsTheOldLoadAndItsQueuedResults) {
    scripted_loads();
    AuthorHub& shown = make();
    // This reference stays in use after refresh() has added a second load.
    ScriptedLoad& old = *loads.back();
    old.interim(library_of({record(QStringLiteral("stale"))}, Json::object()));
    shown.refresh();
    ASSERT_EQ(loads.size(), 2u);
    // The dropped load ends with an administrator's account, so reading it by mistake would bring
    // back the stale record and also show the Admin entry.
    old.finish(library_of({record(QStringLiteral("stale"))}, admin_account()));
    shown.poll_load();
    EXPECT_TRUE(ids(shown.projects()).isEmpty());
    EXPECT_EQ(shown.library_state(), "loading");
    EXPECT_FALSE(admin_visible());

    loads.back()->finish(library_of({record(QStringLiteral("fresh"))}, Json::object()));
    shown.poll_load();
    EXPECT_EQ(ids(shown.projects()), QStringList{"fresh"});
    EXPECT_EQ(shown.library_state(), "ready");
}

TEST_F(HubTest, APageThatReloadsWhileResultsArriveLeavesTheRestOfTheOldQueueUnread) {
    scripted_loads();
    AuthorHub* reloading = nullptr;
    int renders = 0;
    pages.books = [&](AuthorHub& hub) {
        reloading = &hub;
        HubPage page{new QWidget};
        page.refresh_content = [&](const Projects& projects, const Json&) {
            ++renders;
            // Calls refresh() from inside poll_load(). The condition limits it to the one list,
            // because the render for the new load has no records and must not start another.
            if (ids(projects) == QStringList{"first"}) reloading->refresh();
        };
        return page;
    };
    AuthorHub& shown = make();
    ScriptedLoad& old = *loads.back();
    // Both results wait in the old queue. The first one makes the page reload, after which the hub
    // must stop reading that queue, so "second" is never taken.
    old.interim(library_of({record(QStringLiteral("first"))}, Json::object(), QStringLiteral("ready"), QStringLiteral("loading")));
    old.interim(library_of({record(QStringLiteral("second"))}, Json::object(), QStringLiteral("ready"), QStringLiteral("loading")));
    shown.poll_load();
    EXPECT_EQ(loads.size(), 2u);
    // The hub now waits for the second load, which has not answered. The empty record list comes
    // from its empty `initial`.
    EXPECT_TRUE(shown.load_pending());
    EXPECT_EQ(shown.library_state(), "loading");
    EXPECT_TRUE(ids(shown.projects()).isEmpty());  // "second" never arrived
}

TEST_F(HubTest, FailedLoadKeepsOnlyLocalRecordsAndNeverGrantsTheRole) {
    // One record of each sort: local, publication and cloud beta. Only "local" may remain after
    // either failure.
    const Projects mixed = {record(QStringLiteral("local")), record(QStringLiteral("pub"), QStringLiteral("r1")),
                            record(QStringLiteral("beta"), {}, true)};
    // A load can fail in two ways: the callback throws before there is a pending result, or the
    // pending result itself fails. Both must end in the same state.
    for (const bool raises : {true, false}) {
        SCOPED_TRACE(raises ? "load_projects raises" : "the pending result fails");
        loads.clear();
        int calls = 0;
        if (raises) {
            callbacks.load_projects = [&]() -> ProjectsLoad {
                // `calls` is 0 while the hub is built, so the records are returned. The refresh
                // finds 1 and throws.
                if (calls++ > 0) throw Error(QStringLiteral("no worker"));
                return mixed;
            };
            callbacks.account_summary = [] { return admin_account(); };
        } else {
            initial = mixed;
            scripted_loads();
        }
        make();
        if (raises) {
            EXPECT_TRUE(admin_visible());  // the plain list's summary granted it
            hub->refresh();
        } else {
            // A failing load brings no account, so an administrator is put in by hand. The role
            // must not be taken from the account the hub happens to hold.
            hub->page(AuthorHub::PAGE_SETTINGS).set_account(admin_account());
            loads.back()->fail();
            hub->poll_load();
        }
        EXPECT_EQ(ids(hub->projects()), QStringList{"local"});
        EXPECT_EQ(hub->library_state(), "error");
        // Betas read as "partial" and not "error" after a failed load.
        EXPECT_EQ(hub->beta_state(), "partial");
        EXPECT_EQ(hub->library_status().main_message(), AuthorHub::FAILURE_NOTICE);
        EXPECT_EQ(hub->cloud_state_text(), "Cloud publications are unavailable. Refresh to retry.");
        EXPECT_FALSE(admin_visible());
        EXPECT_FALSE(hub->admin_authorized());
    }
}

TEST_F(HubTest, RoleComesOnlyFromAnAdministrativeLoadAndLastsFiveMinutes) {
    struct Case {
        const char* name;
        Json account;
        const char* state;
        bool granted;
    };
    // The first three cases have the same account and differ only in the library state: "ready"
    // and "auth" grant the role, "error" does not. The last two have a good state but no boolean
    // true.
    const std::vector<Case> cases = {
        {"administrator", admin_account(), "ready", true},
        {"administrator, unverified", admin_account(), "auth", true},
        {"failed load", admin_account(), "error", false},
        {"text instead of true", Json{{"accountId", "a1"}, {"administrative", "true"}}, "ready", false},
        {"author", Json{{"accountId", "a1"}, {"administrative", false}}, "ready", false},
    };
    scripted_loads();
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        make();
        loads.back()->finish(library_of({}, one.account, QString::fromLatin1(one.state)));
        hub->poll_load();
        EXPECT_EQ(admin_visible(), one.granted);
        EXPECT_EQ(role_granted(), one.granted);
        // A refused visit leaves the hub on Home, where each new hub starts.
        hub->show_page(AuthorHub::PAGE_ADMIN);
        EXPECT_EQ(current(), one.granted ? AuthorHub::PAGE_ADMIN : AuthorHub::PAGE_HOME);
    }

    // Granted at 0 and again at 200000: it lasts until 300000 ms after the second.
    make();
    loads.back()->finish(library_of({}, admin_account()));
    hub->poll_load();
    // The first grant alone would end at 300000. The second, made at 200000, moves the end to
    // 500000.
    clock.advance(200000);
    hub->refresh();
    loads.back()->finish(library_of({}, admin_account()));
    hub->poll_load();
    hub->show_page(AuthorHub::PAGE_ADMIN);
    // F1 there opens the article on the workspace, which names the Admin page; the account article
    // is about the author's own sign-in.
    EXPECT_EQ(hub->property("help_context").toString(), "author_dashboard");
    // Earlier loads may have cleared the Admin page already, so only a rise in the count shows
    // that the expiry cleared it.
    const int clears = admin->clears;
    // The clock stands at 499999 after this, one millisecond before the end, and the role still
    // holds. The single step after it reaches 500000.
    clock.advance(299999);
    EXPECT_TRUE(admin_visible());
    EXPECT_EQ(current(), AuthorHub::PAGE_ADMIN);
    clock.advance(1);
    EXPECT_FALSE(admin_visible());
    EXPECT_FALSE(role_granted());
    // The role ran out while its page was open, so the hub has to leave that page as well as hide
    // the entry.
    EXPECT_EQ(current(), AuthorHub::PAGE_HOME);
    EXPECT_EQ(checked(), std::vector<int>{AuthorHub::PAGE_HOME});
    EXPECT_GT(admin->clears, clears);

    // A reload withdraws it at once.
    hub->refresh();
    loads.back()->finish(library_of({}, admin_account()));
    hub->poll_load();
    ASSERT_TRUE(admin_visible());
    // The new load has not answered when the entry is checked, so the role is gone from the start
    // of a reload and not from its result.
    hub->refresh();
    EXPECT_FALSE(admin_visible());
}

TEST_F(HubTest, RefusedNavigationChangesOnlyTheCheckedButton) {
    bool beta_access = false;
    // Captured by reference, so the test can give access later without building another hub.
    callbacks.ensure_beta_access = [&] { return beta_access; };
    AuthorHub& shown = make();
    shown.show_page(AuthorHub::PAGE_BOOKS);
    // Clicking a checkable button can mark it before the hub has decided. The mark has to return
    // to the entry of the page still shown.
    shown.nav_buttons()[AuthorHub::PAGE_BETAS]->click();
    EXPECT_EQ(current(), AuthorHub::PAGE_BOOKS);
    EXPECT_EQ(checked(), std::vector<int>{AuthorHub::PAGE_BOOKS});
    shown.nav_buttons()[AuthorHub::PAGE_ADMIN]->click();
    EXPECT_EQ(current(), AuthorHub::PAGE_BOOKS);
    EXPECT_EQ(checked(), std::vector<int>{AuthorHub::PAGE_BOOKS});

    // A workflow that will not let go keeps its page, and the Publish entry stays marked.
    std::vector<int> asked;
    bool let_go = false;
    // The hook is told which page is wanted and answers whether the workflow may be left. While it
    // is set, Publish is the marked entry even though Books is the page shown.
    shown.set_workflow_leave([&](int index) {
        asked.push_back(index);
        return let_go;
    });
    shown.show_page(AuthorHub::PAGE_INSIGHTS);
    EXPECT_EQ(current(), AuthorHub::PAGE_BOOKS);
    EXPECT_EQ(checked(), std::vector<int>{AuthorHub::PAGE_PUBLISH});
    shown.show_page(AuthorHub::PAGE_BETAS);  // no access: the workflow's entry stays marked
    EXPECT_EQ(checked(), std::vector<int>{AuthorHub::PAGE_PUBLISH});
    let_go = true;
    beta_access = true;
    shown.show_page(AuthorHub::PAGE_BETAS);
    EXPECT_EQ(current(), AuthorHub::PAGE_BETAS);
    // Insights was asked about and refused. The first try at Betas failed on access before the
    // hook was reached, so it left no entry. The second try was asked about and agreed to.
    EXPECT_EQ(asked, (std::vector<int>{AuthorHub::PAGE_INSIGHTS, AuthorHub::PAGE_BETAS}));
    shown.show_page(AuthorHub::PAGE_HOME);
    EXPECT_EQ(asked.size(), 2u);  // the hook was cleared once it agreed
}

TEST_F(HubTest, LauncherEntriesRunTheirOperationWhenTheHostHasIt) {
    int formatter = 0;
    int publications = 0;
    int loads_started = 0;
    // The sidebar entry opens the formatter without a particular book, hence the null project.
    callbacks.open_formatter = [&](const ProjectPtr& project) {
        EXPECT_EQ(project, nullptr);
        ++formatter;
    };
    callbacks.new_publication = [&] { ++publications; };
    callbacks.load_projects = [&]() -> ProjectsLoad {
        ++loads_started;
        return Projects{};
    };
    AuthorHub& shown = make();
    EXPECT_TRUE(shown.format_page()->launch_button->isEnabled());
    EXPECT_TRUE(shown.publish_page()->launch_button->isEnabled());
    EXPECT_FALSE(shown.query_page()->launch_button->isEnabled());
    shown.show_page(AuthorHub::PAGE_FORMAT);
    shown.show_page(AuthorHub::PAGE_PUBLISH);
    // With a host operation behind them, Format and Publish run it and the page shown does not
    // change.
    EXPECT_EQ(current(), AuthorHub::PAGE_HOME);
    EXPECT_EQ(formatter, 1);
    EXPECT_EQ(publications, 1);
    // One load belongs to building the hub and one follows the new publication. Opening the
    // formatter adds none.
    EXPECT_EQ(loads_started, 2);  // the publication is followed by a reload
    // The host gave no operation for Query, so this entry falls back to its launcher page.
    shown.show_page(AuthorHub::PAGE_QUERY);
    EXPECT_EQ(current(), AuthorHub::PAGE_QUERY);
}

TEST_F(HubTest, ReloadDisposesOfTransientPagesAndReturnsToTheDashboard) {
    AuthorHub& shown = make();
    shown.manage_work({record(QStringLiteral("book"))});
    // A QPointer becomes null when its widget is destroyed, which is how the test sees that a page
    // is really gone and not just out of the stack.
    QPointer<QWidget> work = shown.transient_page(TransientSlot::WORK);
    ASSERT_TRUE(work);
    EXPECT_EQ(shown.stack()->currentWidget(), work.data());
    EXPECT_EQ(checked(), std::vector<int>{AuthorHub::PAGE_BOOKS});
    // A second workspace replaces the first in its slot.
    shown.manage_work({record(QStringLiteral("other"))});
    // Replaced pages are deleted through the event loop, so the pending deletions have to run
    // before the pointer can be checked.
    fakes::dispose_deferred();
    EXPECT_FALSE(work);
    work = shown.transient_page(TransientSlot::WORK);
    // One page above the fixed ones: the second workspace took the slot and was not added next to
    // the first.
    EXPECT_EQ(shown.stack()->count(), AuthorHub::PAGE_COUNT + 1);

    // Unlike reload_library(), refresh() does not wait for an opened page to be left. It disposes
    // of the page and goes back to Home.
    shown.refresh();
    fakes::dispose_deferred();
    EXPECT_FALSE(work);
    EXPECT_EQ(current(), AuthorHub::PAGE_HOME);
    EXPECT_EQ(shown.stack()->count(), AuthorHub::PAGE_COUNT);
}

TEST_F(HubTest, StartBetaReloadsOnlyWhenTheHostLeftThePageAsItWas) {
    int loads_started = 0;
    bool opens_page = false;
    callbacks.load_projects = [&]() -> ProjectsLoad {
        ++loads_started;
        return Projects{};
    };
    // The callback plays both kinds of host: one that returns without opening anything and one
    // that leaves a setup page open in the hub.
    callbacks.new_beta = [&] {
        if (opens_page) hub->show_transient(TransientSlot::BETA_SETUP, new QWidget);
    };
    make();
    hub->start_beta();
    // One load from building the hub and one because the host left the page unchanged.
    EXPECT_EQ(loads_started, 2);
    opens_page = true;
    hub->start_beta();
    // Still 2: a reload now would dispose of the setup page the host has just opened.
    EXPECT_EQ(loads_started, 2);
    EXPECT_EQ(hub->stack()->currentWidget(), hub->transient_page(TransientSlot::BETA_SETUP));
    EXPECT_EQ(checked(), std::vector<int>{AuthorHub::PAGE_BETAS});
}

// Adds a profile sync that the test answers itself. `synced` records the account of each request
// and `promises` holds its open answer, so a test can change the hub between the two.
class HubProfileSyncTest : public HubTest {
protected:
    HubProfileSyncTest() {
        callbacks.sync_profile = [this](const Json& account) {
            synced.push_back(account);
            promises.push_back(std::make_unique<QPromise<std::optional<Json>>>());
            // Started before the future is handed out, so the hub gets one that is running and not
            // yet finished.
            promises.back()->start();
            return promises.back()->future();
        };
    }
    // Answers the newest request and then polls, since the hub does not look at the result by
    // itself here. An empty optional means the sync brought no profile.
    void answer(std::optional<Json> profile) {
        // The result goes in before finish(), because a promise accepts no more results once it is
        // finished.
        promises.back()->addResult(std::move(profile));
        promises.back()->finish();
        hub->poll_profile_sync();
    }
    // Puts an account into the hub through its Settings page, without a library load.
    void hold(const Json& account) { hub->page(AuthorHub::PAGE_SETTINGS).set_account(account); }

    std::vector<Json> synced;
    std::vector<std::unique_ptr<QPromise<std::optional<Json>>>> promises;
};

TEST_F(HubProfileSyncTest, SyncedProfileReachesOnlyTheAccountThatAsked) {
    // Ann already has a profile, so an answer that was wrongly dropped and one that was rightly
    // refused both leave "Old" and can be told from the new one.
    const Json ann{{"accountId", "ann"}, {"signedIn", true}, {"authorProfile", {{"name", "Old"}}}};
    const Json profile{{"name", "Ann Lee"}};
    struct Case {
        const char* name;
        std::function<void(AuthorHub&)> meanwhile;
        bool applied;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](AuthorHub&) {}, true},
        {"signed out", [this](AuthorHub&) { hold(Json::object()); }, false},
        {"another account", [this](AuthorHub&) { hold(Json{{"accountId", "bob"}}); }, false},
        {"identity changed", [](AuthorHub& shown) { ++shown.profile_identity_epoch(); }, false},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        make();
        // The list is shared by all cases. Emptying it makes the count below stand for this case's
        // request alone.
        synced.clear();
        hold(ann);
        hub->refresh_profile();
        ASSERT_EQ(synced.size(), 1u);
        EXPECT_EQ(synced[0], ann);
        one.meanwhile(*hub);
        answer(profile);
        EXPECT_FALSE(hub->profile_sync_pending());
        // With no profile in the account, value() gives null, which differs from the synced one
        // and so counts as not applied.
        EXPECT_EQ(hub->account().value("authorProfile", Json()) == profile, one.applied);
    }
}

TEST_F(HubProfileSyncTest, OneSyncAtATimeAndSignedOutSummariesNeverSync) {
    make();
    // An empty summary and one that says it is signed out both have to be left without a request.
    for (const Json& nobody : {Json::object(), Json{{"accountId", "ann"}, {"signedIn", false}}}) {
        hold(nobody);
        hub->refresh_profile();
    }
    EXPECT_TRUE(synced.empty());

    // This account has no `signedIn` key and still syncs, so a missing key does not count as
    // signed out.
    hold(Json{{"accountId", "ann"}});
    hub->refresh_profile();
    // Asked while the first sync is open: it starts nothing yet but is remembered. The two calls
    // give one request now, a second once the first is answered, and no third after that.
    hub->refresh_profile();
    EXPECT_EQ(synced.size(), 1u);
    answer(std::nullopt);  // nothing to apply; the noted follow-up starts now
    EXPECT_EQ(synced.size(), 2u);
    EXPECT_FALSE(hub->account().contains("authorProfile"));
    answer(Json{{"name", "Ann"}});
    EXPECT_EQ(synced.size(), 2u);
    EXPECT_EQ(hub->account()["authorProfile"]["name"], "Ann");
}

TEST_F(HubTest, SidebarNarrowsBelow950PixelsAndItsEntriesEndInAnEllipsisWithTheirTextAsToolTip) {
    AuthorHub& shown = make();
    shown.show();
    std::vector<NavButton*> entries;
    for (NavButton* entry : shown.sidebar()->findChildren<NavButton*>())
        if (entry->isVisibleTo(shown.sidebar())) entries.push_back(entry);
    // Without a lower bound the loop below would pass on an empty list. The hidden Admin entry is
    // not among those collected.
    ASSERT_GE(entries.size(), 12u);
    // 950 is the first wide width and 949 the last narrow one. The order goes wide, narrow, wide,
    // narrow, so the sidebar must be able to change in both directions.
    for (const auto& [width, sidebar] : std::vector<std::pair<int, int>>{{950, 214}, {949, 150}, {1400, 214}, {700, 150}}) {
        SCOPED_TRACE(width);
        shown.resize(width, 700);
        // The resize reaches the layout and the entries through events, so the widths are read
        // only after these have run.
        QCoreApplication::processEvents();
        EXPECT_EQ(shown.sidebar_scroll()->width(), sidebar);
        EXPECT_EQ(shown.sidebar()->maximumWidth(), sidebar);
        EXPECT_LE(shown.sidebar()->width(), sidebar);
        int cut = 0;
        for (NavButton* entry : entries) {
            SCOPED_TRACE(entry->text().toStdString());
            EXPECT_LE(entry->geometry().right(), shown.sidebar()->width());
            const QString shown_text = entry->shown_text();
            if (shown_text == entry->text()) {
                // An entry shown whole must not repeat its text as a tool tip.
                EXPECT_NE(entry->toolTip(), entry->text());
                continue;
            }
            ++cut;
            EXPECT_TRUE(shown_text.endsWith(QStringLiteral("…")));
            // chopped(1) takes off the ellipsis, which is one character, and what remains must be
            // the beginning of the full text. A shown "Abcd…" is therefore checked as "Abcd".
            EXPECT_TRUE(entry->text().startsWith(shown_text.chopped(1)));
            if (entry->isEnabled()) {
                EXPECT_EQ(entry->toolTip(), entry->text());
            }  // the disabled Earnings keeps its own
            // Shortening is for the eye only: a screen reader still gets the full text.
            EXPECT_EQ(QAccessible::queryAccessibleInterface(entry)->text(QAccessible::Name), entry->text());
        }
        // The wide sidebar shows every entry whole; the narrow one shortens the long ones.
        EXPECT_EQ(cut > 0, sidebar == 150);
        // The artwork and the product's name fit the sidebar whole, at either width.
        auto* title = shown.sidebar()->findChild<QLabel*>(QStringLiteral("BrandTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_GE(title->width(), title->sizeHint().width());
        // The right edge the parts may reach: the sidebar's width less the layout's right margin.
        const int inside = shown.sidebar()->width() - shown.sidebar()->layout()->contentsMargins().right();
        for (const char* name : {"DashboardLogo", "BrandMark", "BrandTitle"}) {
            const auto* part = shown.sidebar()->findChild<QLabel*>(QLatin1String(name));
            // A part that is absent or hidden at this width has nothing to measure and is passed
            // over.
            if (!part || !part->isVisible()) continue;
            EXPECT_LE(part->geometry().right(), inside) << name;
            // A label can fit while its picture does not, and a picture wider than its label would
            // be cut off.
            if (!part->pixmap().isNull()) {
                EXPECT_LE(part->pixmap().width(), part->width()) << name;
            }
        }
    }
}

// A beta read as the journal lists it, with the service's invitation counts when given.
ProjectPtr journal_beta(std::optional<int> invited = std::nullopt) {
    // The id is always the same, so successive loads bring the same beta read and the hub can
    // match it with the counts it already knows.
    ProjectPtr made = make_project(QStringLiteral("b1"), QStringLiteral("Salt Road"));
    made->kind = AuthorProjectKind::BETA;
    made->extra["local_beta"] = true;
    if (invited) {
        made->extra["cloud_beta"] = true;
        made->extra["invited_count"] = *invited;
        made->extra["accepted_count"] = 1;
    }
    return made;
}

TEST_F(HubTest, ABetaReadKeepsItsLastKnownInvitationsWhileTheServiceCannotGiveThem) {
    scripted_loads();
    AuthorHub& shown = make();
    const Json online{{"accountId", "a1"}, {"signedIn", true}, {"cloudReady", true}};
    const Json offline{{"accountId", "a1"}, {"signedIn", true}, {"offline", true}, {"cloudReady", false}};
    // refresh() starts the scripted load that `loads.back()` then finishes. The first call passes
    // false because make() has already started one.
    const auto load = [&](AuthorLibrary library, bool refresh = true) {
        if (refresh) shown.refresh();
        loads.back()->finish(std::move(library));
        shown.poll_load();
    };
    // Gives the invitation count, or -1 when the record has none, together with whether the hub
    // marked the invitations as unavailable. The two are separate: an old count can be shown and
    // marked at once.
    const auto counts = [&] {
        const OrderedJson& extra = shown.projects().at(0)->extra;
        return std::make_pair(extra.contains("invited_count") ? extra["invited_count"].get<int>() : -1,
                              extra.contains(INVITATIONS_UNAVAILABLE));
    };
    load(library_of({journal_beta(3)}, online), false);
    ASSERT_EQ(counts(), std::make_pair(3, false));
    // While the next load runs, its interim records show the counts known, not none.
    shown.refresh();
    loads.back()->interim(library_of({journal_beta()}, online, QStringLiteral("ready"), QStringLiteral("loading")));
    shown.poll_load();
    EXPECT_EQ(counts(), std::make_pair(3, false));
    loads.back()->finish(library_of({journal_beta(3)}, online));
    shown.poll_load();

    // The order matters, as each step starts from what the one before left. The count 3 survives
    // two unanswered loads and 4 replaces it. Signing out drops it, so the next unanswered load
    // has nothing to show but the mark. An answer without invitations also drops the 2, and the
    // last step must not bring it back.
    const struct {
        const char* what;
        AuthorLibrary library;
        int invited;  // -1: none
        bool unavailable;
    } steps[] = {
        {"the service does not answer", library_of({journal_beta()}, offline, QStringLiteral("error"), QStringLiteral("partial")), 3, true},
        {"only the beta listing fails", library_of({journal_beta()}, online, QStringLiteral("ready"), QStringLiteral("partial")), 3, true},
        {"it answers again", library_of({journal_beta(4)}, online), 4, false},
        {"signed out", library_of({journal_beta()}, Json::object(), QStringLiteral("auth"), QStringLiteral("partial")), -1, false},
        {"signed in, unanswered, nothing known", library_of({journal_beta()}, offline, QStringLiteral("error"), QStringLiteral("partial")), -1, true},
        {"answered", library_of({journal_beta(2)}, online), 2, false},
        {"answered with no invitation left", library_of({journal_beta()}, online), -1, false},
        {"then unanswered", library_of({journal_beta()}, online, QStringLiteral("ready"), QStringLiteral("partial")), -1, true},
    };
    for (const auto& step : steps) {
        load(step.library);
        // Both values are compared at once, and the step's text names the case that failed.
        EXPECT_EQ(counts(), std::make_pair(step.invited, step.unavailable)) << step.what;
    }
}

}  // namespace
}  // namespace evrelle::author_hub
