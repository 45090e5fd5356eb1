// The account checks of the window against a real service: the saved login restored at start
// (applied when nothing newer came, dropped when a sign-in won or the window closed, the offline
// copy opening Author without administration) and the Publish start, both keeping the window
// responsive while the service is slow.
#include "accounts/account_client.h"
#include "accounts/ui/account_dialog.h"
#include "accounts/ui/accounts_plugins.h"
#include "aids/aids_plugins.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/hub_window_service.h"
#include "publish/publish_hooks.h"
#include "shell/author_hub_hooks.h"
#include "shell/menus.h"
#include "common/paths.h"
#include "shell/main_window.h"
#include "support/service/data_folder.h"
#include "support/service/test_service.h"
#include "support/test_support.h"
#include "support/window/window_test.h"
#include "workspace/workspace_plugins.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QStackedWidget>
#include <QMenu>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

namespace evrelle::author_hub {
namespace {

// `held` is the bridge of the window made last. window() sets it, and account_id() and settle()
// dereference it, so a case must make its window before calling either.
class LoginRestoreTest : public HubWindowServiceTest {
protected:

    // Signs in through the program's client, which stores the login and the profile cache, and
    // accepts the terms, so the account is ready for Author.
    Json sign_in(const QString& email, bool create = true) {
        // Pass `create` as false to sign in again to an account that the service already has; true
        // makes a new one.
        accounts::EvrelleAccountClient client = accounts::account_client();
        client.sign_in(email, QStringLiteral("correct horse"), create);
        return client.accept_terms()["account"];
    }
    shell::MainWindow& window() {
        // Making the window only starts the restore. The profile comes later, through the event
        // loop, so a case that needs it has to wait.
        shell::MainWindow& made = make_window();
        held = bridge(made);
        return made;
    }
    // Empty while no profile is applied, so "nobody" can be compared like an id.
    QString account_id() const {
        return held->profile ? json_text((*held->profile)["account"], "accountId") : QString();
    }
    // Lets the restore run to its end (or be dropped) while events are processed.
    void settle() const {
        // The restore counts as over when the epoch has reached 1 and no account request is held.
        // The further 150 ms keeps events running, so that a profile applied late would still be
        // seen by the checks that follow.
        ASSERT_TRUE(testing::wait_until([this] { return held->account_epoch >= 1 && !held->account_future; }, 15000));
        QTest::qWait(150);
    }

