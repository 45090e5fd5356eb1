// The reader list over a temporary journal: the assigned rows joined with the cloud invitations,
// the placeholder rows, and when "Invite Selected Reader" may act.
#include "beta/ui/beta_page_card.h"
#include "beta/ui/roster.h"
#include "support/reader/journal_fixture.h"

#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::reader;
using evrelle::beta::BetaReaderRoster;

namespace {

QStringList rows(const QListWidget* list) {
    QStringList result;
    for (int i = 0; i < list->count(); ++i) result << list->item(i)->text();
    return result;
}

// The parse result is dereferenced without a check, so each literal passed here has to be
// well-formed JSON.
OrderedJson invitation(const char* json) { return *parse_ordered_json(json); }

// Each test starts with one saved beta read under `document` and no contacts, so a roster's rows
// come only from what the test itself adds.
class RosterTest : public reader::testing::JournalTest {
protected:
    const QString document = QStringLiteral("3f1c2b4a-5d6e-4f70-8a9b-0c1d2e3f4a5b");

    void SetUp() override {
        // The base fixture goes first because the next line already writes through its `store`.
        reader::testing::JournalTest::SetUp();
        store->save_beta_setup(document, QStringLiteral("Salt Road"), OrderedJson::object(), QByteArray("c"));
    }

    // Saves a contact and ties it to `document`. The pause call is made even when `paused` is
    // false, since it is the only call here that names the book: Dan, passed with the default,
    // then shows as "Assigned", while Cat shows as "Paused".
    QString participant(const QString& email, const QString& name, bool paused = false) {
        const QString id = store->add_reader(email, name);
        store->pause_beta_reader(document, id, paused);
        return id;
    }
};

// Saved participants come first, sorted by name although Bob was added before Ann. Invitations
// that match none of them follow in the order of the cloud array.
TEST_F(RosterTest, AssignedRowsJoinParticipantsWithTheirInvitations) {
    const QString bob = participant("bob@example.com", "Bob");
    participant("ann@example.com", "Ann", true);
    participant("cat@example.com", "Cat", true);
    participant("dan@example.com", "Dan");
    OrderedJson cloud = OrderedJson::array();
    // Ann's pending invitation outranks her pause, found by her address in another case.
    cloud.push_back(invitation(R"({"email": "ANN@Example.com", "state": "pending"})"));
    // A second invitation for the same address adds no row and changes nothing: Ann keeps her
    // saved name and the "Invited" of the first match.
    cloud.push_back(invitation(R"({"email": "ann@example.COM", "state": "claimed", "name": "Ann again"})"));
    // Bob is matched by his contact id alone, as this invitation has no address. His answers are
    // stored as codes, and the row spells them out: `no_time` becomes "Don't have time" and
    // `maybe` becomes "Maybe".
    cloud.push_back(invitation(
        (R"({"readerId": ")" + bob.toStdString() + R"(", "state": "declined", "declineReason": "no_time", "readLater": "maybe"})").c_str()));
    // An explicit `status` wins over the state: Eve reads "Reading", whereas Gus, also claimed but
    // without a status, reads "Accepted".
    cloud.push_back(invitation(R"({"email": "eve@example.com", "state": "claimed", "status": "Reading", "displayName": "Eve"})"));
    // The address may sit under `pendingEmail` instead of `email`. With no name under any key, the
    // row falls back to "Beta reader".
    cloud.push_back(invitation(R"({"pendingEmail": "fay@example.com", "state": "pending"})"));
    // The tags must come out as typed in the row's text, and the name is taken from a third key,
    // `readerDisplayName`.
    cloud.push_back(invitation(R"({"email": "gus@example.com", "state": "claimed", "readerDisplayName": "<b>Gus</b>"})"));
    // With neither name nor address the row drops the address part instead of leaving a gap
    // between separators, and a decline without a reason ends at "Declined".
    cloud.push_back(invitation(R"({"state": "declined"})"));

    BetaReaderRoster roster(store.get(), {}, {}, document, cloud);
    EXPECT_EQ(rows(roster.assigned()),
              (QStringList{"Ann · ann@example.com · Invited",
                           "Bob · bob@example.com · Declined - Don't have time · Might read later: Maybe",
                           "Cat · cat@example.com · Paused", "Dan · dan@example.com · Assigned",
                           "Eve · eve@example.com · Reading", "Beta reader · fay@example.com · Invited",
                           "<b>Gus</b> · gus@example.com · Accepted", "Beta reader · Declined"}));
    // Only the four saved contacts can be chosen for an invitation; Eve, Fay and Gus exist in the
    // cloud alone and stay out of this list.
    EXPECT_EQ(roster.available()->count(), 4);
    EXPECT_EQ(roster.available()->item(0)->text(), QStringLiteral("Ann · ann@example.com"));
}

// An applicant saved with no name is named by her address, once.
TEST_F(RosterTest, AReaderKnownOnlyByHerAddressIsNamedByItOnce) {
    // The empty name would otherwise give a row with a blank first part, or the address printed
    // twice.
    participant("dana.reader@example.org", "");
    BetaReaderRoster roster(store.get(), {}, {}, document, OrderedJson::array());
    EXPECT_EQ(rows(roster.available()), QStringList{"dana.reader@example.org"});
    EXPECT_EQ(rows(roster.assigned()), QStringList{"dana.reader@example.org · Assigned"});
}

// The same two invitations arrive in two shapes, and the rows must not depend on which load came
// last. Ben's end is a `completedAt` time in the listing but a `completed` flag in the dashboard;
// both have to read "Finished".
TEST_F(RosterTest, ReadersReadTheSameWhicheverLoadBroughtTheirInvitations) {
    participant("bob@example.com", "Bob");
    participant("ben@example.com", "Ben");
    // The hub's listing of the author's invitations, and a beta dashboard's load of the same two.
    OrderedJson listing = OrderedJson::array();
    listing.push_back(invitation(R"({"invitationId": "i1", "email": "bob@example.com", "state": "declined",
                                     "declineReason": "Moving house this month"})"));
    listing.push_back(invitation(R"({"invitationId": "i2", "email": "ben@example.com", "state": "claimed",
                                     "completedAt": "2026-03-01T10:00:00+00:00"})"));
    const OrderedJson dashboard = invitation(R"({"betaProgress": [
        {"invitationId": "i1", "readerKey": "i1", "email": "bob@example.com", "state": "declined",
         "declineReason": "Moving house this month", "progress": 0},
        {"invitationId": "i2", "readerKey": "i2", "email": "ben@example.com", "state": "claimed", "completed": true,
         "progress": 1}]})");
    author_hub::AuthorProject beta(document, QStringLiteral("Salt Road"));
    beta.extra = OrderedJson::object();
    // The listing has to be in place before the dashboard is noted, because the merged result is
    // read back from this same member.
    beta.extra["invitations"] = listing;
    beta::note_cloud_invitations(beta, dashboard);
    // Bob's reason is free text rather than a known code, so it is shown as written. He gave no
    // `readLater`, which becomes "Not answered" once a reason is present.
    const QStringList expected{"Ben · ben@example.com · Finished",
                               "Bob · bob@example.com · Declined - Moving house this month · Might read later: Not answered"};
    // The first pass uses the listing untouched, the second what the merge left in the record. The
    // dump in the failure message tells which of them broke.
    for (const OrderedJson& cloud : {listing, beta.extra["invitations"]}) {
        BetaReaderRoster roster(store.get(), {}, {}, document, cloud);
        EXPECT_EQ(rows(roster.assigned()), expected) << cloud.dump();
    }
}

