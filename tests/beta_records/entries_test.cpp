// The beta reads as hub records: the journal's entries, the account's invitations grouped by
// document, and the two laid over each other.
#include "accounts/account_error.h"
#include "beta/records/beta_entries.h"
#include "support/account_client/service_client.h"
#include "support/reader/journal_fixture.h"

#include <SQLiteCpp/Statement.h>

namespace evrelle::beta::testing {
namespace {

using author_hub::AuthorProjectKind;
using author_hub::AuthorProjectStatus;
using author_hub::ProjectPtr;
using author_hub::Projects;

// The tests fill a journal or a service, then check the hub records read back. Journal tests write
// snapshots, comments, setups and removals through the store and raw SQL, and read them with
// beta_projects. Cloud tests script pages of the betas listing or send invitations, and read them
// with cloud_beta_projects. merge_betas is checked on hand-made records, with neither store nor
// service. The order of the writes matters, because a reader's newest snapshot decides whether an
// older one still counts.
const char* const DOC_SHARED = "5b0e6a1c-2d3f-4a5b-8c7d-9e0f1a2b3c4d";
// This document gets a saved setup and no snapshot, which is what makes its entry a draft.
const char* const DOC_DRAFT = "7c1f8b2d-3e4a-4b5c-9d8e-0f1a2b3c4d5e";
const char* const DOC_REMOVED = "8d2a9c3e-4f5b-4c6d-8e9f-1a2b3c4d5e6f";

class JournalEntries : public reader::testing::JournalTest {
protected:
    // Deletes the delivery row and leaves the snapshot in place, so a reader can have a newest
    // snapshot with no delivery state at all.
    void drop_delivery(const QString& snapshot) {
        store->write([&](SQLite::Database& database) {
            SQLite::Statement drop(database, "DELETE FROM deliveries WHERE snapshot = ?");
            sqlite::bind_text(drop, 1, snapshot);
            drop.exec();
        });
    }
    // Rewrites the stored payload from the copy the caller holds, with created_at changed.
    // Anything else altered in the stored payload since that copy was taken is overwritten. The
    // test below calls mark_read first, so its unread count of 1 also shows that the read mark
    // outlives this rewrite.
    void set_comment_time(const OrderedJson& comment, const char* created) {
        OrderedJson changed = comment;
        changed["created_at"] = created;
        store->write([&](SQLite::Database& database) {
            SQLite::Statement update(database, "UPDATE comments SET payload = ? WHERE id = ?");
            update.bind(1, reader::journal_json(changed));
            update.bind(2, comment["comment_id"].get<std::string>());
            update.exec();
        });
    }
};

// Three documents go in and two entries must come out, the active read ahead of the draft. Of the
// four readers of the shared document, sam and ola make the count of 2.
TEST_F(JournalEntries, EachBetaReadOfTheJournalIsOneEntry) {
    const QString shared = QString::fromLatin1(DOC_SHARED);
    // Rita's older snapshot was delivered, her newest was not: she counts for nothing.
    add_snapshot(QStringLiteral("rita"), shared, QStringLiteral("received"), QStringLiteral("Old title"));
    const QString pending = add_snapshot(QStringLiteral("rita"), shared);
    drop_delivery(pending);
    add_snapshot(QStringLiteral("sam"), shared, QStringLiteral("received"), QStringLiteral("Salt Road"));
    // A failed delivery still makes ola a reader: she is listed with the state failed and is one
    // of the two counted.
    const QString newest = add_snapshot(QStringLiteral("ola"), shared, QStringLiteral("failed"), QStringLiteral("The Salt Road"));
    // Sam's comment hangs on ola's snapshot and still belongs to the shared read, so comments are
    // tallied by document, not by whose copy they sit on.
    const OrderedJson early = add_comment(QStringLiteral("sam"), shared, newest);
    const OrderedJson late = add_comment(QStringLiteral("ola"), shared, newest);
    store->mark_read(QString::fromStdString(early["comment_id"].get<std::string>()));
    // Compared as instants: the later time is the one with the fraction, which sorts first as text.
    set_comment_time(early, "2026-03-05T10:00:00Z");
    set_comment_time(late, "2026-03-05T10:00:00.5+00:00");

    store->save_beta_setup(QString::fromLatin1(DOC_DRAFT), QStringLiteral("Draft read"),
                           OrderedJson{{"title", "Draft read"}}, QByteArray("cover"));
    add_snapshot(QStringLiteral("rita"), QString::fromLatin1(DOC_REMOVED));
    // The snapshot alone would not keep this document out. Its id in the JSON array stored under
    // deleted_beta_projects does, which is why two entries are expected and not three.
    store->write([](SQLite::Database& database) {
        database.exec(std::string("INSERT INTO metadata (key, value) VALUES ('deleted_beta_projects', '[\"") + DOC_REMOVED + "\"]')");
    });

    // Kim was removed from the beta read after her delivery: she is listed, not counted.
    add_snapshot(QStringLiteral("kim"), shared, QStringLiteral("received"), QStringLiteral("The Salt Road"));
    store->set_beta_invitation_removed(shared, QStringLiteral("kim"));

    const Projects entries = beta_projects(*store);
    // ASSERT stops the test here on a wrong size, so the indexing below cannot run past the end.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->project_id, shared);
    EXPECT_EQ(entries[1]->project_id, QString::fromLatin1(DOC_DRAFT));

    const ProjectPtr read = entries[0];
    EXPECT_EQ(read->kind, AuthorProjectKind::BETA);
    // Ola's and kim's snapshots both carry this title and were added after sam's "Salt Road", so
    // the older title must lose whichever of the two is taken as newest.
    EXPECT_EQ(read->title, QStringLiteral("The Salt Road"));
    EXPECT_EQ(read->status, AuthorProjectStatus::ACTIVE_BETA);
    EXPECT_EQ(read->readers_text, QStringLiteral("2 readers"));
    const OrderedJson& extra = read->extra;
    EXPECT_EQ(extra["reader_count"], 2);
    // The expected order is by reader, kim, ola, sam, although they were added as sam, ola, kim.
    // Rita has no row, since her newest snapshot has no delivery and the older one does not stand
    // in for it.
    EXPECT_EQ(extra["deliveries"], (OrderedJson::array({{{"reader", "kim"}, {"state", "received"}},
                                                        {{"reader", "ola"}, {"state", "failed"}},
                                                        {{"reader", "sam"}, {"state", "received"}}})));
    EXPECT_EQ(extra["comments"], 2);
    EXPECT_EQ(extra["unread_comments"], 1);
    EXPECT_EQ(extra["beta_state"], "active");
    // No setup was saved for this document, yet the key is there with an empty object, and the
    // cover is an empty string. Code that reads an entry need not test for missing keys or null
    // here.
    EXPECT_EQ(extra["setup"], OrderedJson::object());
    EXPECT_EQ(extra["cover_bytes"], "");
    EXPECT_EQ(extra["local_beta"], true);
    EXPECT_EQ(extra["removal_pending"], false);
    // Half a second after 10:00:00Z is the later instant. The value comes back exactly as stored,
    // with its fraction and +00:00, not rewritten to one common form.
    EXPECT_EQ(extra["last_feedback_at"], "2026-03-05T10:00:00.5+00:00");
    EXPECT_FALSE(extra.contains("projectId"));  // the fixture's snapshots carry none

    const ProjectPtr draft = entries[1];
    EXPECT_EQ(draft->status, AuthorProjectStatus::BETA_DRAFT);
    EXPECT_EQ(draft->title, QStringLiteral("Draft read"));
    EXPECT_EQ(draft->readers_text, QStringLiteral("0 readers"));
    EXPECT_EQ(draft->extra["deliveries"], OrderedJson::array());
    EXPECT_EQ(draft->extra["beta_state"], "draft");
    // A draft has no snapshot to take a project id from, so its document id is used. The shared
    // read has snapshots without one, and there the key is left out.
    EXPECT_EQ(draft->extra["projectId"], DOC_DRAFT);
    EXPECT_EQ(draft->extra["last_feedback_at"], "");
    EXPECT_EQ(draft->extra["comments"], 0);
    // JSON text cannot carry raw bytes, so the cover travels as base64: "cover" becomes
    // "Y292ZXI=".
    EXPECT_EQ(draft->extra["cover_bytes"], QByteArray("cover").toBase64().toStdString());
    EXPECT_EQ(draft->extra["setup"]["title"], "Draft read");
    // Every key in its place, with its type.
    std::vector<std::string> keys;
    // Comparing the whole list fails on a missing, added or moved key. projectId comes last, so
    // leaving it out of an entry does not shift the others.
    for (auto item = draft->extra.begin(); item != draft->extra.end(); ++item) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"reader_count", "deliveries", "comments", "unread_comments", "beta_state", "setup",
                                              "cover_bytes", "instructions", "deadline", "local_beta", "removal_pending",
                                              "last_feedback_at", "projectId"}));
}

