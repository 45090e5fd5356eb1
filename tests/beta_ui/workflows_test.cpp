// "Delete Beta Read" and "Open Beta Applications" in a window with the hub and the reader
// controller, signed in to a real service: what each shows after its worker job and what the
// journal and the service hold then.
#include "accounts/account_client.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "beta/records/dashboard_data.h"
#include "beta/records/ordered_members.h"
#include "beta/ui/dashboard_page.h"
#include "beta/ui/open_beta.h"
#include "beta/ui/removal_dialog.h"
#include "beta_ui/beta_window_test.h"
#include "common/ids.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/main_window.h"
#include "support/reader/journal_fixture.h"
#include "workspace/workspace_plugins.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace evrelle::beta {
namespace {

// The beta read that `SetUp` saves in the journal and puts in the hub.
const char* const BOOK = "7a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
// A book the journal and the hub's projects do not hold, used where a test needs an unknown or
// cloud-only beta read.
const char* const OTHER_BOOK = "8b3c4d5e-6f7a-4b8c-9d0e-1f2a3b4c5d6e";

// Signs in, opens a window with the hub and the reader controller, and saves one active beta read.
// Dialogs are mostly built directly and driven step by step through `finish`; the tests about
// closing leave the dialog's own poll running instead.
class BetaWorkflows : public window_testing::BetaWindowTest {
protected:
    void SetUp() override {
        BetaWindowTest::SetUp();
        // The account is signed in before the window is made, so the window starts with an author
        // who may use the service.
        accounts::account_client().sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), true);
        signed_in_window();
        controller = reader_controller();
        store->save_beta_setup(book, QStringLiteral("Salt Road"), OrderedJson::object(), QByteArray("cover"));
        store->set_beta_state(book, QStringLiteral("active"));
        record = author_hub::make_project(book, QStringLiteral("Salt Road"));
        record->kind = author_hub::AuthorProjectKind::BETA;
        // The hub's list gets the same record that tests hand to `OpenBetaDialog`, and it is what
        // makes this book known to `manage_open_beta`.
        hub()->projects().push_back(record);
        // Forgets the requests made while signing in, so that tests can compare the complete list
        // of calls, or expect none.
        service.reset();
    }

    author_hub::AuthorHub* hub() const { return author_hub::bridge(*window)->hub; }

    // A saved contact who holds a delivered copy of the book.
    QString holder(const char* name) { return reader::testing::add_holder(*store, book, name); }

    // Completes one worker job by hand. `slot` is the dialog's own job member, `job` or `pending`,
    // passed by reference because `collect` works on that member. A failed ASSERT leaves only this
    // helper, not the test that called it.
    template <class Dialog>
    static void finish(Dialog& dialog, auto& slot) {
        // Stopped before the wait, or the timer could collect the job first and the `collect`
        // below would find nothing to do.
        dialog.poll->stop();
        // Catches a step that started no job, before the wait dereferences an empty slot.
        ASSERT_TRUE(slot);
        ASSERT_TRUE(testing::wait_until([&] { return slot->isFinished(); }, 20000));
        dialog.collect();
    }

    // Reader `who` (verified at sign-up) applies to `document`; the application's id.
    std::string apply(const char* who, const char* document = BOOK) {
        const testing::TestService::Session session = service.sign_up(QString::fromLatin1(who) + QStringLiteral("@example.com"));
        // Sent with the reader's own token, since it is the reader and not the signed-in author
        // who applies.
        const testing::ServiceAnswer answer =
            service.account(QStringLiteral("/v1/beta-applications"), session.id_token, Json{{"documentId", document}});
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json().value("invitationId", std::string());
    }

    // Gives the addresses in the order of `shown`, which is also the order in which tests index it
    // for accepting and declining.
    std::vector<QString> row_names(const OpenBetaDialog& dialog) const {
        std::vector<QString> names;
        for (const Json& application : dialog.shown) names.push_back(json_text(application, "email"));
        return names;
    }

    // The bodies of the opportunities posted since the last reset.
    std::vector<Json> posted_opportunities() {
        std::vector<Json> bodies;
        for (const Json& request : service.requests())
            if (json_text(request, "target") == u"/v1/beta-opportunities")
                bodies.push_back(Json::parse(request["body"].get<std::string>()));
        // The recorded body is a string holding JSON, so it is parsed again and compared as a
        // value, whatever the order of its members.
        return bodies;
    }

    reader::ReaderController* controller = nullptr;
    author_hub::ProjectPtr record;
    const QString book = QString::fromLatin1(BOOK);
};

