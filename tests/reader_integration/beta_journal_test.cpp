// The reader journal's beta reads, reader contacts and removal requests.
#include "support/reader/journal_fixture.h"

#include "common/error.h"
#include "common/ids.h"

#include <functional>

using namespace evrelle;
using namespace evrelle::reader;
using evrelle::reader::testing::JournalTest;
using evrelle::reader::testing::failure;

namespace {


// The hex escape stops at P, which is no hex digit, so the array begins with the byte 0x89 and
// then the letters PNG. These bytes are no complete image, yet the journal takes them, and they
// must come back unchanged.
const QByteArray COVER("\x89PNG cover bytes");

// Gives only three keys. The journal fills in the others with their defaults, so the stored setup
// is longer than what is passed in here.
OrderedJson setup(bool complete = false) {
    return {{"title", "Book"}, {"welcome_message", "Welcome \u00e9"}, {"complete", complete}};
}

}  // namespace

// Addresses are trimmed and lower-cased before they are stored, and uniqueness is judged on that
// form. A contact without a usable name takes its address as the name.
TEST_F(JournalTest, ReaderContactsAreUniqueByAddress) {
    const QString ann = store->add_reader(QStringLiteral("  Ann@Example.ORG "));
    EXPECT_TRUE(is_uuid(ann));
    const QString zed = store->add_reader(QStringLiteral("zed@example.org"), QStringLiteral("Same"));
    // The name is trimmed to "Same", which ties it with the contact before it. The expected order
    // then puts amy first although zed was added earlier, so insertion order does not settle the
    // tie.
    const QString amy = store->add_reader(QStringLiteral("amy@example.org"), QStringLiteral(" Same "));
    store->add_reader(QStringLiteral("spaces@example.org"), QStringLiteral("   "));
    const auto readers = store->readers();
    ASSERT_EQ(readers.size(), 4u);
    EXPECT_EQ(readers[0].name, "Same");
    EXPECT_EQ(readers[0].id, amy);
    EXPECT_EQ(readers[1].id, zed);
    EXPECT_EQ(readers[2].name, "ann@example.org");
    EXPECT_EQ(readers[2].email, "ann@example.org");
    EXPECT_EQ(readers[3].name, "spaces@example.org");
    struct Case {
        const char* email;
        const char* error;
    };
    // The first address equals the stored one once it is lower-cased. The next three fail on a
    // domain without a dot, a blank inside the address and a second @. The blank address gets the
    // text message instead, so the text check comes before the address check.
    const Case cases[] = {
        {"ANN@example.org", "A reader with this email address is already in your reader list"},
        {"ann@example", "Enter a valid reader email address"},
        {"a b@example.org", "Enter a valid reader email address"},
        {"a@b@example.org", "Enter a valid reader email address"},
        {"   ", "Invalid text or text length"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] { store->add_reader(QString::fromLatin1(c.email)); }), QString::fromLatin1(c.error));
    // The address is valid and new here, so the refusal can only come from the name of 201
    // characters.
    EXPECT_EQ(failure([&] { store->add_reader(QStringLiteral("long@example.org"), QString(201, u'n')); }),
              "Invalid text or text length");
    // Still the four contacts from the start: none of the refused calls left a row behind.
    EXPECT_EQ(store->readers().size(), 4u);
}

