// Notify-then-remove against a real service: the job that records the request and removes what
// nobody holds, and the background pass that finishes requests once every reader acknowledged.
#include "accounts/account_error.h"
#include "beta/records/removal.h"
#include "common/error.h"
#include "common/ids.h"
#include "support/account_client/service_client.h"
#include "support/reader/journal_fixture.h"

#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>

namespace evrelle::beta::testing {
namespace {

// The tests put a beta read in a journal, run the removal job or the background pass, and compare
// the outcome, the journal's records and the requests the service received. A press records the
// request and removes the read at once when nobody is left to wait for. Otherwise
// acknowledge_beta_removal and a later finish_pending_removals complete it. Replies can be
// scripted ahead of a call to reach states the service would not give by itself. Reading the
// request log also empties it, so tests clear it just before the step they measure.
const char* const REMOVAL_DOCUMENT = "6c1f7b2d-3e4a-4b5c-9d8e-0f1a2b3c4d5e";

// Runs the action and returns the text of whatever standard exception it throws. The fixed text at
// the end makes an action that wrongly succeeds fail the comparison.
QString removal_failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error_text(error);
    }
    return QStringLiteral("(no error)");
}

// Part of the fixture is public because the case tables hold lambdas that take a Removal&. Inside
// a test, which is a derived class, protected members cannot be reached through a reference to the
// base.
class Removal : public evrelle::testing::ServiceClientTest {
public:
    // Leaves an active beta read with no readers and a signed-up author. The last call drops the
    // sign-up requests, so a test's first look at the log shows its own calls.
    void SetUp() override {
        ServiceClientTest::SetUp();
        account = sign_up_author();
        ASSERT_TRUE(folder.isValid());
        journal = std::make_unique<reader::ReaderStore>(folder.filePath(QStringLiteral("reader")));
        journal->save_beta_setup(document, QStringLiteral("Salt Road"), OrderedJson::object(), QByteArray("cover"));
        journal->set_beta_state(document, QStringLiteral("active"));
        take_requests();
    }

    // A saved contact who holds a delivered copy of the book.
    QString holder(const char* name) { return reader::testing::add_holder(*journal, document, name); }

    void exec(const std::string& statement) {
        journal->write([&](SQLite::Database& database) { database.exec(statement); });
    }

protected:
    // Can be called again for the same document: a repeated press carries on the open request.
    RemovalOutcome press() { return run_beta_removal(*journal, document, QStringLiteral("Salt Road"), false); }

    // The method and path of every account request since the last call, tokens left out.
    std::vector<std::string> service_calls() {
        // Keeps the targets that begin with the removal path; rfind with position 0 can match
        // nowhere but at the start. The log is emptied by the call, so a second call returns just
        // what came later.
        std::vector<std::string> calls;
        for (const Json& request : take_requests()) {
            const std::string target = json_text(request, "target").toStdString();
            if (target.rfind("/v1/beta-removals/", 0) == 0) calls.push_back(json_text(request, "method").toStdString() + " " + target);
        }
        return calls;
    }

    // Scripts a single reply with status 200 for this document, so a test that needs several must
    // call it before each request.
    void answer_removal(const char* method, const Json& body) {
        service_.fault(Json{{"method", method}, {"path", std::string("/v1/beta-removals/") + REMOVAL_DOCUMENT},
                            {"status", 200}, {"body", body.dump()}, {"times", 1}});
    }

public:
    // Declared before the journal, so it is destroyed after it: the store closes its files before
    // the folder is deleted.
    QTemporaryDir folder;
    std::unique_ptr<reader::ReaderStore> journal;
    QString account;
    const QString document = QString::fromLatin1(REMOVAL_DOCUMENT);
};