// The snapshot is filled in by hand because the fixture's helper sets no project id. A removal
// request alone does not drop the entry: it stays listed with removal_pending set.
TEST_F(JournalEntries, TheNewestSnapshotGivesTheProjectIdAndARemovalRequestShows) {
    const QString shared = QString::fromLatin1(DOC_SHARED);
    reader::Snapshot snapshot;
    snapshot.snapshot_id = uid();
    snapshot.document_id = shared;
    snapshot.author_id = store->author_id();
    snapshot.reader_id = QStringLiteral("rita");
    snapshot.push_type = QStringLiteral("whole");
    snapshot.created_at = QString::fromLatin1(reader::testing::STAMP);
    snapshot.content = QStringLiteral("Text.");
    snapshot.source_version = uid();
    snapshot.project_id = QStringLiteral("project-7");
    reader::testing::commit_snapshot(*store, snapshot, QStringLiteral("pending"));
    store->request_beta_removal(shared, QStringLiteral("Salt"));

    const Projects entries = beta_projects(*store);
    ASSERT_EQ(entries.size(), 1u);
    // The snapshot was given no document title, and the title "Salt" passed with the removal
    // request is not used in its place.
    EXPECT_EQ(entries[0]->title, QStringLiteral("Untitled"));
    EXPECT_EQ(entries[0]->extra["projectId"], "project-7");
    EXPECT_EQ(entries[0]->extra["removal_pending"], true);
}