// Follows one document from draft to active, completed, archived and back to draft. Each step
// relies on the state the step before it left, so the order of the calls matters.
TEST_F(JournalTest, BetaStatesFollowSavesLaunchesAndDeletion) {
    const QString document = uid();
    store->save_beta_setup(document, QStringLiteral("  Book  "), setup(), COVER);
    auto project = store->beta_project(document);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->state, "draft");
    EXPECT_EQ(project->title, "Book");
    EXPECT_EQ(project->cover, COVER);
    EXPECT_EQ(project->setup.toStdString(),
              R"({"title": "Book", "genre": "", "author": "", "specific_request": "", )"
              R"("welcome_message": "Welcome \u00e9", "stage": "", "focus": [], "expectations": [], )"
              R"("cover_mode": "placeholder", "complete": false})");

    // The options are the launch flag, the instructions and the deadline. The launch makes the
    // project active even though the setup says that complete is false.
    store->save_beta_setup(document, QStringLiteral("Book"), setup(), COVER, {true, QStringLiteral("Read it"), QStringLiteral("2026-04-30")});
    project = store->beta_project(document);
    EXPECT_EQ(project->state, "active");
    EXPECT_EQ(project->deadline, "2026-04-30");
    EXPECT_EQ(project->instructions, "Read it");
    store->set_beta_state(document, QStringLiteral("completed"));
    // Saving with the launch flag must not restart a completed beta read. The same save without
    // the flag goes through and leaves the state at completed.
    EXPECT_EQ(failure([&] { store->save_beta_setup(document, QStringLiteral("Book"), setup(true), COVER, {true}); }),
              "Reopen this beta read in settings before launching it");
    store->save_beta_setup(document, QStringLiteral("Book"), setup(true), COVER);
    EXPECT_EQ(store->beta_project(document)->state, "completed");

    // Without readers a deletion needs no request; a later save brings the beta read back.
    store->delete_beta_project(document);
    // Deletion keeps the project row: it can still be read, now as archived, and its document is
    // listed among the deleted ones.
    EXPECT_EQ(store->beta_project(document)->state, "archived");
    EXPECT_EQ(store->deleted_beta_projects(), IdSet{document});
    store->save_beta_setup(document, QStringLiteral("Book"), setup(), COVER);
    // The project comes back as a draft, not as the completed one it was before its deletion.
    EXPECT_EQ(store->beta_project(document)->state, "draft");
    EXPECT_TRUE(store->deleted_beta_projects().empty());
    // Looks at the raw row: taking the last document off the list leaves the key in place with an
    // empty JSON array.
    store->read([](SQLite::Database& database) {
        EXPECT_EQ(database.execAndGet("SELECT value FROM metadata WHERE key = 'deleted_beta_projects'").getString(), "[]");
    });
}

// Each row is refused with its own message, and the check after the loop shows that no refused
// save created a project for the document.
TEST_F(JournalTest, BetaSetupRefusalsChangeNothing) {
    const QString document = uid();
    struct Case {
        QString document, title;
        OrderedJson setup;
        QByteArray cover;
        BetaSetupOptions options;
        const char* error;
    };
    // The limits are met from just outside: 20001 characters of instructions, a cover of 2000001
    // bytes, and 30 February, which has the form of a date but is not in the calendar. The row
    // with an empty title needs the launch flag, because that rule is about starting a beta read.
    // OrderedJson("setup") is a JSON string where an object is needed.
    const Case cases[] = {
        {QStringLiteral("book"), QStringLiteral("Book"), setup(), COVER, {}, "Invalid identifier"},
        {document, QStringLiteral(" "), setup(), COVER, {}, "Invalid text or text length"},
        {document, QStringLiteral("Book"), setup(), COVER, {false, QString(20001, u'i'), {}}, "Invalid text or text length"},
        {document, QStringLiteral("Book"), setup(), COVER, {false, {}, QStringLiteral("2026-02-30")}, "Invalid beta deadline date"},
        {document, QStringLiteral("Book"), {{"title", ""}, {"welcome_message", "Hi"}}, COVER, {true}, "Enter a title and a welcome message before starting your beta read"},
        {document, QStringLiteral("Book"), OrderedJson("setup"), COVER, {}, "Invalid beta setup"},
        {document, QStringLiteral("Book"), setup(), QByteArray(), {}, "Choose a usable cover or the Evrelle placeholder"},
        {document, QStringLiteral("Book"), setup(), QByteArray(2000001, 'c'), {}, "Choose a usable cover or the Evrelle placeholder"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] { store->save_beta_setup(c.document, c.title, c.setup, c.cover, c.options); }),
                  QString::fromLatin1(c.error));
    EXPECT_FALSE(store->beta_project(document));
    // Exactly 2000000 bytes are still accepted, one fewer than the refused cover. This save also
    // creates the project that the next check needs.
    store->save_beta_setup(document, QStringLiteral("Book"), setup(), QByteArray(2000000, 'c'));
    // A project can be a draft, but this call does not set that state. The project exists by now,
    // so the message is about the state and not about a missing project.
    EXPECT_EQ(failure([&] { store->set_beta_state(document, QStringLiteral("draft")); }), "Unknown beta project state");
    EXPECT_EQ(failure([&] { store->set_beta_state(uid(), QStringLiteral("active")); }), "Beta project not found");
}