// In each case no reader has to be waited for, so one press both opens the request and finishes
// it, and the background pass is not needed.
TEST_F(Removal, ABetaReadThatNobodyHoldsIsRemovedAtTheFirstPress) {
    const std::string post = std::string("POST /v1/beta-removals/") + REMOVAL_DOCUMENT;
    const struct {
        const char* name;
        std::function<void(Removal&)> readers;
    } cases[] = {
        {"no readers", [](Removal&) {}},
        // An accepted applicant is a participant who was never sent the manuscript.
        {"accepted applicant", [](Removal& t) {
             // The call with false does not pause the reader. It puts the applicant among the beta
             // read's participants without any snapshot.
             t.journal->pause_beta_reader(t.document, t.journal->add_reader(QStringLiteral("applicant@example.org")), false);
         }},
        {"paused reader", [](Removal& t) { t.journal->pause_beta_reader(t.document, t.holder("Paula"), true); }},
        {"reader no longer eligible", [](Removal& t) {
             // holder runs while the statement text is being built, so the reader's row exists by
             // the time the update is executed.
             t.exec("UPDATE readers SET eligible = 0 WHERE id = '" + t.holder("Ines").toStdString() + "'");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new journal in its own folder keeps one case's deletion from barring the next case's
        // setup. The service is not reset, so later cases repeat a removal it has already finished
        // and must still see the same two calls.
        journal = std::make_unique<reader::ReaderStore>(folder.filePath(QString::fromLatin1(c.name)));
        journal->save_beta_setup(document, QStringLiteral("Salt Road"), OrderedJson::object(), QByteArray("cover"));
        c.readers(*this);
        take_requests();
        const RemovalOutcome outcome = press();
        EXPECT_TRUE(outcome.removed);
        EXPECT_TRUE(outcome.outstanding.empty());
        EXPECT_EQ(service_calls(), (std::vector<std::string>{post, post + "/finish"}));
        EXPECT_EQ(journal->deleted_beta_projects(), reader::IdSet{document});
        // Deletion keeps the record and marks it archived, so the beta read can still be looked up
        // afterwards.
        EXPECT_EQ(journal->beta_project(document)->state, "archived");
        // The journal bars the manuscript from a new beta read.
        EXPECT_EQ(removal_failure([&] {
                      journal->save_beta_setup(document, QStringLiteral("Salt Road"), OrderedJson::object(), QByteArray("c"));
                  }),
                  "This beta read is awaiting removal or has been removed.");
    }
}

// A request with one unacknowledged reader stays open through a background pass and a second
// press. After the acknowledgement, the next pass removes the read and returns its document.
TEST_F(Removal, AWaitingReaderKeepsTheBetaReadUntilTheyAcknowledge) {
    const QString ann = holder("Ann");
    const RemovalOutcome first = press();
    EXPECT_FALSE(first.removed);
    ASSERT_EQ(first.outstanding.size(), 1u);
    EXPECT_EQ(first.outstanding[0].name, "Ann");
    EXPECT_FALSE(first.outstanding[0].acknowledged);
    EXPECT_TRUE(journal->beta_removal(document));
    // The pass returns the documents it removed in this run, so an empty list means the request is
    // still waiting.
    EXPECT_TRUE(finish_pending_removals(*journal).empty());
    EXPECT_FALSE(press().removed);
    EXPECT_TRUE(journal->deleted_beta_projects().empty());

    journal->acknowledge_beta_removal(document, ann);
    EXPECT_EQ(finish_pending_removals(*journal), std::vector<QString>{document});
    EXPECT_EQ(journal->deleted_beta_projects(), reader::IdSet{document});
    // Manuscript snapshots stay.
    EXPECT_TRUE(journal->latest_received(ann, document));
}

// Ann is known twice, as a holder in the journal and through an invitation on the service. The row
// in cloud-beta.sqlite ties the two together, so she must appear once, under the service's name
// for her.
TEST_F(Removal, AReaderReachedThroughTheServiceIsCountedOnceThroughItsList) {
    const QString ann = holder("Ann");
    const std::string invitation(43, 'a');
    {
        // The inner block closes this connection before the job runs.
        SQLite::Database cloud(QDir(journal->directory()).filePath(QStringLiteral("cloud-beta.sqlite")).toStdString(),
                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        cloud.exec("CREATE TABLE snapshots (owner TEXT, id TEXT, invitation TEXT, reader TEXT, document TEXT, sha TEXT)");
        cloud.exec("INSERT INTO snapshots VALUES ('" + account.toStdString() + "', 's1', '" + invitation + "', '" +
                   ann.toStdString() + "', '" + REMOVAL_DOCUMENT + "', '')");
    }
    // Ann's entry leaves out the waited mark and Noor's sets it to false. The read stays because
    // of Ann alone, although both are returned as outstanding.
    answer_removal("POST", Json{{"authorAccountId", account.toStdString()},
                                {"state", "pending"},
                                {"readers", {{{"invitationId", invitation}, {"name", "Ann (cloud)"}, {"acknowledged", false}},
                                             // Never took the manuscript: listed, not waited for.
                                             {{"invitationId", std::string(43, 'b')}, {"name", "Noor"},
                                              {"acknowledged", true}, {"waited", false}}}}});
    const RemovalOutcome outcome = press();
    EXPECT_FALSE(outcome.removed);
    ASSERT_EQ(outcome.outstanding.size(), 2u);
    EXPECT_EQ(outcome.outstanding[0].name, "Ann (cloud)");
    EXPECT_TRUE(outcome.outstanding[0].waited);  // an answer without the mark waits as before
    EXPECT_FALSE(outcome.outstanding[1].waited);
    // The journal keeps no reader of its own for this request. Had Ann been recorded here too, she
    // would need a second acknowledgement that the service's list already covers.
    EXPECT_TRUE(journal->removal_readers(document).empty());
    EXPECT_EQ(journal->beta_removal(document)->cloud_owner, account);
}

// Both readers are listed, but Cleo counts as acknowledged from the start. Ann's acknowledgement
// is then the last one needed, and the next pass removes the read.
TEST_F(Removal, AReaderWhoseCopyNeverReachedTheServiceIsNotWaitedFor) {
    const QString ann = holder("Ann");
    // Cleo's copy was queued for the service, which was down; the queue stops at the request.
    const QString cleo = journal->add_reader(QStringLiteral("cleo@example.org"), QStringLiteral("Cleo"));
    // Built by hand so that its id is known: the row written to cloud-beta.sqlite below must carry
    // the same snapshot id to refer to this copy.
    reader::Snapshot snapshot;
    snapshot.snapshot_id = uid();
    snapshot.document_id = document;
    snapshot.author_id = journal->author_id();
    snapshot.reader_id = cleo;
    snapshot.document_title = QStringLiteral("Salt Road");
    snapshot.push_type = QStringLiteral("whole");
    snapshot.created_at = QString::fromLatin1(reader::testing::STAMP);
    snapshot.content = QStringLiteral("Once.");
    snapshot.source_version = uid();
    reader::testing::commit_snapshot(*journal, snapshot, QStringLiteral("pending"));
    {
        SQLite::Database cloud(QDir(journal->directory()).filePath(QStringLiteral("cloud-beta.sqlite")).toStdString(),
                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        cloud.exec("CREATE TABLE snapshots (owner TEXT, id TEXT, invitation TEXT, reader TEXT, document TEXT, sha TEXT)");
        cloud.exec("INSERT INTO snapshots VALUES ('" + account.toStdString() + "', '" + snapshot.snapshot_id.toStdString() +
                   "', '', '" + cleo.toStdString() + "', '" + REMOVAL_DOCUMENT + "', '')");
    }
    const RemovalOutcome first = press();
    EXPECT_FALSE(first.removed);
    ASSERT_EQ(first.outstanding.size(), 2u);
    EXPECT_EQ(first.outstanding[0].name, "Ann");
    EXPECT_FALSE(first.outstanding[0].acknowledged);
    EXPECT_EQ(first.outstanding[1].name, "Cleo");
    EXPECT_TRUE(first.outstanding[1].acknowledged);

    journal->acknowledge_beta_removal(document, ann);
    EXPECT_EQ(finish_pending_removals(*journal), std::vector<QString>{document});
}

// The request is recorded under an owner other than the signed-in account. The press and the
// background pass must both raise the error, leave the recorded owner as it was and delete
// nothing.
TEST_F(Removal, AnotherAccountCannotCarryOnTheRequest) {
    journal->request_beta_removal(document, QStringLiteral("Salt Road"), {true, {}, QStringLiteral("another-account")});
    EXPECT_EQ(removal_failure([&] { press(); }), REMOVAL_OWNER_MESSAGE);
    EXPECT_EQ(removal_failure([&] { finish_pending_removals(*journal); }), REMOVAL_OWNER_MESSAGE);
    EXPECT_EQ(journal->beta_removal(document)->cloud_owner, "another-account");
    EXPECT_TRUE(journal->deleted_beta_projects().empty());
}

TEST_F(Removal, AnAnswerItCannotReadRecordsNothing) {
    holder("Ann");
    const Json owner = account.toStdString();
    // In turn: no account id, an id that is a number, no readers, readers as an object instead of
    // a list, and a bare name where a reader object belongs.
    const Json answers[] = {
        Json{{"state", "pending"}, {"readers", Json::array()}},
        Json{{"authorAccountId", 7}, {"state", "pending"}, {"readers", Json::array()}},
        Json{{"authorAccountId", owner}, {"state", "pending"}},
        Json{{"authorAccountId", owner}, {"state", "pending"}, {"readers", Json::object()}},
        Json{{"authorAccountId", owner}, {"state", "pending"}, {"readers", {"Ann"}}},
    };
    for (const Json& answer : answers) {
        answer_removal("POST", answer);
        EXPECT_EQ(removal_failure([&] { press(); }), accounts::UNEXPECTED_RESPONSE_MESSAGE) << answer.dump();
        // The answer is checked before the journal is written, so a bad one leaves no half-made
        // request behind.
        EXPECT_FALSE(journal->beta_removal(document)) << answer.dump();
    }
}

// The journal holds a request that the service answers with the state none. That must not be read
// as finished: the cloud part stays open and the beta read is kept.
TEST_F(Removal, AServiceWithoutTheRequestLeavesItWaiting) {
    journal->request_beta_removal(document, QStringLiteral("Salt Road"), {true, {}, account});
    answer_removal("GET", Json{{"authorAccountId", account.toStdString()}, {"state", "none"}});
    EXPECT_TRUE(finish_pending_removals(*journal).empty());
    EXPECT_FALSE(journal->beta_removal(document)->cloud_done);
    EXPECT_TRUE(journal->deleted_beta_projects().empty());
}

// A pass writes in three steps: the service's finish, the journal's cloud mark, the deletion. Each
// case does the first one, two or three of them by hand and lets the next pass do the rest, so
// repeating a step already done must be harmless.
TEST_F(Removal, APassCutShortAfterAnyOfItsWritesIsCompletedByTheNext) {
    const std::string path = std::string("/v1/beta-removals/") + REMOVAL_DOCUMENT;
    const struct {
        const char* after;
        // After 1, the journal does not yet know the service is done, so the pass asks and sends
        // finish again. After 2 the mark makes both calls needless and the deletion alone is left.
        // After 3 there is nothing to do.
        int writes;  // 1: the service's finish, 2: the journal's cloud mark, 3: the deletion
        std::vector<std::string> calls;
    } cases[] = {
        {"the service's finish", 1, {"GET " + path, "POST " + path + "/finish"}},
        {"the cloud mark", 2, {}},
        {"the deletion", 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        // Each case has a beta read of its own, in the journal and on the service.
        const QString beta = uid();
        journal->save_beta_setup(beta, QStringLiteral("Salt Road"), OrderedJson::object(), QByteArray("cover"));
        // The local variable hides the method of the same name from its own initializer onwards,
        // so this-> is needed to call the method.
        accounts::EvrelleAccountClient client = this->client();
        client.request_beta_removal(beta);
        journal->request_beta_removal(beta, QStringLiteral("Salt Road"), {true, {}, account});
        client.finish_beta_removal(beta);
        // The writes follow the pass's own order; marking or deleting earlier would build a state
        // that a cut-short pass cannot leave.
        if (c.writes >= 2) journal->confirm_cloud_removal(beta);
        if (c.writes >= 3) journal->delete_beta_project(beta);
        take_requests();
        std::vector<std::string> calls;
        // Calls are kept when they name this case's id, which leaves token requests out, and the
        // id is swapped for the constant so they can be compared with the table.
        const std::vector<QString> removed = finish_pending_removals(*journal);
        for (const Json& request : take_requests())
            if (json_text(request, "target").contains(beta))
                calls.push_back(json_text(request, "method").toStdString() + " " +
                                json_text(request, "target").replace(beta, QString::fromLatin1(REMOVAL_DOCUMENT)).toStdString());
        EXPECT_EQ(calls, c.calls);
        // With all three writes done, the document is already deleted and must not be reported as
        // removed a second time.
        EXPECT_EQ(removed, c.writes == 3 ? std::vector<QString>{} : std::vector<QString>{beta});
        EXPECT_TRUE(journal->deleted_beta_projects().count(beta));
        EXPECT_TRUE(finish_pending_removals(*journal).empty());
    }
}

}  // namespace
}  // namespace evrelle::beta::testing