// ---- Delete Beta Read ----

TEST_F(BetaWorkflows, ABetaReadNobodyReceivedGoesAtTheFirstPressAndTheHubShowsItsBetaPage) {
    // The checks on the dialog sit inside the step below. If the dialog never opened they would be
    // skipped silently, and this flag turns that into a failure.
    bool ran = false;
    prompts->steps[QStringLiteral("Delete Beta Read")] = [&ran](QDialog& shown) {
        // The cast to a reference throws if another kind of dialog appears under this title.
        auto& dialog = dynamic_cast<BetaRemovalDialog&>(shown);
        ran = true;
        EXPECT_EQ(dialog.action->text(), "Notify Readers and Request Deletion");
        // The button is disabled and the status changed as soon as the click returns, while the
        // job is still running, so a second press cannot start another removal.
        dialog.action->click();
        EXPECT_FALSE(dialog.action->isEnabled());
        EXPECT_EQ(dialog.status->text(), "Checking readers and saving removal alerts…");
        // The dialog's own poll collects the job and closes it.
        EXPECT_TRUE(testing::wait_until([&] { return !dialog.job; }, 20000));
        return dialog.result();
    };
    // Goes through the hook the hub itself uses, so the page change checked at the end is covered
    // as well.
    registry.get<author_hub::BetaHubHooks>().show_beta_removal(*window, book, QStringLiteral("Salt Road"));
    EXPECT_TRUE(ran);
    // No copy was delivered, so there is nobody to wait for and the one press carries the removal
    // through to the journal.
    EXPECT_EQ(store->deleted_beta_projects(), reader::IdSet{book});
    std::vector<std::string> calls;
    for (const Json& request : service.requests())
        if (json_text(request, "target").startsWith(QStringLiteral("/v1/beta-removals/")))
            calls.push_back(json_text(request, "target").toStdString());
    // The order matters: the removal is requested first and finished second. The comparison also
    // rules out repeated calls to these routes.
    EXPECT_EQ(calls, (std::vector<std::string>{std::string("/v1/beta-removals/") + BOOK,
                                               std::string("/v1/beta-removals/") + BOOK + "/finish"}));
    EXPECT_TRUE(hub()->nav_buttons()[author_hub::AuthorHub::PAGE_BETAS]->isChecked());
}

TEST_F(BetaWorkflows, AWaitingReaderIsListedAndTheNextDialogStartsWithTheCheck) {
    // A delivered copy is what makes the removal wait: Ann has to acknowledge it before the beta
    // read may go.
    holder("Ann");
    BetaRemovalDialog dialog(*window, *controller, book, QStringLiteral("Salt <b>Road</b>"), window);
    dialog.start();
    finish(dialog, dialog.job);
    ASSERT_EQ(dialog.readers->count(), 1);
    EXPECT_EQ(dialog.readers->item(0)->text(), "Ann · Waiting for acknowledgement");
    EXPECT_EQ(dialog.action->text(), "Check Reader Acknowledgements");
    EXPECT_TRUE(dialog.action->isEnabled());
    EXPECT_TRUE(dialog.status->text().startsWith(QStringLiteral("Removal requested. Readers keep access")));
    // The dialog has not accepted itself, because the removal is requested but not finished.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // This dialog is never started, so its label can come only from the request already stored for
    // the book.
    BetaRemovalDialog again(*window, *controller, book, QStringLiteral("Salt Road"), window);
    EXPECT_EQ(again.action->text(), "Check Reader Acknowledgements");
}