// Book and Local share the id doc-1, so the id alone cannot pick the match: the cloud summary must
// go to the BETA entry and leave the book's extra empty. The doc-2 summary matches nothing and is
// appended after the local records.
TEST(BetaMerge, CloudSummariesJoinTheJournalEntryOfTheirDocumentOrFollowIt) {
    ProjectPtr book = author_hub::make_project(QStringLiteral("doc-1"), QStringLiteral("Book"));
    ProjectPtr local = author_hub::make_project(QStringLiteral("doc-1"), QStringLiteral("Local"));
    local->kind = AuthorProjectKind::BETA;
    local->status = AuthorProjectStatus::ACTIVE_BETA;
    local->extra = OrderedJson{{"removal_pending", false}, {"reader_count", 1}};
    const auto summary = [](const char* document, bool removal) {
        ProjectPtr cloud = author_hub::make_project(QString::fromLatin1(document), QStringLiteral("Cloud"));
        cloud->kind = AuthorProjectKind::BETA;
        cloud->status = AuthorProjectStatus::UNKNOWN;
        cloud->extra = OrderedJson{{"cloud_beta", true}, {"invited_count", 2}, {"removal_pending", removal}};
        return cloud;
    };
    const Projects merged = merge_betas({book, local}, {summary("doc-1", true), summary("doc-2", false)});
    ASSERT_EQ(merged.size(), 3u);
    // The records are compared as pointers, so the merge must hand back the same objects in their
    // old order, and the checks on local see what was merged into it.
    EXPECT_EQ(merged[0], book);
    EXPECT_EQ(book->extra, OrderedJson::object());
    EXPECT_EQ(merged[1], local);
    EXPECT_EQ(local->title, QStringLiteral("Local"));
    EXPECT_EQ(local->status, AuthorProjectStatus::ACTIVE_BETA);
    // False in the journal and true in the cloud gives true. Keys found on one side survive,
    // cloud_beta from the summary and reader_count from the journal, while title and status stay
    // the journal's.
    EXPECT_EQ(local->extra["removal_pending"], true);
    EXPECT_EQ(local->extra["cloud_beta"], true);
    EXPECT_EQ(local->extra["reader_count"], 1);
    EXPECT_EQ(merged[2]->project_id, QStringLiteral("doc-2"));
    EXPECT_EQ(merged[2]->status, AuthorProjectStatus::UNKNOWN);
}