TEST_F(JournalTest, ParticipantsPauseAndInvitationsAreMarked) {
    const QString document = uid(), reader = store->add_reader(QStringLiteral("ann@example.org"));
    // The reader exists but the document has no project yet, and this is reported before anything
    // is stored.
    EXPECT_EQ(failure([&] { store->pause_beta_reader(document, reader, true); }), "Beta project not found");
    store->save_beta_setup(document, QStringLiteral("Book"), setup(), COVER);
    // An unknown reader is stopped by the foreign key of the participants table, so the message is
    // SQLite's own. The list checked next must still be empty.
    EXPECT_EQ(failure([&] { store->pause_beta_reader(document, uid(), true); }), "FOREIGN KEY constraint failed");
    EXPECT_TRUE(store->beta_readers(document).empty());
    store->pause_beta_reader(document, reader, true);
    ASSERT_EQ(store->beta_readers(document).size(), 1u);
    EXPECT_TRUE(store->beta_readers(document)[0].paused);
    // Resuming changes the reader's existing row. The count below stays at one, where a second
    // insert would give two.
    store->pause_beta_reader(document, reader, false);
    EXPECT_FALSE(store->beta_readers(document)[0].paused);
    store->read([](SQLite::Database& database) {
        EXPECT_EQ(database.execAndGet("SELECT count(*) FROM beta_participants").getInt(), 1);
    });

    // Counts the table itself in sqlite_master, not its rows. The table is made by the first
    // write, so asking for removed readers must work without it and must not create it.
    const auto invitation_table = [&] {
        return store->read([](SQLite::Database& database) {
            return database.execAndGet("SELECT count(*) FROM sqlite_master WHERE name = 'beta_invitation_removals'").getInt();
        });
    };
    EXPECT_TRUE(store->removed_beta_readers(document).empty());
    EXPECT_EQ(invitation_table(), 0);
    store->set_beta_invitation_removed(document, reader);
    // Marking the same reader twice is allowed and leaves one entry.
    store->set_beta_invitation_removed(document, reader);
    EXPECT_EQ(store->removed_beta_readers(document), IdSet{reader});
    // False takes the mark away again. The table then stays, empty, which the last count shows.
    store->set_beta_invitation_removed(document, reader, false);
    EXPECT_TRUE(store->removed_beta_readers(document).empty());
    EXPECT_EQ(invitation_table(), 1);
}

// A removal request fixes the list of readers who must acknowledge it. Of the four here only Ann
// is listed: Cloud is named as a cloud reader, Paused is paused, and Applicant holds no snapshot.
TEST_F(JournalTest, RemovalFreezesLocalReadersOnce) {
    const QString document = uid();
    const QString ann = store->add_reader(QStringLiteral("ann@example.org"), QStringLiteral("Ann"));
    const QString cloud = store->add_reader(QStringLiteral("cloud@example.org"), QStringLiteral("Cloud"));
    const QString paused = store->add_reader(QStringLiteral("paused@example.org"), QStringLiteral("Paused"));
    store->save_beta_setup(document, QStringLiteral("Book"), setup(), COVER);
    for (const QString& reader : {ann, cloud, paused}) add_snapshot(reader, document, QStringLiteral("received"));
    store->pause_beta_reader(document, paused, true);
    // An accepted applicant: an unpaused participant who was never sent the manuscript.
    const QString applicant = store->add_reader(QStringLiteral("applicant@example.org"), QStringLiteral("Applicant"));
    store->pause_beta_reader(document, applicant, false);

    // Readers hold copies, so the project cannot be deleted directly as one without readers can.
    EXPECT_EQ(failure([&] { store->delete_beta_project(document); }), "Notify readers before deleting this beta read.");
    store->request_beta_removal(document, QStringLiteral("Book"), {true, IdSet{cloud}, QStringLiteral("owner-1")});
    // A second request for the same document is accepted without an error but changes nothing. The
    // title stays "Book" and the cloud part stays required, as the first request set them.
    store->request_beta_removal(document, QStringLiteral("Other"), {false, {}, {}});
    const auto removal = store->beta_removal(document);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->title, "Book");
    EXPECT_TRUE(removal->cloud_required);
    EXPECT_EQ(removal->cloud_owner, "owner-1");
    const auto frozen = store->removal_readers(document);
    ASSERT_EQ(frozen.size(), 1u);
    EXPECT_EQ(frozen[0].name, "Ann");
    EXPECT_FALSE(frozen[0].acknowledged);
    // Once a removal is requested the setup is locked, unlike after a deletion without a request,
    // where a save brings the project back.
    EXPECT_EQ(failure([&] { store->save_beta_setup(document, QStringLiteral("Book"), setup(), COVER); }),
              "This beta read is awaiting removal or has been removed.");

    // Ann is on the list and does hold a copy, so no listed reader lacks one.
    EXPECT_TRUE(store->undelivered_removal_readers(document).empty());

    const char* const WAIT = "Wait for every reader to acknowledge the removal alert.";
    EXPECT_EQ(failure([&] { store->delete_beta_project(document); }), WAIT);
    // The cloud reader was left out of the list, so there is no alert to acknowledge. That part is
    // closed by confirm_cloud_removal instead.
    EXPECT_EQ(failure([&] { store->acknowledge_beta_removal(document, cloud); }),
              "This reader has no removal alert for this beta read.");
    store->acknowledge_beta_removal(document, ann);
    EXPECT_TRUE(store->removal_readers(document)[0].acknowledged);
    EXPECT_EQ(failure([&] { store->delete_beta_project(document); }), WAIT);  // the cloud part is not done
    store->confirm_cloud_removal(document);
    // Confirming an unknown document does nothing and raises no error.
    store->confirm_cloud_removal(uid());
    // Both conditions are now met: every listed reader has acknowledged and the cloud part is
    // confirmed. Either one alone was refused above.
    store->delete_beta_project(document);
    EXPECT_EQ(store->beta_project(document)->state, "archived");
    EXPECT_EQ(store->deleted_beta_projects(), IdSet{document});
    // The removal record outlives the deletion.
    EXPECT_TRUE(store->beta_removal(document));
}