// The program finishes a removal on its own once the last reader acknowledged it; an open dialog
// then closes instead of naming readers it no longer waits for.
TEST_F(BetaWorkflows, AnOpenDialogClosesWhenTheRemovalFinishedWithoutIt) {
    const QString ann = holder("Ann");
    BetaRemovalDialog dialog(*window, *controller, book, QStringLiteral("Salt Road"), window);
    dialog.show();
    dialog.start();
    // Waits without `finish`, which would stop the poll; here the poll must keep running to notice
    // the change made behind the dialog's back.
    ASSERT_TRUE(testing::wait_until([&] { return !dialog.job; }, 20000));
    ASSERT_EQ(dialog.action->text(), "Check Reader Acknowledgements");
    // What the program does once the service says the last reader acknowledged.
    store->acknowledge_beta_removal(book, ann);
    // The acknowledgement, the cloud's confirmation and the deletion go straight to the journal.
    // The dialog is told nothing and has to find out by itself.
    store->confirm_cloud_removal(book);
    store->delete_beta_project(book);
    // Accepted, unlike the Rejected of a dialog still waiting, tells the caller that the beta read
    // is gone.
    EXPECT_TRUE(testing::wait_until([&] { return dialog.result() == QDialog::Accepted; }, 5000));
}

TEST_F(BetaWorkflows, AnotherAccountsRequestIsKeptAndTheDialogSaysWhy) {
    // The request is stored beforehand under an owner other than the account signed in by `SetUp`.
    store->request_beta_removal(book, QStringLiteral("Salt Road"), {true, {}, QStringLiteral("another-account")});
    BetaRemovalDialog dialog(*window, *controller, book, QStringLiteral("Salt Road"), window);
    dialog.start();
    finish(dialog, dialog.job);
    // The reason is set between a fixed opening and "Try again.", and the button stays usable so
    // that the author can retry after signing in to the right account.
    EXPECT_EQ(dialog.status->text(), "Removal could not complete: Sign in with the author account that requested this "
                                     "removal. The beta read has been kept. Try again.");
    EXPECT_TRUE(dialog.action->isEnabled());
    // The refused attempt must neither take over the stored request nor delete the book.
    EXPECT_EQ(store->beta_removal(book)->cloud_owner, "another-account");
    EXPECT_TRUE(store->deleted_beta_projects().empty());
}

// ---- Open Beta Applications ----

TEST_F(BetaWorkflows, ManageOpenBetaOpensNothingWithoutABookOrAReadyAccount) {
    EXPECT_EQ(manage_open_beta(*window, *controller, std::nullopt), "Choose an active beta-read book first.");
    // An id the hub has no project for is answered like no choice at all.
    EXPECT_EQ(manage_open_beta(*window, *controller, QString::fromLatin1(OTHER_BOOK)),
              "Choose an active beta-read book first.");
    // Replaces the profile with one whose address is not verified. The book is valid in the next
    // call, so only the account can be the reason for its refusal.
    author_hub::refresh_author_access(*window, window_testing::ready_profile(false));
    EXPECT_EQ(manage_open_beta(*window, *controller, book), "Verify your email address to continue.");
    // All three refusals are decided in the program, before anything is sent.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(BetaWorkflows, AnOpportunityCarriesOnlyWhatTheBetaReadHasAndItsRowsOnlyThisBook) {
    OpenBetaDialog dialog(*controller, record, window);
    EXPECT_EQ(dialog.windowTitle(), "Open Beta Applications");
    EXPECT_EQ(dialog.size(), QSize(520, 420));
    ASSERT_TRUE(dialog.dismiss_button);
    EXPECT_EQ(dialog.dismiss_button->text(), "Close");
    dialog.show();
    // Closing only hides the dialog; the object lives on the stack, and the rest of the test goes
    // on using it.
    dialog.dismiss_button->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.post_opportunity(true);
    // Read before the job is collected, these two checks see the state while the request is under
    // way.
    EXPECT_EQ(dialog.status->text(), "Updating…");
    EXPECT_FALSE(dialog.refresh_button->isEnabled());
    finish(dialog, dialog.pending);
    EXPECT_EQ(dialog.status->text(), "Applications are open. No pending applications.");
    EXPECT_TRUE(dialog.refresh_button->isEnabled());
    // The setup was saved as an empty object, so the post has just these three members; details
    // that are absent are left out rather than sent blank.
    EXPECT_EQ(posted_opportunities(),
              (std::vector<Json>{Json{{"documentId", BOOK}, {"documentTitle", "Salt Road"}, {"state", "available"}}}));

    apply("cy");
    // Opens the other book directly through the client, past the dialog, so that an application
    // for it can exist as well.
    accounts::account_client().beta_opportunity(OrderedJson{{"documentId", OTHER_BOOK}, {"state", "available"}});
    apply("dee", OTHER_BOOK);
    dialog.load();
    finish(dialog, dialog.pending);
    // The author now has two applications on the service, and the dialog must keep only the one
    // for its own book.
    EXPECT_EQ(row_names(dialog), std::vector<QString>{QStringLiteral("cy@example.com")});
    EXPECT_EQ(dialog.status->text(), "Applications are open. Approve readers to allow manuscript delivery.");

    // What the beta read tells readers cannot be read: nothing is sent, the rows stay.
    service.reset();
    // With the table gone, reading the beta read's details fails before a request can be built.
    store->write([](SQLite::Database& database) { database.exec("DROP TABLE beta_projects"); });
    dialog.post_opportunity(false);
    // No job was started, so there is nothing to collect; the error has to be in the status
    // already.
    EXPECT_FALSE(dialog.pending);
    EXPECT_FALSE(dialog.status->text().isEmpty());
    EXPECT_TRUE(posted_opportunities().empty());
    EXPECT_EQ(row_names(dialog), std::vector<QString>{QStringLiteral("cy@example.com")});
}