class CloudEntries : public evrelle::testing::ServiceClientTest {
protected:
    void SetUp() override {
        ServiceClientTest::SetUp();
        sign_up_author();
    }
    // Pages the listing answers in turn, each a JSON text.
    void script_pages(const std::vector<std::string>& pages) {
        // Each page becomes a fault used once, so the first request gets the first page and the
        // next request the second.
        Json faults = Json::array();
        for (const std::string& page : pages)
            faults.push_back(Json{{"method", "GET"}, {"path", "/v1/betas"}, {"status", 200}, {"body", page}, {"times", 1}});
        service_.fault(faults);
    }
    // Opens a new session for each call and returns the message of the Error thrown. The fixed
    // text at the end matches no expected message, so a listing that wrongly succeeds fails the
    // comparison.
    QString listing_failure() {
        try {
            accounts::EvrelleAccountClient session = client();
            cloud_beta_projects(session);
        } catch (const Error& error) {
            return error.message();
        }
        return QStringLiteral("(no error)");
    }
};

// Five invitations over two pages make two summaries, in the order their documents first appear.
// For A, the revoked i4 is left out, i1 is claimed by its second copy and i3 is declined: 2
// invited, 1 accepted, 1 declined. For B, i2 is claimed and i5 is pending.
TEST_F(CloudEntries, InvitationsAreGroupedByDocumentWithOneTokenForAllPages) {
    accounts::EvrelleAccountClient session = client();
    // Throws away the requests made so far, so the token count at the end covers the listing
    // alone.
    take_requests();
    script_pages({R"({"invitations": [
        {"invitationId": "i1", "documentId": "A", "state": "pending", "title": "Salt", "weight": 2.0, "email": "r@x.com"},
        {"invitationId": "i2", "documentId": "B", "state": "claimed"},
        {"invitationId": "i3", "documentId": "A", "state": "declined", "title": "Later title"},
        {"invitationId": "i4", "documentId": "A", "state": "revoked"}], "nextCursor": "c1"})",
                  R"({"invitations": [
        {"state": "claimed", "invitationId": "i1", "documentId": "A", "title": "Salt", "completedSnapshotId": "s1"},
        {"invitationId": "i5", "documentId": "B", "state": "pending", "removal_pending": true}], "nextCursor": null})"});
    const Projects summaries = cloud_beta_projects(session);
    ASSERT_EQ(summaries.size(), 2u);
    const ProjectPtr a = summaries[0];
    EXPECT_EQ(a->project_id, QStringLiteral("A"));
    // The first title seen for a document wins; "Later title" on i3 does not replace it.
    EXPECT_EQ(a->title, QStringLiteral("Salt"));
    EXPECT_EQ(a->status, AuthorProjectStatus::UNKNOWN);
    EXPECT_EQ(a->readers_text, QStringLiteral("2 cloud invitations"));
    EXPECT_EQ(a->extra["invited_count"], 2);
    EXPECT_EQ(a->extra["accepted_count"], 1);
    EXPECT_EQ(a->extra["declined_count"], 1);
    EXPECT_EQ(a->extra["removal_pending"], false);
    // Only i1 of A carries a completedSnapshotId, and it arrives with the second copy, so A has
    // one final review and B has none.
    EXPECT_EQ(a->extra["final_reviews"], 1);
    EXPECT_EQ(summaries[1]->extra["final_reviews"], 0);
    // The copy listed again replaced the first in its place, members in the order received.
    EXPECT_EQ(a->extra["invitations"][0].dump(),
              R"({"state":"claimed","invitationId":"i1","documentId":"A","title":"Salt","completedSnapshotId":"s1"})");
    EXPECT_EQ(a->extra["invitations"][1]["invitationId"], "i3");
    // One invitation with the mark is enough: i5 carries it and i2 does not.
    EXPECT_EQ(summaries[1]->extra["removal_pending"], true);
    EXPECT_EQ(summaries[1]->extra["accepted_count"], 1);
    EXPECT_EQ(summaries[1]->extra["cloud_beta"], true);
    EXPECT_EQ(summaries[1]->extra["invitation_summary"], true);

    int tokens = 0;
    QStringList pages;
    for (const Json& request : take_requests()) {
        const QString target = json_text(request, "target");
        tokens += target.startsWith(QStringLiteral("/v1/token"));
        if (target.startsWith(QStringLiteral("/v1/betas"))) pages.append(target);
    }
    EXPECT_EQ(tokens, 1);
    // The first request has no cursor, the second sends back the c1 it was given, and the null
    // cursor on page two ends the listing.
    EXPECT_EQ(pages, (QStringList{QStringLiteral("/v1/betas?role=author"), QStringLiteral("/v1/betas?role=author&cursor=c1")}));
}

