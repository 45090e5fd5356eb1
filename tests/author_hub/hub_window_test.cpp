// The hub in the window: its commands, entering and leaving it, and the account state that opens
// Author, applied directly and through the account dialog's broadcast.
#include "author_hub/hub/hub_window.h"

#include "aids/aids_plugins.h"
#include "aids/author_tools.h"
#include "author_hub/catalog.h"
#include "author_hub/hub/hub_own_pages.h"
#include "author_hub/hub/hub_page_host.h"
#include "author_hub/hub/hub_plugins.h"
#include "library/ui/dashboard_home.h"
#include "library/ui/library_plugins.h"
#include "model/record/project.h"
#include "publish/draft_rules.h"
#include "publish/publish_hooks.h"
#include "shell/author_hub_hooks.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/notes_view.h"
#include "shell/menus.h"
#include "support/service/data_folder.h"
#include "support/test_support.h"
#include "support/window/window_test.h"
#include "workspace/workspace_plugins.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace evrelle::author_hub {
namespace {

// Wraps an account object in the profile shape the access code reads. The offlineCached key is
// added only for an offline copy, so an online profile lacks the key instead of holding false.
Json profile_of(Json account, bool offline = false) {
    Json profile{{"account", std::move(account)}};
    if (offline) profile["offlineCached"] = true;
    return profile;
}

// The baseline account that passes the readiness check: an id, a verified email and a dated terms
// acceptance. The tables below spoil one of these at a time, so a new readiness condition has to
// be met here too. It has no displayName and no administrative key.
Json ready_account(const char* id = "acct-1") {
    return Json{{"accountId", id},
                {"email", "ann@example.com"},
                {"emailVerified", true},
                {"termsAcceptance", {{"acceptedAt", "2026-01-02T03:04:05+00:00"}}}};
}

// Compares whole JSON objects, so a summary with an extra or missing key fails as surely as one
// with a wrong value.
TEST(HubAccountSummary, IsBuiltFromTheProfileWithoutAnyRequest) {
    struct Case {
        const char* name;
        std::optional<Json> profile;
        Json expected;
    };
    // A signed-out summary holds just these two flags. A profile without an account, or with an
    // account that has an email but no accountId, must reduce to the same object.
    const Json signed_out{{"signedIn", false}, {"cloudReady", false}};
    Json admin = ready_account();
    admin["administrative"] = true;
    admin["displayName"] = "Ann";
    // The role arrives as the string "true" here. The matching case expects administrative to be
    // false, so text is never taken for the boolean.
    Json text_admin = ready_account();
    text_admin["administrative"] = "true";
    const Json full{{"accountId", "acct-1"}, {"displayName", "Ann"},  {"signedIn", true},    {"email", "ann@example.com"},
                    {"emailVerified", true}, {"administrative", true}, {"cloudReady", false}};
    // The offline case feeds in the same administrator account, but a cached copy must not grant
    // the role. The name, email and signed-in state survive.
    Json offline = full;
    offline["administrative"] = false;
    // The text-role account was built without a display name, so its summary must carry an empty
    // string and not drop the key.
    Json plain = full;
    plain["administrative"] = false;
    plain["displayName"] = "";
    const std::vector<Case> cases = {
        {"nobody", std::nullopt, signed_out},
        {"no account", Json::object(), signed_out},
        {"no id", profile_of(Json{{"email", "ann@example.com"}}), signed_out},
        {"administrator", profile_of(admin), full},
        {"offline copy", profile_of(admin, true), offline},
        {"role as text", profile_of(text_admin), plain},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        EXPECT_EQ(account_summary(one.profile), one.expected);
    }
}

class HubWindowTest : public test_support::WindowTest<test_support::ScriptedPrompts> {
protected:
    // The base set-up runs first, then the four plugin sets go into the registry. Tests that
    // replace a hook do so after this and before calling window().
    void SetUp() override {
        WindowTest::SetUp();
        workspace::install(registry);
        aids::install(registry);
        author_hub::install(registry);
        library::install(registry);
    }

    // Builds the window and keeps its bridge in held. Call it before touching held, which is null
    // until then.
    shell::MainWindow& window() {
        shell::MainWindow& made = make_window();
        held = bridge(made);
        return made;
    }
    // Judges by the page the main stack currently shows, not by the state of an action or a title.
    bool in_author(shell::MainWindow& made) const { return made.main_workspace()->currentWidget() == held->hub; }
    static QWidget* rows(shell::MainWindow& made) { return made.findChild<QWidget*>(QStringLiteral("toolbarBackdrop")); }