TEST_F(BetaWorkflows, AcceptingReusesTheContactInAnyCaseAndOnlyTheFirstOfTwoClicksCounts) {
    OpenBetaDialog dialog(*controller, record, window);
    dialog.post_opportunity(true);
    finish(dialog, dialog.pending);
    const QString saved = store->add_reader(QStringLiteral("cy@example.com"), QStringLiteral("Cy"));
    // Changes the saved address behind the journal's own methods, so it differs from the
    // application's lower-case address in case only.
    store->write([](SQLite::Database& database) { database.exec("UPDATE readers SET email = 'Cy@Example.COM'"); });
    apply("cy");
    apply("dee");
    dialog.load();
    finish(dialog, dialog.pending);
    ASSERT_EQ(dialog.shown.size(), 2u);

    // Accepting starts a job and leaves `shown` as it is until that job is collected, which is why
    // index 1 is still valid in the next line.
    dialog.accept(dialog.shown[0]);
    dialog.accept(dialog.shown[1]);  // dropped: a request is pending
    finish(dialog, dialog.pending);
    // Only Cy's row is gone. Had the second click counted, Dee's would have gone too, and there
    // would be two contacts below.
    EXPECT_EQ(row_names(dialog), std::vector<QString>{QStringLiteral("dee@example.com")});
    ASSERT_EQ(store->readers().size(), 1u);
    const std::vector<reader::BetaReader> participants = store->beta_readers(book);
    ASSERT_EQ(participants.size(), 1u);
    // The participant carries the id of the contact saved earlier, so the address was matched
    // regardless of case and no duplicate was made.
    EXPECT_EQ(participants[0].id, saved);
    EXPECT_FALSE(participants[0].paused);
    // The applicant is invited on the service as an invited reader is, so the dashboard lists them
    // and its Send update goes through their invitation.
    EXPECT_TRUE(dialog.status->text().startsWith(QStringLiteral("cy@example.com is invited.")));
    EXPECT_TRUE(dialog.accepted());
    reader::AccountBetaClient client(accounts::account_client());
    // Reads the invitation back from the service instead of relying on the dialog's status, since
    // a journal entry alone would not put the reader on the dashboard.
    const CloudDashboard cloud = load_cloud_dashboard(controller->service(), client, book);
    ASSERT_EQ(member(cloud, "betaProgress").size(), 1u);
    EXPECT_EQ(member_text(member(cloud, "betaProgress")[0], "email"), QStringLiteral("cy@example.com"));
    EXPECT_EQ(member_text(member(cloud, "betaProgress")[0], "state"), QStringLiteral("pending"));
    EXPECT_FALSE(member_text(member(cloud, "betaProgress")[0], "invitationId").isEmpty());

    // Index 0 is Dee now, as Cy's row was removed when the accept was collected.
    dialog.decline(json_text(dialog.shown[0], "invitationId"));
    finish(dialog, dialog.pending);
    EXPECT_TRUE(dialog.shown.empty());
    EXPECT_EQ(dialog.status->text(), "Applications are open. No pending applications.");
    // Declining saves no contact: Cy is still the only one.
    EXPECT_EQ(store->readers().size(), 1u);
}

