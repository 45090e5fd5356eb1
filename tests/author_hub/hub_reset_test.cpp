// "Delete all (Debug)" against a real service: only an administrator sees it, only the exact
// confirmation sends anything, the request id is kept until the reset completes, and the purge
// takes only the resetting account's local records.
#include "accounts/account_client.h"
#include "aids/aids_plugins.h"
#include "author_hub/catalog.h"
#include "author_hub/full_reader.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_own_pages.h"
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/hub_window_service.h"
#include "author_hub/preferences.h"
#include "common/ids.h"
#include "shell/main_window.h"
#include "shell/reader_controller.h"
#include "support/service/data_folder.h"
#include "support/service/test_service.h"
#include "support/test_support.h"
#include "support/window/window_test.h"
#include "workspace/workspace_plugins.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

namespace evrelle::author_hub {
namespace {

// Each test calls open_author first, which sets `made` and `held`, and every other helper reads
// one of the two. Prompts are scripted: a test queues the typed answer in `prompts->typed`, then
// reads what was asked from `text_titles` and `text_labels` and what was announced from `shown`.
// `reset_future` on the bridge holds a value from the start of a reset until the window has
// handled its end, so an empty one means nothing is running.
class HubResetTest : public HubWindowServiceTest {
protected:

    // Signs in with terms accepted (an administrator when asked) and opens Author with its library loaded.
    void open_author(const QString& email, bool administrator) {
        accounts::EvrelleAccountClient client = accounts::account_client();
        client.sign_in(email, QStringLiteral("correct horse"), true);
        client.accept_terms();
        // The role is granted before the window exists, so the first library load already reads an
        // administrator's account.
        if (administrator) {
            ASSERT_EQ(service.grant_admin(email), 0);
        }
        made = &make_window();
        // The full reader is what lets the local purge finish. With the placeholder controller in
        // its place a reset ends as incomplete, as the last test shows.
        made->set_reader_controller(std::make_unique<FullReaderController>());
        held = bridge(*made);
        ASSERT_TRUE(testing::wait_until([this] { return author_access_ready(*made); }, 15000));
        show_author_workspace(*made);
        // The tests read the account and the button's visibility straight after this helper, and
        // both depend on a finished load.
        ASSERT_TRUE(testing::wait_until([this] { return !held->hub->load_pending(); }, 15000));
    }
    QPushButton* button() const {
        return held->hub->findChild<QPushButton*>(QString::fromLatin1(DEBUG_DELETE_ALL_BUTTON));
    }
    // Reads the id back from the stored preferences of the account the hub shows now. A missing
    // key, a value that is not text and an empty string all give an empty result, so a completed
    // reset looks the same as one never started.
    QString pending_id() const {
        const OrderedJson stored = preferences::load(held->hub->account());
        const auto found = stored.find("pendingEcosystemReset");
        return found != stored.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
    }
    bool reset_sent() {
        for (const Json& request : service.requests())
            if (json_text(request, "target").contains(QStringLiteral("debug-reset"))) return true;
        return false;
    }
    // Confirms with `typed` and waits for the reset, if one started, to be handled.
    void delete_all(const std::optional<QString>& typed) {
        // The answer must be queued before the click, because click() runs the button's handler
        // directly. An empty optional stands for a cancelled prompt.
        prompts->typed.push_back(typed);
        button()->click();
        // When the confirmation is refused no future is ever set, so this wait ends at once.
        ASSERT_TRUE(testing::wait_until([this] { return !held->reset_future; }, 30000));
        // A finished reset reloads the hub; the next may start once it has loaded.
        ASSERT_TRUE(testing::wait_until([this] { return !held->hub->load_pending(); }, 15000));
    }

