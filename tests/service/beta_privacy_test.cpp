// Who reaches a beta read's text: the reader only while they hold the invitation (claimed, not
// given back), the author always; a finished removal deletes the service's copies, down to the
// bytes in its data folder.
#include "beta_support.h"
#include "common/payload_hash.h"
#include "support/service/postgres_cluster.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <SQLiteCpp/SQLiteCpp.h>
#include <functional>

namespace evrelle::testing {
namespace {

// Used for the snapshot of each document here, so that the cases differ by their document and not
// by the snapshot's id.
const char* const SNAPSHOT_ID = "a1b2c3d4-0000-4000-8000-000000000001";

// Fixture that sets up a beta read between Ann and Rita, moves it from state to state and searches
// the stored files for its text. A search for bytes proves a deletion only if it found the same
// bytes before, so the tests check that first.
class BetaPrivacy : public BetaService {
protected:
    // A document per case, so that a removal of one leaves the others alone.
    static std::string document_of(int number) {
        // Pads the number with zeros to the twelve digits of the last group: 7 gives
        // 5b0e6a1c-2d3f-4a5b-8c7d-000000000007.
        return QStringLiteral("5b0e6a1c-2d3f-4a5b-8c7d-%1").arg(number, 12, 10, QLatin1Char('0')).toStdString();
    }
    // The same arguments give the same snapshot, so a test can build it again later and get the
    // hash of what was sent.
    static Json snapshot_of(const std::string& document, const std::string& content = "Chapter one.") {
        return Json{{"snapshot_id", SNAPSHOT_ID}, {"document_id", document}, {"content", content}, {"push_type", "whole"}};
    }
    // Ann invites Rita to `document` and sends its manuscript; the invitation's id.
    QString invite_with_manuscript(const std::string& document, const std::string& content = "Chapter one.") {
        // The checks here are EXPECTs because the function returns a value, which rules out
        // ASSERT. Besides the snapshot it sends one author action, so a fresh beta read already
        // has an event to read. That action's id, 90, keeps clear of the small numbers the tests
        // use for comments.
        const ServiceAnswer invited = as(ann, QStringLiteral("/v1/invitations"),
                                         Json{{"email", "rita@example.com"}, {"documentId", document}, {"documentTitle", "The Salt Road"}});
        EXPECT_EQ(invited.status, 200) << invited.body.toStdString();
        const QString invitation = json_text(invited.json(), "invitationId");
        EXPECT_EQ(as(ann, beta(invitation, "snapshots"), Json{{"snapshot", snapshot_of(document, content)}}).status, 200);
        EXPECT_EQ(as(ann, beta(invitation, "events"),
                     Json{{"kind", "authorAction"}, {"payload", {{"action_id", comment_id(90)}, {"action", "resolve"}}}})
                      .status,
                  200);
        return invitation;
    }
    // Sends a request that has to succeed for the test to make sense and names its target on
    // failure. The ASSERT leaves only this function, so the calling test still goes on.
    void step(const QString& target, const TestService::Session& who, const Json& body = Json::object()) {
        const ServiceAnswer answer = as(who, target, body);
        ASSERT_EQ(answer.status, 200) << target.toStdString() << " " << answer.body.toStdString();
    }
    static QString removal(const std::string& document, const char* rest = "") {
        return QStringLiteral("/v1/beta-removals/") + QString::fromStdString(document) + QLatin1String(rest);
    }
    // Text long enough to lie in overflow pages, and marked so that no other byte matches it.
    static std::string marked_manuscript() {
        // 400 sentences of 35 to 37 bytes make 14,690 bytes, more than three pages of SQLite's
        // default size of 4096. The words at the start repeat in each sentence, so even a leftover
        // piece of the text is found.
        std::string manuscript;
        for (int line = 0; line < 400; ++line) manuscript += "Marigold lighthouse keeper line " + std::to_string(line) + ". ";
        return manuscript;
    }
    // The files of the data folder that hold `mark`.
    QStringList folder_holds(const QByteArray& mark) const {
        // Hidden files and subfolders are searched too, and so are journal files that SQLite keeps
        // beside its database, where deleted text could linger.
        QDirIterator files(service.data_dir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList found;
        while (files.hasNext()) {
            const QString path = files.next();
            if (read_bytes(path).contains(mark)) found.append(path);
        }
        return found;
    }
};

// Each case gets its own document and invitation, is brought into its state by its setup steps,
// and is then tried with the same requests: the reader's reads, the author's reads, the reader's
// writes and last a claim.
TEST_F(BetaPrivacy, TheReaderReachesTheTextOnlyWhileHoldingTheInvitation) {
    using Setup = std::function<void(const QString& invitation, const std::string& document)>;
    // Each setup step takes both the invitation and the document, since claims go to the one and
    // removals to the other, and ignores what it doesn't need.
    const Setup claim = [this](const QString& invitation, const std::string&) {
        step(beta(invitation, "claim"), rita);
    };
    const Setup request_removal = [this](const QString&, const std::string& document) {
        step(removal(document), ann);
    };
    // The numbers are the HTTP statuses expected once `setup` has run in order. `closed` stays
    // null where no closing message is to be checked.
    struct Case {
        const char* state;
        std::vector<Setup> setup;
        int reader_reads;   // every GET of snapshots, events and receipts
        int reader_writes;  // a comment
        int claim;
        int author_latest;
        const char* closed = nullptr;  // what a refused read says
    };
    const char* const not_shared = "No beta read with this invitation is shared with your account.";
    const char* const deleted = "This beta read was deleted.";
    // Some rows to note: a declined reader loses the text but may claim again. A pending removal
    // refuses new claims with 409, yet leaves the text with a reader who already holds it. After
    // an acknowledgement the author still reads the snapshot, while removing the invitation or
    // finishing the removal takes it from both.
    const Case cases[] = {
        {"invited, not accepted", {}, 403, 403, 200, 200},
        {"claimed", {claim}, 200, 200, 200, 200},
        {"declined", {[this](const QString& invitation, const std::string&) {
             step(beta(invitation, "decline"), rita, Json{{"declineReason", "Moving house"}});
         }},
         404, 404, 200, 200, not_shared},
        {"claimed, removal pending", {claim, request_removal}, 200, 200, 409, 200},
        {"not accepted, removal pending", {request_removal}, 403, 403, 409, 200},
        {"removal acknowledged", {claim, request_removal, [this](const QString& invitation, const std::string&) {
             step(beta(invitation, "acknowledge-removal"), rita);
         }},
         404, 404, 409, 200, deleted},
        {"invitation removed", {claim, [this](const QString& invitation, const std::string&) {
             step(QStringLiteral("/v1/invitations/%1/remove").arg(invitation), ann);
         }},
         404, 404, 404, 404, not_shared},
        {"removal finished", {claim, request_removal, [this](const QString& invitation, const std::string& document) {
             // The acknowledgement has to come first, because the finish is refused while a reader
             // who claimed hasn't given the text back.
             step(beta(invitation, "acknowledge-removal"), rita);
             step(removal(document, "/finish"), ann);
         }},
         404, 404, 404, 404, deleted},
    };
    // The list and the single item of both snapshots and events, and the receipts: each must
    // refuse in the same way, or the text could be reached by another path.
    const char* const reads[] = {"snapshots/latest", "snapshots", "events", "events/0000000000000001", "receipts"};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The number goes up before it is used, so the first case gets document 1; the same number
        // makes the id of the case's comment.
        const std::string document = document_of(++number);
        const QString invitation = invite_with_manuscript(document);
        for (const Setup& setup : c.setup) setup(invitation, document);
        for (const char* read : reads) {
            const ServiceAnswer answer = as(rita, beta(invitation, QLatin1String(read)));
            EXPECT_EQ(answer.status, c.reader_reads) << read << " " << answer.body.left(200).toStdString();
            // Looks at the body as well as the status, since a refusal could still carry the text.
            // Permitted reads are left out because the snapshot rightly contains it.
            if (c.reader_reads != 200) {
                EXPECT_FALSE(answer.body.contains("Chapter one.")) << read;
            }
            if (c.reader_reads == 403) {
                EXPECT_EQ(answer.message(), QStringLiteral("Accept the invitation first.")) << read;
            }
            if (c.closed) { EXPECT_EQ(answer.message(), QLatin1String(c.closed)) << read; }
        }
        EXPECT_EQ(as(ann, beta(invitation, "snapshots/latest")).status, c.author_latest);
        EXPECT_EQ(as(ann, beta(invitation, "events")).status, 200) << "the author keeps the route";
        // The hash belongs to exactly the snapshot that was sent, so a refused receipt is refused
        // for the state of the invitation and not for its content.
        const Json receipt{{"kind", "snapshot"}, {"id", SNAPSHOT_ID},
                           {"sha256", payload_hash(snapshot_of(document)).sha256.toStdString()}, {"deviceId", "rita-phone"}};
        EXPECT_EQ(as(rita, beta(invitation, "receipts"), receipt).status, c.reader_writes);
        EXPECT_EQ(as(rita, beta(invitation, "events"), comment(comment_id(number))).status, c.reader_writes);
        // The reader's listing still names an invitation before the claim, with its title.
        if (c.reader_reads == 403) {
            // The listing is searched and not indexed: the same Rita was invited in the earlier
            // cases too, so it can hold more than this invitation.
            bool listed = false;
            const Json listing = as(rita, QStringLiteral("/v1/betas?role=reader")).json();
            for (const Json& row : listing["betas"]) {
                listed = listed || (row["invitationId"] == invitation.toStdString() && row["documentTitle"] == "The Salt Road");
            }
            EXPECT_TRUE(listed);
        }
        // The claim comes last because, where it succeeds, it changes the very state that the
        // requests above were checking.
        const ServiceAnswer claimed = as(rita, beta(invitation, "claim"), Json::object());
        EXPECT_EQ(claimed.status, c.claim) << claimed.body.toStdString();
        // The message is compared with `closed`, so a case that expects 404 for the claim must set
        // it, as both present ones do.
        if (c.claim == 404) { EXPECT_EQ(claimed.message(), QLatin1String(c.closed)); }
    }
}

// Searches for the author's text and for a reader's comment, once while the service runs and once
// after it has ended.
TEST_F(BetaPrivacy, AFinishedRemovalLeavesNoTextOfTheBetaReadInTheDataFolder) {
    if (testing_postgresql()) GTEST_SKIP() << "PostgreSQL keeps the store in its cluster, not in the data folder";
    const std::string document = document_of(1);
    const QString invitation = invite_with_manuscript(document, marked_manuscript());
    step(beta(invitation, "claim"), rita);
    step(beta(invitation, "events"), rita, comment(comment_id(1), "Quartz heron in chapter two."));
    const QByteArray marks[] = {"Marigold lighthouse keeper", "Quartz heron in chapter two."};
    // If the store held the text in some form this search can't see, such as compressed, the empty
    // results further down would prove nothing. This check rules that out.
    for (const QByteArray& mark : marks) ASSERT_FALSE(folder_holds(mark).isEmpty()) << "the search sees stored text";

    step(removal(document), ann);
    step(beta(invitation, "acknowledge-removal"), rita);
    step(removal(document, "/finish"), ann);
    // For the author the routes still answer after the finish, with empty lists in place of an
    // error.
    EXPECT_EQ(as(ann, beta(invitation, "snapshots")).json()["snapshots"], Json::array());
    EXPECT_EQ(as(ann, beta(invitation, "events")).json()["events"], Json::array());
    // In SQLite a deleted row's bytes can stay in free pages or in a journal, so empty listings
    // alone don't show that the text has gone.
    for (const QByteArray& mark : marks) EXPECT_EQ(folder_holds(mark), QStringList()) << mark.toStdString() << " while running";
    // Stopping must end with exit code 0. The files are searched again because closing an SQLite
    // database can still write to them, for instance when its write-ahead log is copied back.
    ASSERT_EQ(service.stop(), 0);
    for (const QByteArray& mark : marks) EXPECT_EQ(folder_holds(mark), QStringList()) << mark.toStdString() << " after the end";
}

// On PostgreSQL the files of the beta texts' table, its overflow (TOAST) table and their indexes,
// after a checkpoint: which of them hold `mark`.
QStringList table_files_holding(const TestService& service, const QByteArray& mark) {
    // Opens a connection of its own beside the running service's. The function returns a list, so
    // its check below is an EXPECT.
    const auto database = service::db::open(service.database());
    // PostgreSQL keeps changed pages in memory and writes them later. Without the checkpoint the
    // files could still show an older state, both before and after the removal.
    database->script("CHECKPOINT");
    // Gives one row: the cluster's data folder, then the paths of the table, of its TOAST table
    // and of that table's index, all three relative to the folder. The LEFT JOIN keeps the row
    // even if there is no TOAST table; its paths are then null.
    service::db::Statement where(*database,
                                 "SELECT current_setting('data_directory'), pg_relation_filepath(c.oid), "
                                 "pg_relation_filepath(c.reltoastrelid), pg_relation_filepath(t.indexrelid) "
                                 "FROM pg_class c LEFT JOIN pg_index t ON t.indrelid = c.reltoastrelid WHERE c.relname = 'beta_items'");
    EXPECT_TRUE(where.step());
    const QDir data(where.column(0).text());
    QStringList found;
    for (int column = 1; column <= 3; ++column) {
        // A null path means that this relation doesn't exist, so there is no file to search.
        if (where.column(column).is_null()) continue;
        const QString base = data.filePath(where.column(column).text());
        // A relation's file grows in 1 GiB segments: "N", "N.1", …
        for (int segment = 0; QFile::exists(segment == 0 ? base : base + QLatin1Char('.') + QString::number(segment)); ++segment) {
            const QString path = segment == 0 ? base : base + QLatin1Char('.') + QString::number(segment);
            if (read_bytes(path).contains(mark)) found.append(path);
        }
    }
    return found;
}

// The counterpart of the data folder test for the other store; whichever store is in use, one of
// the two is skipped.
TEST_F(BetaPrivacy, AFinishedRemovalLeavesNoTextOfTheBetaReadInTheDatabasesTableFiles) {
    if (!testing_postgresql()) GTEST_SKIP() << "SQLite's store is searched whole in the data folder test";
    const std::string document = document_of(1);
    const QString invitation = invite_with_manuscript(document, marked_manuscript());
    step(beta(invitation, "claim"), rita);
    step(beta(invitation, "events"), rita, comment(comment_id(1), "Quartz heron in chapter two."));
    // Only the short comment is looked for. PostgreSQL may compress a long value such as the
    // manuscript, and a search for plain bytes would then miss it.
    const QByteArray mark = "Quartz heron in chapter two.";
    ASSERT_FALSE(table_files_holding(service, mark).isEmpty()) << "the search sees stored text";

    step(removal(document), ann);
    step(beta(invitation, "acknowledge-removal"), rita);
    step(removal(document, "/finish"), ann);
    EXPECT_EQ(as(ann, beta(invitation, "events")).json()["events"], Json::array());
    // A plain DELETE in PostgreSQL leaves the old row version in the table's file until it is
    // cleaned up, so an empty result here asks for more than a deleted row.
    EXPECT_EQ(table_files_holding(service, mark), QStringList());
}

// Deleting a beta read ends its applications at once, and a finished removal keeps nothing that
// names the book or its readers: no opportunity, application, address, name, cover or welcome.
TEST_F(BetaPrivacy, ADeletedBetaReadTakesNoApplicationAndKeepsNoneOfItsDetails) {
    const std::string document = document_of(1);
    // A small picture whose pixels all vary, so its encoded bytes are distinctive enough to search
    // for. The colours stay within 0 to 255: the last pixel (11, 17) has red 187, green 221 and
    // blue 123.
    QImage picture(12, 18, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(17 * x, 13 * y, 200 - 7 * x));
    QByteArray png;
    // The buffer writes straight into `png`, so after the save that array holds the encoded
    // picture.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const QString cover = QString::fromLatin1(png.toBase64());
    // Shared by the opportunity and the invitation, so each detail is stored by two routes and has
    // to vanish from both.
    const Json details{{"documentId", document},        {"documentTitle", "Lumen Harbour"},
                       {"author", "Ann Quillfeather"},   {"description", "Welcome aboard, lamplighters."},
                       {"cover", cover.toStdString()}};
    Json opportunity = details;
    opportunity["state"] = "available";
    step(QStringLiteral("/v1/beta-opportunities"), ann, opportunity);
    Json invitation_body = details;
    invitation_body["email"] = "rita@example.com";
    // An unusual number, so that its digits can be searched for like a name.
    invitation_body["wordCount"] = 91234;
    invitation_body["readerDisplayName"] = "Rita Wrenfield";
    const ServiceAnswer invited = as(ann, QStringLiteral("/v1/invitations"), invitation_body);
    ASSERT_EQ(invited.status, 200) << invited.body.toStdString();
    const QString invitation = json_text(invited.json(), "invitationId");
    step(beta(invitation, "snapshots"), ann, Json{{"snapshot", snapshot_of(document)}});
    step(beta(invitation, "claim"), rita);
    step(beta(invitation, "events"), rita, comment(comment_id(1), "A lantern in chapter one."));
    // Sam can apply because the opportunity was made available above. The check after it makes
    // sure there is an application for the removal to close.
    step(QStringLiteral("/v1/beta-applications"), sam, Json{{"documentId", document}});
    ASSERT_EQ(as(ann, QStringLiteral("/v1/beta-applications")).json()["applications"].size(), 1u);

    // Sends a new application at each call, so the same attempt can be made both during the
    // removal and after it.
    const auto apply = [&] { return as(sam, QStringLiteral("/v1/beta-applications"), Json{{"documentId", document}}); };
    // Everything up to the acknowledgement is checked with the removal only requested:
    // applications end at the request and don't wait for the finish.
    step(removal(document), ann);
    const Json listing = as(ann, QStringLiteral("/v1/beta-applications")).json();
    EXPECT_EQ(listing["applications"], Json::array()) << "the pending application is closed";
    EXPECT_EQ(listing["openDocuments"], Json::array());
    EXPECT_EQ(apply().status, 404);
    EXPECT_EQ(apply().message(), QStringLiteral("This beta read was deleted."));
    EXPECT_EQ(as(ann, QStringLiteral("/v1/beta-opportunities"), opportunity).status, 409) << "nor opened again";
    EXPECT_EQ(as(rita, beta(invitation, "snapshots/latest")).status, 200) << "the reader keeps it until she gives it back";

    step(beta(invitation, "acknowledge-removal"), rita);
    step(removal(document, "/finish"), ann);
    // The refusal has to outlast the finish, when the opportunity itself is no longer stored.
    EXPECT_EQ(apply().status, 404);
    EXPECT_EQ(as(rita, beta(invitation, "snapshots")).status, 404);
    for (const char* role : {"reader", "author"}) {
        const ServiceAnswer listed = as(rita, QStringLiteral("/v1/betas?role=%1").arg(QLatin1String(role)));
        EXPECT_FALSE(listed.body.contains("Lumen Harbour")) << role;
    }
    // The author's notification of the comments says what became of the beta read.
    const Json notes = as(ann, QStringLiteral("/v1/notifications")).json()["notifications"];
    ASSERT_EQ(notes.size(), 1u);
    // The notification survives the removal, but its text no longer names the book.
    EXPECT_EQ(notes[0]["body"], "Readers commented on a beta read you deleted.");
    // The address of a notification uses a key derived from its id: the SHA-256 hash in URL-safe
    // base64. Its 32 bytes give 43 characters once the trailing "=" is left out, none of which
    // needs escaping in a path.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(notes[0]["id"].get<std::string>()), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const Json resolved = as(ann, QStringLiteral("/v1/notifications/%1/resolve").arg(key)).json();
    EXPECT_EQ(resolved["available"], false);
    EXPECT_EQ(resolved["reason"], "This beta read was deleted.");
    // All checks up to here run on both stores; those below read the SQLite files directly.
    if (testing_postgresql()) return;  // the cluster's files are not the data folder's
    // The service is ended first, so that the files are at rest when they are searched and the
    // database is opened directly.
    ASSERT_EQ(service.stop(), 0);
    // The cover is looked for in both forms, as base64 text and as raw PNG bytes. The pieces come
    // from the middle, because the start of a PNG is much the same in any file.
    const QByteArray marks[] = {"Lumen Harbour", "Quillfeather", "lamplighters", cover.mid(cover.size() / 2, 24).toLatin1(),
                                png.mid(png.size() / 2, 16), "Rita Wrenfield", "91234"};
    for (const QByteArray& mark : marks) EXPECT_EQ(folder_holds(mark), QStringList()) << mark.toStdString();
    // The accounts keep their own addresses; no row of the beta read keeps one.
    SQLite::Database store(QDir(service.data_dir()).filePath(QStringLiteral("service.sqlite")).toStdString());
    // Each query is paired with the count it must give. The invitation's row itself remains, hence
    // the 1, but without an address; applications and opportunities are gone altogether.
    const std::pair<const char*, int> rows[] = {
        {"SELECT count(*) FROM invitations WHERE document_id = ? AND email LIKE '%@%'", 0},
        {"SELECT count(*) FROM invitations WHERE document_id = ?", 1},
        {"SELECT count(*) FROM beta_applications WHERE document_id = ?", 0},
        {"SELECT count(*) FROM beta_opportunities WHERE document_id = ?", 0},
    };
    for (const auto& [sql, expected] : rows) {
        SQLite::Statement query(store, sql);
        query.bind(1, document);
        ASSERT_TRUE(query.executeStep());
        EXPECT_EQ(query.getColumn(0).getInt(), expected) << sql;
    }
}

// A reader the author removes keeps no copy of the manuscript on the service; what they wrote
// stays for the author.
TEST_F(BetaPrivacy, ARemovedReadersCopyOfTheManuscriptLeavesTheDataFolder) {
    if (testing_postgresql()) GTEST_SKIP() << "PostgreSQL keeps the store in its cluster, not in the data folder";
    const std::string document = document_of(1);
    const QString invitation = invite_with_manuscript(document, marked_manuscript());
    step(beta(invitation, "claim"), rita);
    step(beta(invitation, "events"), rita, comment(comment_id(1), "Quartz heron in chapter two."));
    ASSERT_FALSE(folder_holds("Marigold lighthouse keeper").isEmpty()) << "the search sees stored text";

    // This removes one reader's invitation and not the beta read, so no acknowledgement is needed
    // and the text goes at once.
    step(QStringLiteral("/v1/invitations/%1/remove").arg(invitation), ann);
    EXPECT_EQ(as(ann, beta(invitation, "snapshots")).json()["snapshots"], Json::array());
    EXPECT_EQ(as(ann, beta(invitation, "events")).json()["events"].size(), 2u) << "the author's action and the comment";
    EXPECT_EQ(folder_holds("Marigold lighthouse keeper"), QStringList());
    // The comment must still be found: removing a reader deletes the manuscript's copy but not
    // what the reader wrote.
    EXPECT_FALSE(folder_holds("Quartz heron in chapter two.").isEmpty());
}

}  // namespace
}  // namespace evrelle::testing