TEST_F(BetaWorkflows, AcceptingForABetaReadKnownOnlyFromTheCloudSavesOnlyTheContact) {
    // This record is neither saved in the journal nor added to the hub, which leaves the dialog
    // with a beta read that has no local row.
    const author_hub::ProjectPtr cloud = author_hub::make_project(QString::fromLatin1(OTHER_BOOK), QStringLiteral("Cloud"));
    cloud->kind = author_hub::AuthorProjectKind::BETA;
    OpenBetaDialog dialog(*controller, cloud, window);
    // Applications are opened for this book first, so that Dee has something to apply to.
    dialog.post_opportunity(true);
    finish(dialog, dialog.pending);
    apply("dee", OTHER_BOOK);
    dialog.load();
    finish(dialog, dialog.pending);
    ASSERT_EQ(dialog.shown.size(), 1u);
    dialog.accept(dialog.shown[0]);
    finish(dialog, dialog.pending);
    ASSERT_EQ(store->readers().size(), 1u);
    EXPECT_EQ(store->readers()[0].email, "dee@example.com");
    // The contact is kept, but the journal has no beta read to attach her to, so no participant
    // may appear.
    EXPECT_TRUE(store->beta_readers(QString::fromLatin1(OTHER_BOOK)).empty());
}

TEST_F(BetaWorkflows, ApplicationsItCannotActOnAreLeftOutAndAFailedRefreshKeepsTheRows) {
    OpenBetaDialog dialog(*controller, record, window);
    // Only the first entry can be acted on, and its empty display name does not count against it.
    // The others lack an id, an address or a book, have a number for an address, or are not
    // objects; each must be skipped without losing the good row.
    const Json listing{{"applications",
                        {{{"invitationId", "a1"}, {"documentId", BOOK}, {"email", "ok@example.com"}, {"displayName", ""}},
                         {{"invitationId", ""}, {"documentId", BOOK}, {"email", "no-id@example.com"}},
                         {{"invitationId", "a3"}, {"documentId", BOOK}},
                         {{"invitationId", "a4"}, {"email", "no-book@example.com"}},
                         {{"invitationId", "a5"}, {"documentId", BOOK}, {"email", 5}},
                         "not an object"}}};
    // Each answer is used once: the first load gets the listing with status 200, the second the
    // 503.
    service.fault(Json::array({Json{{"method", "GET"}, {"path", "/v1/beta-applications"}, {"status", 200},
                                    {"body", listing.dump()}, {"times", 1}},
                               Json{{"method", "GET"}, {"path", "/v1/beta-applications"}, {"status", 503},
                                    {"body", Json{{"error", {{"message", "Down for a moment."}}}}.dump()}, {"times", 1}}}));
    dialog.load();
    finish(dialog, dialog.pending);
    EXPECT_EQ(row_names(dialog), std::vector<QString>{QStringLiteral("ok@example.com")});
    dialog.load();
    finish(dialog, dialog.pending);
    // A failed refresh must not empty the list, so the row from the first load is still there.
    EXPECT_EQ(row_names(dialog), std::vector<QString>{QStringLiteral("ok@example.com")});
    // The status must also stop showing the text of a successful load, or the author would not
    // learn that the rows may be out of date.
    EXPECT_NE(dialog.status->text(), "Approve readers to allow manuscript delivery.");
    EXPECT_FALSE(dialog.status->text().isEmpty());
}

}  // namespace
}  // namespace evrelle::beta