    shell::MainWindow* made = nullptr;
    WindowBridge* held = nullptr;
};

TEST_F(HubResetTest, OnlyAnAdministratorSeesTheButtonAndTheCommandRefusesOthers) {
    open_author(QStringLiteral("ann@example.com"), false);
    ASSERT_TRUE(button());
    // isVisibleTo asks whether the button would show if the hub did, so the result does not depend
    // on the window being on screen.
    EXPECT_FALSE(button()->isVisibleTo(held->hub));
    // Calls the command directly, past the hidden button, to check its own refusal. The empty
    // `text_titles` below shows that it refuses before asking for a confirmation.
    author_hub_debug_delete_all(*made);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].text, QStringLiteral("Sign in with an administrator account to reset its authored content."));
    EXPECT_TRUE(prompts->text_titles.isEmpty());
    EXPECT_FALSE(reset_sent());
}

TEST_F(HubResetTest, AnythingButTheExactConfirmationSendsNothing) {
    open_author(QStringLiteral("ann@example.com"), true);
    ASSERT_TRUE(button()->isVisibleTo(held->hub));
    // Near misses in case, leading, trailing and inner spaces, then an empty answer and a
    // cancelled prompt. They fail if the comparison ever starts to trim or fold its input. Each
    // try asks once, hence the six titles below.
    for (const std::optional<QString>& typed : std::vector<std::optional<QString>>{
             QStringLiteral("delete all"), QStringLiteral(" DELETE ALL"), QStringLiteral("DELETE ALL "),
             QStringLiteral("DELETE  ALL"), QString(), std::nullopt}) {
        delete_all(typed);
        EXPECT_TRUE(pending_id().isEmpty()) << typed.value_or(QStringLiteral("(cancelled)")).toStdString();
    }
    EXPECT_EQ(prompts->text_titles.size(), 6);
    EXPECT_TRUE(prompts->text_labels.value(0).endsWith(QStringLiteral("\n\nType DELETE ALL to confirm:")));
    EXPECT_TRUE(prompts->shown.empty());
    EXPECT_FALSE(reset_sent());
}

TEST_F(HubResetTest, AFailedResetKeepsItsIdAndTheNextOnePurgesOnlyThisAccountsRecords) {
    open_author(QStringLiteral("ann@example.com"), true);
    const QString ann = json_text(held->hub->account(), "accountId");
    const QString location = made->location();
    catalog::register_project_as(ann, location, QStringLiteral("ann-book"), QStringLiteral("Ann"), QString(),
                                 QString::fromLatin1(catalog::FORMAT_PROJECTS), true);
    // This record lies in the same location as Ann's, so the purge has to choose by account and
    // not by folder.
    catalog::register_project_as(QStringLiteral("someone-else"), location, QStringLiteral("other-book"),
                                 QStringLiteral("Other"), QString(), QString::fromLatin1(catalog::BETA_MANUSCRIPTS), true);

    // The fault answers one request only. The first reset fails with 400 and the second one
    // reaches the service.
    service.fault(Json{{"path", "/v1/author/debug-reset"}, {"status", 400}, {"body", ""}, {"times", 1}});
    delete_all(QStringLiteral("DELETE ALL"));
    const QString first_id = pending_id();
    EXPECT_TRUE(is_uuid(first_id));
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, QStringLiteral("Ecosystem reset incomplete"));
    EXPECT_TRUE(prompts->shown[0].text.endsWith(
        QStringLiteral("\n\nThe reset may be partially complete. Use Delete all again to resume the same reset.")));
    // Local records are left alone while the cloud part has not succeeded, and the button returns
    // to its normal text and state so that the reset can be resumed.
    EXPECT_EQ(catalog::entries_for(ann, location, QString::fromLatin1(catalog::FORMAT_PROJECTS)).size(), 1u);
    EXPECT_EQ(button()->text(), QString::fromUtf8(DEBUG_DELETE_ALL_TEXT));
    EXPECT_TRUE(button()->isEnabled());

    delete_all(QStringLiteral("DELETE ALL"));
    // `shown` keeps growing over the test, so the second message is at index 1.
    ASSERT_EQ(prompts->shown.size(), 2u);
    EXPECT_EQ(prompts->shown[1].title, QStringLiteral("Ecosystem reset complete")) << prompts->shown[1].text.toStdString();
    EXPECT_TRUE(pending_id().isEmpty());
    EXPECT_TRUE(catalog::entries_for(ann, location, QString::fromLatin1(catalog::FORMAT_PROJECTS)).empty());
    // Another author's record and the owner file stay.
    EXPECT_EQ(catalog::entries_for(QStringLiteral("someone-else"), location, QString::fromLatin1(catalog::BETA_MANUSCRIPTS)).size(), 1u);
    EXPECT_TRUE(QFile::exists(QDir(location).filePath(QString::fromLatin1(catalog::OWNER_FILE))));
}