    WindowBridge* held = nullptr;
};

TEST_F(LoginRestoreTest, TheSavedLoginOpensAuthorAfterStart) {
    const Json account = sign_in(QStringLiteral("ann@example.com"));
    shell::MainWindow& made = window();
    EXPECT_FALSE(author_access_ready(made));  // the window never waits for the service
    // The epoch stands at 1 while the restore is under way and moves to 2 when a profile is
    // applied. The tests read from it whether, and how often, that happened.
    EXPECT_EQ(held->account_epoch, 1);
    ASSERT_TRUE(testing::wait_until([&made] { return author_access_ready(made); }, 15000));
    EXPECT_EQ(account_id(), json_text(account, "accountId"));
    EXPECT_EQ(held->account_epoch, 2);
    EXPECT_FALSE(held->author_account_timer->isActive());
}

TEST_F(LoginRestoreTest, WithoutAStoredLoginNobodyIsApplied) {
    shell::MainWindow& made = window();
    settle();
    EXPECT_FALSE(author_access_ready(made));
    EXPECT_FALSE(held->profile);
    // Without a login the service must not even be asked: its recorded requests are searched as
    // text for the account path.
    EXPECT_FALSE(service.requests().dump().find("/v1/account") != std::string::npos);
}

TEST_F(LoginRestoreTest, TheOfflineCopyOpensAuthorButNeverAdministration) {
    sign_in(QStringLiteral("ann@example.com"));
    // The grant needs an existing account, so it follows the first sign-in. The second sign-in
    // then stores a profile that has the role; without it the checks below would pass simply
    // because there was no role to withhold.
    ASSERT_EQ(service.grant_admin(QStringLiteral("ann@example.com")), 0);
    sign_in(QStringLiteral("ann@example.com"), false);  // the cached profile carries the role
    // Repeated fifty times so that the hub's own requests fail as well as the restore's, which
    // leaves the cached copy as the source of the profile.
    service.fault(Json{{"path", "/v1/account"}, {"status", 503}, {"body", ""}, {"times", 50}});
    shell::MainWindow& made = window();
    ASSERT_TRUE(testing::wait_until([&made] { return author_access_ready(made); }, 15000));
    EXPECT_EQ((*held->profile)["offlineCached"], true);
    show_author_workspace(made);
    // The load has to end first: before that, admin_authorized() could be false merely because
    // nothing was decided yet.
    ASSERT_TRUE(testing::wait_until([this] { return !held->hub->load_pending(); }, 15000));
    EXPECT_FALSE(held->hub->admin_authorized());
    // isVisibleTo tells whether the button would show if the hub did, so the answer does not
    // depend on the window being on the screen.
    EXPECT_FALSE(held->hub->nav_buttons()[AuthorHub::PAGE_ADMIN]->isVisibleTo(held->hub));
    EXPECT_EQ(account_summary(held->profile)["administrative"], false);
}

TEST_F(LoginRestoreTest, ASlowServiceNeitherBlocksTheWindowNorBeatsANewerSignIn) {
    struct Case {
        const char* name;
        // A profile is delivered while the restore's request is still open, and that profile must
        // be the one kept.
        bool sign_in_meanwhile;
        // The window closes before the answer, and no profile may be applied afterwards.
        bool close_meanwhile;
    };
    sign_in(QStringLiteral("ann@example.com"));
    for (const Case& one : {Case{"sign-in wins", true, false}, Case{"closed first", false, true}}) {
        SCOPED_TRACE(one.name);
        // The hub's own first load asks for the account too: every such answer is slow.
        service.fault(Json{{"path", "/v1/account"}, {"delaySeconds", 2}, {"times", 5}});
        shell::MainWindow& made = window();
        // The interface keeps turning while the request waits: a 10 ms timer keeps firing.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(10);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(testing::wait_until([this] { return held->account_future.has_value(); }, 5000));
        // In 300 ms a 10 ms timer could fire about 30 times; asking for 10 leaves room for a busy
        // machine while still failing if the event loop stood still.
        QTest::qWait(300);
        EXPECT_GE(ticks, 10);
        // The bound lies below the service's delay of 2 seconds, so a window that waited for the
        // answer would exceed it.
        EXPECT_LT(clock.elapsed(), 1500);
        // The id differs from that of ann's account, so the check after the wait can tell which
        // profile won.
        const Json dialog_profile{{"account",
                                   {{"accountId", "signed-in-meanwhile"},
                                    {"emailVerified", true},
                                    {"termsAcceptance", {{"acceptedAt", "2026-01-02T03:04:05+00:00"}}}}}};
        if (one.sign_in_meanwhile) shell::notify_author_access(dialog_profile);
        if (one.close_meanwhile) made.close();
        // A closed window may go on holding its request, so a finished future ends the wait as
        // well as a cleared one.
        ASSERT_TRUE(testing::wait_until([this] { return !held->account_future || held->account_future->isFinished(); }, 15000));
        QTest::qWait(300);
        EXPECT_EQ(account_id(), one.sign_in_meanwhile ? QStringLiteral("signed-in-meanwhile") : QString());
        EXPECT_FALSE(held->author_account_timer->isActive());
        // The sign-in moved the epoch from 1 to 2 and the late answer must not move it again.
        // After a close it stays at 1, because nothing was applied.
        EXPECT_EQ(held->account_epoch, one.sign_in_meanwhile ? 2 : 1);
    }
}

TEST_F(LoginRestoreTest, ThePublishStartChecksTheAccountOffTheInterfaceThread) {
    struct Case {
        const char* name;
        bool terms;           // the stored account accepted the terms
        bool configuration;   // the account configuration is readable
        std::optional<bool> asked_authenticated;  // how the account dialog was asked, if at all
        bool wizard;
    };
    // A row expects either the wizard or the account dialog. Missing terms still leave a valid
    // login, so the dialog is asked with true; with the configuration unreadable it is asked with
    // false.
    const std::vector<Case> cases = {
        {"ready", true, true, std::nullopt, true},
        {"terms not accepted", false, true, true, false},
        {"configuration unreadable", true, false, false, false},
    };
    std::vector<Json> started;
    // This hook and the next stand in for the wizard and the dialog and only record how they were
    // called. The dialog's empty result means that it delivered no profile.
    registry.edit<publish::PublishHooks>().show_publish_start = [&started](shell::MainWindow&, const Json& account) {
        started.push_back(account);
    };
    std::vector<bool> asked;
    registry.edit<shell::AccountHooks>().show_account = [&asked](QWidget&, const QString&, bool authenticated) {
        asked.push_back(authenticated);
        return std::optional<Json>();
    };
    const QString config = data_folder.app_folder() + QStringLiteral("/service/accounts.json");
    int account = 0;
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        started.clear();
        asked.clear();
        // A new address for each row, since each creates an account; a shared one would bring
        // along the terms accepted in an earlier row.
        const QString email = QStringLiteral("author%1@example.com").arg(++account);
        accounts::EvrelleAccountClient client = accounts::account_client();
        client.sign_in(email, QStringLiteral("correct horse"), true);
        // Without accept_terms the service keeps an account that has not agreed, even though the
        // copy handed to the window below says that it has.
        Json profile = one.terms ? client.accept_terms() : client.profile();
        shell::MainWindow& made = window();
        // Author opens from the profile the window holds, whatever the service says next.
        profile["account"]["termsAcceptance"] = {{"acceptedAt", "2026-01-02T03:04:05+00:00"}};
        refresh_author_access(made, profile);
        QAction* command = made.menus().publish_action;
        ASSERT_TRUE(command->isEnabled());
        // Removed only after the sign-in and after the command was seen enabled, so the failure
        // falls on the check that the command starts.
        if (!one.configuration) QFile::remove(config);
        service.fault(Json{{"path", "/v1/account"}, {"delaySeconds", 1.5}, {"times", 3}});

        // As when the sidebar's Publish entry began the start.
        held->hub->nav_buttons()[AuthorHub::PAGE_PUBLISH]->setChecked(true);
        QElapsedTimer clock;
        clock.start();
        command->trigger();
        // The service takes 1.5 seconds to answer, so a start that waited for it on this thread
        // would break the 500 ms limit.
        EXPECT_LT(clock.elapsed(), 500);
        // With no readable configuration the check may be over already, so the busy state is
        // asserted only where the slow service holds it open.
        if (one.configuration) {
            EXPECT_FALSE(command->isEnabled());
            EXPECT_FALSE(made.menus().publish->isEnabled());
            EXPECT_EQ(made.cursor().shape(), Qt::BusyCursor);
            command->trigger();  // a second start while the first is checked does nothing
        }
        ASSERT_TRUE(testing::wait_until([this] { return !held->publish_future; }, 15000));
        EXPECT_TRUE(command->isEnabled());
        EXPECT_NE(made.cursor().shape(), Qt::BusyCursor);
        EXPECT_EQ(started.size(), one.wizard ? 1u : 0u);
        // However it ended, the sidebar marks the page shown.
        EXPECT_FALSE(held->hub->nav_buttons()[AuthorHub::PAGE_PUBLISH]->isChecked());
        // Buttons and stack pages share their indexes, so the current page's index finds the
        // button that must be marked.
        EXPECT_TRUE(held->hub->nav_buttons()[std::size_t(held->hub->stack()->currentIndex())]->isChecked());
        if (one.wizard) {
            EXPECT_EQ(json_text(started[0], "email"), email);
        }
        EXPECT_EQ(asked.empty(), !one.asked_authenticated.has_value());
        if (one.asked_authenticated) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], *one.asked_authenticated);
        }
        // Written back from the service's own copy, so that a row added after this one could sign
        // in again.
        if (!one.configuration) {
            testing::write_bytes(config, QByteArray::fromStdString(service.accounts_config().dump()));
        }
    }
}