    // googletest builds a new fixture for each test, so this object is constructed before SetUp()
    // and destroyed with the fixture, before its base class part.
    evrelle::testing::ScopedDataFolder data_folder;
    // A plain pointer that the fixture does not delete. It is valid after window() has run and
    // must not be used once that window is gone.
    WindowBridge* held = nullptr;
};

TEST_F(HubWindowTest, HubFollowsTheWritingPageAndAuthorSitsOnTheFileRow) {
    shell::MainWindow& made = window();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(made.author_hub(), held->hub);
    EXPECT_EQ(made.main_workspace()->indexOf(made.workspace_splitter()), 0);
    EXPECT_EQ(made.main_workspace()->indexOf(held->hub), 1);
    EXPECT_EQ(made.commands().find(QStringLiteral("Author Workspace")), held->author_hub_menu_action);
    EXPECT_TRUE(made.menus().view->actions().contains(held->author_hub_menu_action));

    auto* row = made.findChild<QToolBar*>(QStringLiteral("fileToolbarRow"));
    ASSERT_NE(row, nullptr);
    // The toolbar creates its own widget for an action, so the button has to be looked up through
    // the row that holds it. The cast gives null if that widget is not a tool button.
    auto* button = qobject_cast<QToolButton*>(row->widgetForAction(held->author_hub_action));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Author");
    EXPECT_TRUE(button->property("keepLabel").toBool());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_GE(button->minimumHeight(), 40);
    // Narrow windows keep this label.
    made.resize(820, 700);
    // Qt holds back the resize event of a hidden widget until it is shown. Showing the window and
    // running the event loop lets the narrow width take effect before the button style is read.
    made.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
}

// One window runs through all the cases in order, so each profile must fully replace the state
// left by the one before. The last two rows are both ready, which also covers refreshing access
// that is already granted.
TEST_F(HubWindowTest, ReadinessGovernsEveryEntryPointAndItsTip) {
    struct Case {
        const char* name;
        std::optional<Json> profile;
        bool ready;
    };
    Json unverified = ready_account();
    unverified["emailVerified"] = false;
    Json no_terms = ready_account();
    no_terms.erase("termsAcceptance");
    // The acceptance entry exists here but its date is empty, which must count the same as no
    // acceptance at all.
    Json blank_terms = ready_account();
    blank_terms["termsAcceptance"] = {{"acceptedAt", ""}};
    Json no_id = ready_account();
    no_id["accountId"] = "";
    const std::vector<Case> cases = {
        {"nobody", std::nullopt, false},
        {"empty", Json::object(), false},
        {"no id", profile_of(no_id), false},
        {"unverified", profile_of(unverified), false},
        {"terms never accepted", profile_of(no_terms), false},
        {"acceptance without a date", profile_of(blank_terms), false},
        {"ready", profile_of(ready_account()), true},
        {"offline copy", profile_of(ready_account(), true), true},
    };
    shell::MainWindow& made = window();
    aids::AuthorTools* tools = aids::author_tools(made);
    ASSERT_NE(tools, nullptr);
    // The window starts with nobody.
    EXPECT_FALSE(held->author_hub_action->isEnabled());
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        // Goes through the hook in the window's registry, where later tests call
        // refresh_author_access directly, so this also proves that the hub has filled that hook.
        made.registry().get<shell::AuthorHubHooks>().refresh_author_access(made, one.profile);
        EXPECT_EQ(author_access_ready(made), one.ready);
        const QString tip = QString::fromUtf8(one.ready ? ACCESS_READY_TIP : ACCESS_MISSING_TIP);
        for (QAction* entry : {held->author_hub_action, held->author_hub_menu_action, tools->format_book_action,
                               tools->beta_read_action}) {
            EXPECT_EQ(entry->isEnabled(), one.ready) << entry->text().toStdString();
            EXPECT_EQ(entry->toolTip(), tip) << entry->text().toStdString();
        }
        EXPECT_EQ(made.menus().publish->isEnabled(), one.ready);
        EXPECT_EQ(made.menus().publish_action->toolTip(), tip);
        // Calls the entry function itself and not an action, so the refusal is shown to lie in the
        // function and not merely in a disabled button.
        show_author_workspace(made);
        EXPECT_EQ(in_author(made), one.ready);
        // Without this return to the writing page, the hub opened by the "ready" case would still
        // be showing, and the "offline copy" case would pass even if its own entry failed.
        made.show_write_workspace();
    }
}