// A journal may hold a longer list of readers than a request makes now. The test adds such rows by
// hand and checks that the readers without a copy can be found and acknowledged, so that they do
// not hold up the deletion.
TEST_F(JournalTest, RequestsFrozenBeforeOnlyHoldersCountedNameTheirReadersWithoutACopy) {
    const QString document = uid();
    const QString holder = store->add_reader(QStringLiteral("holder@example.org"), QStringLiteral("Holder"));
    const QString applicant = store->add_reader(QStringLiteral("applicant@example.org"), QStringLiteral("Applicant"));
    const QString undelivered = store->add_reader(QStringLiteral("undelivered@example.org"), QStringLiteral("Undelivered"));
    store->save_beta_setup(document, QStringLiteral("Book"), setup(), COVER);
    // A pending delivery is enough to count as a holder; the reader need not have confirmed it.
    add_snapshot(holder, document, QStringLiteral("pending"));
    store->pause_beta_reader(document, applicant, false);
    // A snapshot committed without a delivery row is not a copy the reader holds.
    add_snapshot(undelivered, document, QStringLiteral("pending"));
    // Removes only the delivery row and keeps the snapshot. The subquery finds the snapshot
    // through its reader, and the other reader's delivery is left alone.
    exec(("DELETE FROM deliveries WHERE snapshot IN (SELECT id FROM snapshots WHERE reader = '" + undelivered.toStdString() +
          "')").c_str());
    store->request_beta_removal(document, QStringLiteral("Book"));
    ASSERT_EQ(store->removal_readers(document).size(), 1u);
    // What an older journal froze: every participant.
    for (const QString& reader : {applicant, undelivered})
        exec(("INSERT INTO beta_removal_readers (document, reader, acknowledged) VALUES ('" + document.toStdString() +
              "', '" + reader.toStdString() + "', 0)").c_str());
    // Holder is on the list too but has a delivery, so only the other two are named.
    EXPECT_EQ(store->undelivered_removal_readers(document), (IdSet{applicant, undelivered}));
    for (const QString& reader : store->undelivered_removal_readers(document)) store->acknowledge_beta_removal(document, reader);
    // Acknowledged readers drop out of this list, although they still have no copy.
    EXPECT_TRUE(store->undelivered_removal_readers(document).empty());
    store->acknowledge_beta_removal(document, holder);
    // The request was made without options, so no cloud confirmation is needed and the
    // acknowledgements are enough.
    store->delete_beta_project(document);
    EXPECT_EQ(store->deleted_beta_projects(), IdSet{document});
}