// One bad value anywhere must raise an error instead of giving a partial list, which would look
// like invitations that no longer exist.
TEST_F(CloudEntries, AHostilePageFailsTheWholeListing) {
    struct Case {
        std::vector<std::string> pages;
        const char* failure;
    };
    // The cases run from the outside in: the list missing or not an array, an entry that is no
    // object or has an empty document id, an unknown state, then cursors that are empty or not
    // text. In the last case both pages name c1; following it again would ask for the same page
    // without end.
    const std::vector<Case> cases{
        {{R"({"nextCursor": null})"}, INVALID_INVITATION_RESPONSE},
        {{R"({"invitations": {"a": 1}})"}, INVALID_INVITATION_RESPONSE},
        {{R"({"invitations": [7]})"}, INVALID_INVITATION},
        {{R"({"invitations": [{"invitationId": "i1", "documentId": "", "state": "pending"}]})"}, INVALID_INVITATION},
        {{R"({"invitations": [{"invitationId": "i1", "documentId": "A", "state": "archived"}]})"}, INVALID_INVITATION_STATE},
        {{R"({"invitations": [], "nextCursor": ""})"}, INVALID_BETA_CURSOR},
        {{R"({"invitations": [], "nextCursor": 4})"}, INVALID_BETA_CURSOR},
        {{R"({"invitations": [], "nextCursor": "c1"})", R"({"invitations": [], "nextCursor": "c1"})"}, INVALID_BETA_CURSOR},
    };
    for (const Case& fault : cases) {
        service_.reset();
        script_pages(fault.pages);
        EXPECT_EQ(listing_failure(), QString::fromLatin1(fault.failure)) << fault.pages.front();
    }
    service_.reset();
    // An outage must show as the account service's own message, not as one about a malformed
    // listing. Just the start of the text is compared.
    service_.fault(Json{{"method", "GET"}, {"path", "/v1/betas"}, {"status", 503}, {"times", 1}});
    EXPECT_TRUE(listing_failure().startsWith(QStringLiteral("Account service is unavailable")));
}

// Nothing is scripted here, so the service's own answers are read, first an empty listing and then
// two invitations for one document. They must fold into a single summary, with the documentTitle
// that was sent coming back as its title.
TEST_F(CloudEntries, TheServicesListingOfSentInvitationsBecomesSummaries) {
    accounts::EvrelleAccountClient session = client();
    EXPECT_EQ(cloud_beta_projects(session).size(), 0u);
    for (const char* email : {"rita@example.com", "sam@example.com"})
        session.send_beta_invitation(OrderedJson{{"email", email}, {"documentId", DOC_SHARED}, {"documentTitle", "The Salt Road"}});
    const Projects summaries = cloud_beta_projects(session);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0]->title, QStringLiteral("The Salt Road"));
    EXPECT_EQ(summaries[0]->extra["invited_count"], 2);
    EXPECT_EQ(summaries[0]->extra["invitations"][0]["email"], "rita@example.com");
    EXPECT_EQ(summaries[0]->extra["invitations"][0]["state"], "pending");
}

}  // namespace
}  // namespace evrelle::beta::testing