TEST_F(HubWindowTest, EnteringHidesTheWritingChromeAndLeavingBringsItBack) {
    shell::MainWindow& made = window();
    // A child of a hidden window always reports isVisible() as false. Without show(), the checks
    // for hidden bars would prove nothing and the checks after leaving would fail.
    made.show();
    const QString writing_title = made.windowTitle();
    held->author_hub_action->trigger();
    EXPECT_FALSE(in_author(made));  // refused while nobody is signed in

    // The broadcast names no window, so the window made above must be listening for it. The
    // trigger that was refused a moment ago now has to work.
    shell::notify_author_access(profile_of(ready_account()));  // the account dialog's broadcast
    held->author_hub_action->trigger();
    ASSERT_TRUE(in_author(made));
    EXPECT_EQ(made.windowTitle(), AUTHOR_TITLE);
    EXPECT_FALSE(made.menuBar()->isVisible());
    EXPECT_FALSE(made.statusBar()->isVisible());
    ASSERT_NE(rows(made), nullptr);
    EXPECT_FALSE(rows(made)->isVisible());

    held->hub->back_button()->click();
    EXPECT_FALSE(in_author(made));
    EXPECT_EQ(made.windowTitle(), writing_title);
    EXPECT_TRUE(made.menuBar()->isVisible());
    EXPECT_TRUE(made.statusBar()->isVisible());
    EXPECT_TRUE(rows(made)->isVisible());

    // Losing access while Author shows returns the window to Rudiz.
    held->author_hub_menu_action->trigger();
    ASSERT_TRUE(in_author(made));
    // An empty profile stands for signing out. The window must leave the hub within this call,
    // since no events are processed before the next check.
    shell::notify_author_access(std::nullopt);
    EXPECT_FALSE(in_author(made));
    EXPECT_TRUE(made.menuBar()->isVisible());
    EXPECT_FALSE(held->author_hub_action->isEnabled());
}

TEST_F(HubWindowTest, AuthorOpensOnTheLibrarysDashboardWithTheOneBannerAndResetButton) {
    shell::MainWindow& made = window();
    made.show();
    shell::notify_author_access(profile_of(ready_account()));
    held->author_hub_action->trigger();
    ASSERT_TRUE(in_author(made));
    AuthorHub& hub = *held->hub;
    // The cast gives null unless the library's own page type fills the home slot, so a placeholder
    // page would stop the test here.
    auto* home = qobject_cast<library::DashboardPage*>(hub.page(AuthorHub::PAGE_HOME).widget);
    ASSERT_NE(home, nullptr);
    // The stack holds the scroll area and the scroll area holds the page, so the current widget is
    // compared with the scroll area and not with home.
    EXPECT_EQ(hub.stack()->currentWidget(), hub.home_scroll());
    EXPECT_EQ(hub.home_scroll()->widget(), home);
    EXPECT_EQ(host_of(hub).dashboard_hero(), home->hero);
    // findChildren searches the whole hub, and comparing with a one-item list proves both that the
    // button is there and that no second one was added elsewhere.
    EXPECT_EQ(hub.findChildren<QPushButton*>(QString::fromLatin1(DEBUG_DELETE_ALL_BUTTON)),
              QList<QPushButton*>{home->delete_all});
    home->view_all->click();
    EXPECT_EQ(hub.stack()->currentIndex(), AuthorHub::PAGE_BOOKS);
}

TEST_F(HubWindowTest, OnlyAnotherAccountReloadsTheHubAndResetsPublish) {
    int resets = 0;
    // Counting starts before the window exists, so a reset made while building it would show up
    // too: the count of 1 further down leaves room for the first account alone.
    registry.edit<publish::PublishHooks>()._reset_publication_state = [&resets](shell::MainWindow&) { ++resets; };
    shell::MainWindow& made = window();
    AuthorHub& hub = *held->hub;
    // Let the hub's starting load finish first. Otherwise the "loading" state checked after the
    // first account could be left over from it.
    ASSERT_TRUE(testing::wait_until([&] { return !hub.load_pending(); }, 10000));
    ASSERT_NE(hub.library_state(), "loading");

    const std::optional<Json> first = profile_of(ready_account("acct-1"));
    refresh_author_access(made, first);
    EXPECT_EQ(hub.library_state(), "loading");
    EXPECT_EQ(json_text(hub.account(), "accountId"), "acct-1");
    ASSERT_TRUE(testing::wait_until([&] { return !hub.load_pending(); }, 10000));

    // Same id, different display name: the account id decides whether the hub reloads, not whether
    // the profile changed.
    Json refreshed = ready_account("acct-1");
    refreshed["displayName"] = "Ann";
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(held->publish_account_id, "acct-1");
    refresh_author_access(made, profile_of(refreshed));  // a second profile of the same account
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(hub.load_pending());
    EXPECT_NE(hub.library_state(), "loading");

    // Remember the current epoch and check for a step of one, so the test does not depend on how
    // many steps came earlier.
    const int epoch = held->account_epoch;
    refresh_author_access(made, profile_of(ready_account("acct-2")));
    EXPECT_EQ(held->account_epoch, epoch + 1);
    EXPECT_TRUE(hub.load_pending());
    EXPECT_EQ(json_text(hub.account(), "accountId"), "acct-2");
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(held->publish_account_id, "acct-2");
    ASSERT_TRUE(testing::wait_until([&] { return !hub.load_pending(); }, 10000));
    // Signing out counts as a change of account as well: the resets go from 2 to 3 and the
    // remembered publishing id becomes empty.
    refresh_author_access(made, std::nullopt);
    EXPECT_EQ(resets, 3);
    EXPECT_EQ(held->publish_account_id, "");
}