TEST_F(HubResetTest, AResetThatEndsAfterASignOutCleansUpForTheAccountThatStartedIt) {
    open_author(QStringLiteral("ann@example.com"), true);
    // A copy, because the hub's own account changes on sign-out and Ann's preferences are still
    // needed after it.
    const Json ann = held->hub->account();
    catalog::register_project_as(json_text(ann, "accountId"), made->location(), QStringLiteral("ann-book"), QStringLiteral("Ann"),
                                 QString(), QString::fromLatin1(catalog::FORMAT_PROJECTS), true);
    // delete_all is not used here: it would wait until the reset is handled, and the sign-out has
    // to come before that.
    prompts->typed.push_back(QStringLiteral("DELETE ALL"));
    button()->click();
    ASSERT_TRUE(held->reset_future);
    // The cloud part ends while the author signs out, before the window collects it.
    held->reset_future->waitForFinished();
    author_sign_out(*made);
    ASSERT_TRUE(testing::wait_until([this] { return !held->reset_future; }, 30000));

    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, QStringLiteral("Ecosystem reset complete"));
    // The "?" default tells a missing key from an emptied one: the key must still be there and
    // hold an empty string.
    EXPECT_EQ(preferences::load(ann).value("pendingEcosystemReset", "?"), "");
    EXPECT_TRUE(catalog::entries_for(json_text(ann, "accountId"), made->location(),
                                     QString::fromLatin1(catalog::FORMAT_PROJECTS)).empty());
    // Nothing of it lands in the signed-out preferences.
    EXPECT_FALSE(preferences::load(held->hub->account()).contains("pendingEcosystemReset"));
}

TEST_F(HubResetTest, APurgeWaitsForARunningSyncWithoutBlockingTheWindow) {
    int tries = 0;
    // Stands in for the purge and reports false twice, then true, so a completed reset needs
    // exactly three calls. It is set before the window is made.
    registry.edit<shell::ReaderHooks>().purge_local_workflows = [&tries](const QString&, const QString&, const QString&,
                                                                       const QStringList&) { return ++tries >= 3; };
    open_author(QStringLiteral("ann@example.com"), true);
    delete_all(QStringLiteral("DELETE ALL"));
    EXPECT_EQ(tries, 3);  // asked again from a timer while the sync held the journals
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, QStringLiteral("Ecosystem reset complete"));
    EXPECT_TRUE(pending_id().isEmpty());
}

TEST_F(HubResetTest, WithoutAReaderJournalTheCompletedResetDeletesNothingHere) {
    open_author(QStringLiteral("ann@example.com"), true);
    // Swapped after the hub has loaded, so the reader is the one thing that differs from a normal
    // reset.
    made->set_reader_controller(std::make_unique<shell::PlaceholderReaderController>());
    const QString ann = json_text(held->hub->account(), "accountId");
    catalog::register_project_as(ann, made->location(), QStringLiteral("ann-book"), QStringLiteral("Ann"), QString(),
                                 QString::fromLatin1(catalog::FORMAT_PROJECTS), true);
    delete_all(QStringLiteral("DELETE ALL"));
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, QStringLiteral("Ecosystem reset incomplete"));
    // No fault is set on the service, so the missing local purge alone makes the reset incomplete.
    // The id stays for another try.
    EXPECT_FALSE(pending_id().isEmpty());
    EXPECT_EQ(catalog::entries_for(ann, made->location(), QString::fromLatin1(catalog::FORMAT_PROJECTS)).size(), 1u);
}

}  // namespace
}  // namespace evrelle::author_hub