TEST_F(LoginRestoreTest, TheAccountDialogInTheHubKeepsAuthorThroughAConnectionFailure) {
    struct Case {
        const char* name;
        Json fault;
        bool keeps_author;
    };
    // Both faults hit the account check. An unreadable answer says nothing about the login, so
    // Author stays open; a 401 refuses the login, so Author is withdrawn.
    const std::vector<Case> cases = {
        {"answer that is not JSON", Json{{"path", "/v1/account"}, {"status", 200}, {"body", "not json"}}, true},
        {"login refused", Json{{"path", "/v1/account"}, {"status", 401}, {"body", R"({"error": "expired"})"}}, false},
    };
    accounts::install(registry);
    // The terms were agreed to on this computer, so the dialog opens straight away.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, file(QStringLiteral("settings")));
    // The QSettings made next names no format, so both formats are pointed at the test's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, file(QStringLiteral("settings")));
    QSettings(QString::fromLatin1(accounts::CONSENT_ORGANIZATION), QString::fromLatin1(accounts::CONSENT_APPLICATION))
        .setValue(QString::fromLatin1(accounts::CONSENT_KEY), true);
    int account = 0;
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        sign_in(QStringLiteral("dialog%1@example.com").arg(++account));
        shell::MainWindow& made = window();
        made.show();
        ASSERT_TRUE(testing::wait_until([&made] { return author_access_ready(made); }, 15000));
        const QString id = account_id();
        show_author_workspace(made);
        ASSERT_EQ(made.main_workspace()->currentWidget(), held->hub);
        ASSERT_TRUE(testing::wait_until([this] { return !held->hub->load_pending(); }, 15000));
        // Set only after the restore and the hub's load are over, so that it meets the dialog's
        // own check.
        service.fault(one.fault);

        bool checked = false;
        // show_account below returns only when the dialog ends. The checks are therefore queued
        // beforehand and run in the event loop that turns while the dialog is open.
        QTimer::singleShot(0, &made, [&] {
            auto* dialog = held->hub->findChild<accounts::AccountDialog*>();
            if (!dialog) {
                // Any other dialog is closed before giving up; left open, it could keep
                // show_account from returning.
                for (QDialog* other : made.findChildren<QDialog*>()) other->reject();
                FAIL() << "the account dialog is not a hub page";
            }
            EXPECT_TRUE(testing::wait_until([dialog] { return !dialog->pending(); }, 15000));
            QTest::qWait(150);
            checked = true;
            if (one.keeps_author) {
                EXPECT_TRUE(dialog->isVisible());
                EXPECT_FALSE(dialog->status->text().isEmpty());
                EXPECT_EQ(account_id(), id);
                EXPECT_EQ(made.main_workspace()->currentWidget(), held->hub);
                EXPECT_FALSE(made.menuBar()->isEnabled());
                // Ends the dialog from its hub page, which lets show_account return.
                held->hub->stack()->currentWidget()->findChild<QPushButton*>(QStringLiteral("SecondaryButton"))->click();
            } else {
                // Withdrawn: Author closed, which ends the embedded dialog too.
                EXPECT_FALSE(author_access_ready(made));
                EXPECT_NE(made.main_workspace()->currentWidget(), held->hub);
            }
        });
        made.registry().get<shell::AccountHooks>().show_account(made, resource_root(), false);
        // Still false if the queued function gave up early or did not run, since FAIL leaves only
        // that function.
        EXPECT_TRUE(checked);
        EXPECT_TRUE(made.menuBar()->isEnabled());
        EXPECT_EQ(author_access_ready(made), one.keeps_author);
        EXPECT_EQ(made.main_workspace()->currentWidget() == held->hub, one.keeps_author);
        service.reset();
    }
}

TEST_F(LoginRestoreTest, WithoutPublishInstalledItsEntryPointsStayDisabled) {
    shell::MainWindow& made = window();
    Json profile{{"account",
                  {{"accountId", "a1"}, {"emailVerified", true}, {"termsAcceptance", {{"acceptedAt", "2026-01-02"}}}}}};
    // This profile makes the account ready for Author, so the missing publish feature is the
    // reason left for the command to stay off.
    refresh_author_access(made, profile);
    EXPECT_FALSE(made.menus().publish_action->isEnabled());
    EXPECT_FALSE(held->hub->callbacks().new_publication);
}

}  // namespace
}  // namespace evrelle::author_hub