TEST_F(HubWindowTest, EnteringResumesOnlyOneWaitingReview) {
    std::vector<QString> resumed;
    // Both hooks are replaced by recorders that leave the session untouched, so a paused review
    // stays in place until the test removes it.
    registry.edit<shell::NotesHooks>().return_to_content = [&resumed](shell::MainWindow&) { resumed.emplace_back("publish"); };
    registry.edit<shell::NotesHooks>().return_to_beta_review = [&resumed](shell::MainWindow&) { resumed.emplace_back("beta"); };
    shell::MainWindow& made = window();
    refresh_author_access(made, profile_of(ready_account()));
    shell::DocumentSession& session = *made.active_session();
    session.publishing().review = shell::PausedPublishing{};
    session.beta_review() = Json{{"projectId", "b1"}};
    show_author_workspace(made);
    EXPECT_EQ(resumed, (std::vector<QString>{"publish"}));  // the beta review waits for the next entry
    // Leaving first makes the next call a fresh entry. With the paused publishing cleared, that
    // entry must pick up the beta review; the list is cumulative, hence "publish" and then "beta".
    made.show_write_workspace();
    session.publishing().review.reset();
    show_author_workspace(made);
    EXPECT_EQ(resumed, (std::vector<QString>{"publish", "beta"}));
}