TEST_F(RosterTest, PlaceholdersAndTheInviteButton) {
    std::vector<QString> invited;
    // Records each address handed over, so the test can check both who was invited and how often.
    const BetaReaderRoster::Invite invite = [&](const ReaderContact& contact) { invited.push_back(contact.email.value_or(QString())); };

    BetaReaderRoster empty(store.get(), {}, invite, document);
    EXPECT_EQ(rows(empty.available()), QStringList{"No saved reader contacts yet."});
    EXPECT_EQ(rows(empty.assigned()), QStringList{"No readers assigned yet."});
    // The placeholder is an ordinary row that can become current, but it stands for no contact, so
    // selecting it must not enable the button.
    empty.available()->setCurrentRow(0);
    EXPECT_FALSE(empty.invite_button()->isEnabled());

    store->add_reader("zoe@example.com", "Zoe");
    // No document is passed, so a contact can be chosen while no book is. That alone has to keep
    // the button disabled.
    BetaReaderRoster no_book(store.get(), {}, invite);
    EXPECT_EQ(rows(no_book.assigned()), QStringList{"Select a beta-read book to view assignments."});
    no_book.available()->setCurrentRow(0);
    EXPECT_FALSE(no_book.invite_button()->isEnabled());

    // Choosing a book keeps the chosen contact.
    no_book.reload(document);
    EXPECT_EQ(no_book.available()->currentRow(), 0);
    EXPECT_TRUE(no_book.invite_button()->isEnabled());
    no_book.invite_button()->click();
    // One click gives exactly one call, carrying the contact chosen before the reload.
    EXPECT_EQ(invited, std::vector<QString>{"zoe@example.com"});

    // Book and contact are both present here, leaving the absent callback as the only reason for
    // the disabled button.
    BetaReaderRoster no_callback(store.get(), {}, {}, document);
    no_callback.available()->setCurrentRow(0);
    EXPECT_FALSE(no_callback.invite_button()->isEnabled());
}

TEST_F(RosterTest, WithoutAJournalNothingCanBeAddedOrInvited) {
    // A callback and a book are supplied on purpose, so the missing journal is the only thing that
    // can disable the buttons.
    BetaReaderRoster roster(nullptr, {}, [](const ReaderContact&) {}, document);
    EXPECT_EQ(rows(roster.available()),
              QStringList{"Local reader contacts are unavailable. Your manuscript can still be opened."});
    EXPECT_FALSE(roster.add_button()->isEnabled());
    roster.available()->setCurrentRow(0);
    EXPECT_FALSE(roster.invite_button()->isEnabled());
}

TEST_F(RosterTest, AddingAContactReloadsTheList) {
    // The callback writes the contact itself and the roster reloads afterwards, so the new row
    // appears without a call to `reload`. With no book given, the available list still fills.
    BetaReaderRoster roster(store.get(), [&] { store->add_reader("new@example.com", "New"); });
    roster.add_button()->click();
    EXPECT_EQ(rows(roster.available()), QStringList{"New · new@example.com"});
}

}  // namespace