TEST_F(HubWindowTest, LocalRecordsJoinCatalogsDraftsAndTheOpenManuscript) {
    shell::MainWindow& made = window();
    const QString manuscript = file(QStringLiteral("novel.pmq"));
    testing::write_bytes(manuscript, "x");
    const QString location = made.location();
    const QString beta = QString::fromLatin1(catalog::BETA_MANUSCRIPTS);
    const QString format = QString::fromLatin1(catalog::FORMAT_PROJECTS);
    catalog::register_project(location, QStringLiteral("b1"), QStringLiteral("Beta One"), manuscript, beta);
    // The id "shared" is registered in both catalogs, and this row names a file the test never
    // writes. The merged record must end up with the manuscript that does exist.
    catalog::register_project(location, QStringLiteral("shared"), QStringLiteral("Beta Shared"), file(QStringLiteral("gone.pmq")), beta);
    catalog::register_project(location, QStringLiteral("shared"), QStringLiteral("Format Shared"), manuscript, format, true);
    // Differs from the row above in its last argument, false, and is expected to be missing from
    // the listing.
    catalog::register_project(location, QStringLiteral("f-started"), QStringLiteral("Started"), manuscript, format, false);

    // The open manuscript is listed only because a draft already names it, titled "Untitled".
    model::ProjectRecord open = made.project();
    const QString open_id = json_text(open.manifest, "projectId");
    // This setup title must win over the "Untitled" that the open manuscript's draft carries.
    open.settings["publishing"]["setup"]["title"] = "Setup Title";
    ASSERT_TRUE(made.install_project(open, std::nullopt));
    type(*made.active_session(), QStringLiteral("three small words"));

    const QString drafts = publish::publish_state_directory(location, std::nullopt);
    const auto draft = [&drafts](const QString& name, const QByteArray& text) {
        testing::write_bytes(drafts + QLatin1Char('/') + name, text);
    };
    // Four titles compete for "shared": one from each catalog, the draft's own title and the one
    // in workDetails. The record must show the last, "Work Title".
    draft(QStringLiteral("a-shared.json"), QByteArray::fromStdString(Json{{"projectId", "shared"}, {"firstStepComplete", true},
                                                                         {"title", "Draft"}, {"manuscriptPath", manuscript.toStdString()},
                                                                         {"workDetails", {{"title", "Work Title"}}}}.dump()));
    // This draft and the next three must add no record: firstStepComplete has to be the boolean
    // true, so missing, text and false all fail. The damaged file must be skipped without spoiling
    // the listing of the others.
    draft(QStringLiteral("b-missing.json"), R"({"projectId": "m1", "title": "No step"})");
    draft(QStringLiteral("c-text.json"), R"({"projectId": "m2", "firstStepComplete": "true"})");
    draft(QStringLiteral("d-false.json"), R"({"projectId": "m3", "firstStepComplete": false})");
    draft(QStringLiteral("e-damaged.json"), "{not json");
    draft(QStringLiteral("f-open.json"), QByteArray::fromStdString(Json{{"projectId", open_id.toStdString()},
                                                                       {"firstStepComplete", true}, {"title", "Untitled"}}.dump()));

    const Projects records = author_hub_local_projects(made);
    std::vector<QString> ids;
    for (const ProjectPtr& record : records) ids.push_back(record->project_id);
    // Fixes the order as well as the content: catalog records first, the open manuscript last. It
    // is an ASSERT because the checks below index into the list.
    ASSERT_EQ(ids, (std::vector<QString>{"b1", "shared", open_id}));

    EXPECT_EQ(records[0]->title, "Beta One");
    EXPECT_EQ(records[0]->manuscript_path, manuscript);
    EXPECT_EQ(records[0]->extra["beta_manuscript"], true);

    const AuthorProject& shared = *records[1];
    EXPECT_EQ(shared.title, "Work Title");
    EXPECT_EQ(shared.manuscript_path, manuscript);
    // The cover path takes the draft's file name with another ending, a-shared.json giving
    // a-shared.cover. No such file is written here, so the path is filled in without the cover
    // existing.
    EXPECT_EQ(shared.cover_path, drafts + QStringLiteral("/a-shared.cover"));
    EXPECT_EQ(shared.version_text, "Publication in progress");
    // One flag for each source that names the id: the beta catalog, the format catalog and the
    // draft. Merging must keep all three.
    for (const char* flag : {"beta_manuscript", "format_project", "publishing_setup"}) EXPECT_EQ(shared.extra[flag], true) << flag;
    EXPECT_EQ(shared.extra["workDetails"]["title"], "Work Title");

    const AuthorProject& current = *records[2];
    EXPECT_EQ(current.title, "Setup Title");
    // The project was installed without a path, so the record has an empty one yet is still marked
    // as locally available.
    EXPECT_EQ(current.manuscript_path, "");
    EXPECT_EQ(current.version_text, "Current manuscript");
    EXPECT_EQ(current.extra["local_available"], true);
    EXPECT_EQ(current.extra["word_count"], 3);
    EXPECT_EQ(current.extra["publishing_setup"], true);
    EXPECT_EQ(current.extra["savedTitle"], "Setup Title");

    // The count follows the manuscript's edits from one listing to the next.
    type(*made.active_session(), QStringLiteral(" and more"));
    // Three words plus two gives 5. The leading space in the typed text keeps "words" and "and"
    // from running together.
    EXPECT_EQ(author_hub_local_projects(made)[2]->extra["word_count"], 5);
}

// No draft is written here, so the listing rests on the manuscript alone: it needs both a book_id
// and a saved path, and the first two rows each lack one.
TEST_F(HubWindowTest, AnOpenManuscriptIsListedWithoutDraftOnceSavedWithABookIdentity) {
    shell::MainWindow& made = window();
    const QString saved = file(QStringLiteral("tides.pmq"));
    model::ProjectRecord open = made.project();
    open.manifest["title"] = "tides";
    const struct {
        const char* name;
        const char* book_id;
        std::optional<QString> path;
        bool listed;
    } cases[] = {
        {"never published, saved", "", saved, false},
        {"published, unsaved copy", "0f4c2a8e-1d5b-4c59-9b0e-3a1f2b7c6d10", std::nullopt, false},
        {"published, saved", "0f4c2a8e-1d5b-4c59-9b0e-3a1f2b7c6d10", saved, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open.manifest["book_id"] = c.book_id;
        // Installs the same project again in the same window, so only the book id and the path
        // change between cases.
        ASSERT_TRUE(made.install_project(open, c.path));
        const Projects records = author_hub_local_projects(made);
        // Stops the test on a wrong count, which keeps records[0] below from reading an empty
        // list.
        ASSERT_EQ(records.size(), c.listed ? 1u : 0u);
        if (!c.listed) continue;
        EXPECT_EQ(records[0]->project_id, json_text(open.manifest, "projectId"));
        EXPECT_EQ(records[0]->title, "tides");
        EXPECT_EQ(records[0]->manuscript_path, saved);
        EXPECT_EQ(records[0]->extra["local_available"], true);
    }
}

}  // namespace
}  // namespace evrelle::author_hub
