// The reader service over a temporary journal: deliveries, receipts, comments, replies, author
// actions and the notes rows.
#include "support/reader/journal_fixture.h"

#include "common/digest.h"
#include "common/json_writer.h"
#include "reader_integration/formatting_runs.h"
#include "reader_integration/reader_service.h"

#include <algorithm>
#include <functional>
#include <string>
#include <thread>

namespace evrelle::reader::testing {
namespace {

// Two refusals share this text: a recipient id that is not in the reader list, and an empty
// recipient list.
const char* const NO_READER = "Select at least one eligible reader from your reader list.";

// Every test starts with a fresh service over the inherited store, two known readers and one valid
// whole-text payload. Tests change single fields of that payload, so a refusal can be traced to
// the changed field. The helpers build comments and replies that the service accepts as they are;
// tests for refusals then break one field.
class ServiceTest : public JournalTest {
protected:
    // The base set-up runs first because the service and both readers need the store it provides.
    // The content is 29 characters long with lines starting at 0, 9 and 18, and the offsets in the
    // tests below are worked out from these numbers, so changing the text means recalculating
    // them.
    void SetUp() override {
        JournalTest::SetUp();
        service = std::make_unique<ReaderService>(*store);
        ann = store->add_reader(QStringLiteral("ann@example.org"), QStringLiteral("Ann"));
        bob = store->add_reader(QStringLiteral("bob@example.org"), QStringLiteral("Bob"));
        payload.document_id = uid();
        payload.source_version = uid();
        payload.title = QStringLiteral("The Lighthouse");
        payload.author_name = QStringLiteral("Mara Quill");
        payload.content = QStringLiteral("Line one\nLine two\nLine three\n");
        payload.push_type = QStringLiteral("whole");
    }

    // The table name is joined into the SQL because a statement parameter cannot stand for a
    // table; callers pass literals.
    qint64 count(const char* table) {
        return store->read([&](SQLite::Database& database) {
            return database.execAndGet(std::string("SELECT count(*) FROM ") + table).getInt64();
        });
    }

    // A comment by `reader` on [start, end) of a stored snapshot, as the reading app sends it.
    OrderedJson comment_on(const Snapshot& snapshot, qint64 start, qint64 end) {
        // Offsets index QString positions, that is UTF-16 units, and the end is exclusive. With
        // the default content, 9 to 17 selects "Line two" without its line break.
        const QString& text = snapshot.content;
        OrderedJson data = OrderedJson::object();
        data["comment_id"] = uid().toStdString();
        data["snapshot_id"] = snapshot.snapshot_id.toStdString();
        data["document_id"] = snapshot.document_id.toStdString();
        data["reader_id"] = snapshot.reader_id.toStdString();
        data["selected_text"] = text.mid(start, end - start).toStdString();
        data["start_offset"] = start;
        data["end_offset"] = end;
        // Up to 32 characters of context go on each side, fewer near the ends of the text. For 9
        // to 17 the text before is the nine characters "Line one\n", and the text after is "\nLine
        // three\n".
        data["text_before"] = text.left(start).right(32).toStdString();
        data["text_after"] = text.mid(end).left(32).toStdString();
        data["comment"] = "Lovely";
        data["created_at"] = STAMP;
        data["status"] = "submitted";
        return data;
    }

    // The four thread ids are copied from the comment, so the reply matches its thread until a
    // test alters one. The default id is evaluated at each call, so two replies differ unless a
    // test passes the same id to imitate a repeated delivery.
    OrderedJson reply_to(const OrderedJson& comment, const QString& text, const QString& id = uid()) {
        return {{"reply", {{"text", text.toStdString()}, {"reply_id", id.toStdString()},
                           {"sender_id", comment["reader_id"]}, {"created_at", STAMP},
                           {"sender_type", "reader"}, {"delivery_status", "submitted"}}},
                {"reader_id", comment["reader_id"]},
                {"comment_id", comment["comment_id"]},
                {"document_id", comment["document_id"]},
                {"snapshot_id", comment["snapshot_id"]}};
    }

    // Declared in the derived class, so it is destroyed before the base part of the fixture; the
    // service was built on a reference to the store.
    std::unique_ptr<ReaderService> service;
    QString ann, bob;
    PushPayload payload;
};

// Each case spoils one thing in an otherwise valid delivery and expects the exact message. The row
// counts at the end show that a refusal leaves neither a snapshot nor a project behind.
TEST_F(ServiceTest, PrepareRefusesBeforeStoringAnything) {
    struct Case {
        const char* message;
        // Receives copies of the payload and of the recipient list, so it may edit both freely.
        std::function<void(PushPayload&, QStringList&)> change;
    };
    // A freshly made id that was never added as a reader. It is appended after ann and bob, so a
    // single unknown recipient is enough to refuse the whole list.
    const QString stranger = uid();
    // The chapter cases probe the edges of the rule: an offset must be below the text length, so
    // 29 is refused for 29 characters; offsets may not repeat; a boolean does not pass as a
    // number; and an extra key makes the marker itself invalid.
    const std::vector<Case> cases = {
        {"Chapter and scene selection will become available when document structure has been defined.",
         [](PushPayload& p, QStringList&) { p.push_type = QStringLiteral("scenes"); }},
        {"Unknown push type", [](PushPayload& p, QStringList&) { p.push_type = QStringLiteral("all"); }},
        {"Invalid chapter position",
         [](PushPayload& p, QStringList&) { p.chapter_markers = {{{"id", "c"}, {"title", "One"}, {"offset", 29}}}; }},
        {"Invalid chapter position",
         [](PushPayload& p, QStringList&) {
             // Both markers sit at 3, which is a legal offset on its own; only the repetition is
             // refused.
             p.chapter_markers = {{{"id", "a"}, {"title", "One"}, {"offset", 3}}, {{"id", "b"}, {"title", "Two"}, {"offset", 3}}};
         }},
        {"Invalid chapter position",
         [](PushPayload& p, QStringList&) { p.chapter_markers = {{{"id", "c"}, {"title", "One"}, {"offset", true}}}; }},
        {"Invalid chapter marker",
         [](PushPayload& p, QStringList&) { p.chapter_markers = {{{"id", "c"}, {"title", "One"}, {"offset", 0}, {"x", 1}}}; }},
        {NO_READER, [&](PushPayload&, QStringList& r) { r.push_back(stranger); }},
        {NO_READER, [](PushPayload&, QStringList& r) { r.clear(); }},
        {"Select text first", [](PushPayload& p, QStringList&) { p.push_type = QStringLiteral("selection"); }},
        {"Select text first",
         [](PushPayload& p, QStringList&) {
             p.push_type = QStringLiteral("selection");
             // An empty range is treated like a missing selection and gets the same message.
             p.selection_range = Range{4, 4};
         }},
        {"Invalid selection range",
         [](PushPayload& p, QStringList&) {
             p.push_type = QStringLiteral("selection");
             // The start is valid but 40 lies beyond the 29 characters, so this is a bad range
             // rather than an absent selection.
             p.selection_range = Range{4, 40};
         }},
        {"Invalid beta formatting fields.",
         [](PushPayload& p, QStringList&) { p.rich_text = {{{"start", 0}, {"end", 4}, {"color", "#ff0000"}}}; }},
        {"Invalid identifier", [](PushPayload& p, QStringList&) { p.book_id = QStringLiteral("book 1"); }},
    };
    for (const Case& c : cases) {
        // A new copy for each case keeps one case's change from causing the refusal in the next.
        PushPayload changed = payload;
        QStringList recipients{ann, bob};
        c.change(changed, recipients);
        EXPECT_EQ(failure([&] { service->prepare(changed, recipients); }), QString::fromUtf8(c.message)) << c.message;
    }
    // Checked once after the loop, so the zero covers all the cases together.
    EXPECT_EQ(count("snapshots"), 0);
    EXPECT_EQ(count("beta_projects"), 0);
}

TEST_F(ServiceTest, WholeDeliveryMakesOneSnapshotPerDistinctReader) {
    // The repeated ann is dropped and the order of first appearance is kept, which the index
    // checks below rely on.
    const auto made = service->prepare(payload, {ann, bob, ann});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].reader_id, ann);
    EXPECT_EQ(made[1].reader_id, bob);
    // The digest is taken over the UTF-8 bytes of the content, not over the UTF-16 units of the
    // QString.
    EXPECT_EQ(made[0].source_digest, QString::fromLatin1(sha256_hex(payload.content.toUtf8())));
    EXPECT_FALSE(made[0].previous_snapshot_id);
    const auto stored = store->snapshot(made[1].snapshot_id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, made[1].to_dict());
    // No project was set up beforehand: the delivery itself creates it, already active and with
    // the payload's title.
    const auto project = store->beta_project(payload.document_id);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->state, QStringLiteral("active"));
    EXPECT_EQ(project->title, payload.title);
    // Joining the states of all rows checks their number and their values at once: two readers
    // give two pending deliveries.
    EXPECT_EQ(store->read([&](SQLite::Database& d) {
        return sqlite::text(d.execAndGet("SELECT group_concat(state) FROM deliveries"));
    }), QStringLiteral("pending,pending"));
}

// A selection sends only its part of the text, with markers and runs moved to the new origin,
// while the digest and the stored source still cover the whole manuscript.
TEST_F(ServiceTest, SelectionKeepsItsMarkersAndRunsAndDigestsTheWholeText) {
    payload.content = QString(300, u'a');
    payload.push_type = QStringLiteral("selection");
    payload.selection_range = Range{100, 200};
    // With the range 100 to 200, the marker at 99 lies before it and the one at 200 sits on the
    // exclusive end, so both are dropped. The marker at 150 stays and becomes 150 - 100 = 50.
    payload.chapter_markers = {{{"id", "a"}, {"title", "A"}, {"offset", 99}},
                               {{"id", "b"}, {"title", "B"}, {"offset", 150}},
                               {{"id", "c"}, {"title", "C"}, {"offset", 200}}};
    // The run from 90 to 110 is cut to 100 to 110 and shifted to 0 to 10. The zero indent does not
    // appear in the result, while the bold flag does.
    payload.rich_text = {{{"start", 90}, {"end", 110}, {"bold", true}, {"firstLineIndentEm", 0}}};
    const auto made = service->prepare(payload, {ann});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].content, QString(100, u'a'));
    EXPECT_EQ(made[0].source_digest, QString::fromLatin1(sha256_hex(payload.content.toUtf8())));
    EXPECT_EQ(made[0].chapter_markers, OrderedJson({{{"id", "b"}, {"title", "B"}, {"offset", 50}}}));
    EXPECT_EQ(made[0].rich_text, OrderedJson({{{"start", 0}, {"end", 10}, {"bold", true}}}));
    EXPECT_EQ(store->read([&](SQLite::Database& d) { return sqlite::text(d.execAndGet("SELECT source FROM snapshots")); }),
              payload.content);
}

// A "recent" delivery carries the differences from an earlier snapshot. The three deliveries cover
// no earlier text, an unchanged text and one revised line.
TEST_F(ServiceTest, RecentDeliveriesCompareWithTheLastReceivedText) {
    payload.push_type = QStringLiteral("recent");
    const Snapshot first = service->prepare(payload, {ann})[0];
    // Nothing has been received yet, so there is no previous snapshot and the whole text counts as
    // one insertion from 0 to 29.
    EXPECT_FALSE(first.previous_snapshot_id);
    ASSERT_EQ(first.changes.size(), 1u);
    EXPECT_EQ(first.changes[0].to_dict(),
              OrderedJson({{"kind", "insert"}, {"before", ""}, {"after", payload.content.toStdString()},
                           {"start_offset", 0}, {"end_offset", 29}}));

    // The receipt is what makes the first snapshot the base for comparison; the delivery after it
    // names this snapshot as its previous one.
    service->acknowledge(ann, first.snapshot_id);
    const Snapshot same = service->prepare(payload, {ann})[0];
    EXPECT_EQ(same.previous_snapshot_id, first.snapshot_id);
    EXPECT_TRUE(same.changes.empty());

    payload.content = QStringLiteral("Line one\nLine 2, revised\nLine three\n");
    const Snapshot changed = service->prepare(payload, {ann})[0];
    ASSERT_EQ(changed.changes.size(), 1u);
    EXPECT_EQ(changed.changes[0].to_dict(),
              OrderedJson({{"kind", "replace"}, {"before", "Line two\n"}, {"after", "Line 2, revised\n"},
                           {"start_offset", 9}, {"end_offset", 25}}));
    // The snapshot exists but was made for ann, so bob cannot acknowledge it.
    EXPECT_EQ(failure([&] { service->acknowledge(bob, first.snapshot_id); }), QStringLiteral("Unknown recipient snapshot"));
}

// A delivery is all or nothing: pausing bob alone also keeps ann from getting a snapshot, and a
// completed project or one awaiting removal refuses both readers.
TEST_F(ServiceTest, JournalStateStopsTheWholeDelivery) {
    struct Case {
        const char* message;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"A selected reader is paused for this book. Resume their deliveries in Beta Reading first.",
         [&] { store->pause_beta_reader(payload.document_id, bob, true); }},
        {"Reopen this beta project before sending a new manuscript.",
         [&] { store->set_beta_state(payload.document_id, QStringLiteral("completed")); }},
        {"This beta read is awaiting removal or has been removed.",
         [&] { store->request_beta_removal(payload.document_id, payload.title); }},
    };
    for (const Case& c : cases) {
        // A new document for each case keeps the paused, completed or removed state of one project
        // from affecting the next.
        payload.document_id = uid();
        store->write([&](SQLite::Database& d) {
            // The project row is inserted directly because prepare, which would otherwise create
            // it, is the call under test and must find the changed state already there.
            SQLite::Statement insert(d, "INSERT INTO beta_projects (document, title, updated) VALUES (?, 'T', 0)");
            sqlite::bind_text(insert, 1, payload.document_id);
            insert.exec();
        });
        c.arrange();
        EXPECT_EQ(failure([&] { service->prepare(payload, {ann, bob}); }), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(count("snapshots"), 0);
}

// The same setup is saved twice, first incomplete and then complete, to show that this flag
// decides whether the beta details are attached to the snapshot.
TEST_F(ServiceTest, CompleteBetaSetupTravelsWithTheSnapshot) {
    // The empty author is deliberate input for the last check, where the snapshot falls back to
    // the payload's author name. The specific request and the expectations are left out to
    // exercise their defaults.
    OrderedJson setup = {{"title", "Beta title"},     {"genre", "Mystery"}, {"author", ""},
                         {"welcome_message", "Hi"},   {"stage", "Early Draft"}, {"focus", {"Pacing"}},
                         {"complete", false}};
    // The length is passed explicitly, so the array holds exactly these eight bytes; they come
    // back below as Base64.
    const QByteArray cover("\x89PNG-ish", 8);
    store->save_beta_setup(payload.document_id, QStringLiteral("Beta title"), setup, cover);
    store->set_beta_state(payload.document_id, QStringLiteral("active"));
    payload.content_declarations = OrderedJson{{"ratings", {{"violence", "mild"}}}};
    // An active beta read whose setup is not complete adds nothing.
    Snapshot plain = service->prepare(payload, {ann})[0];
    EXPECT_FALSE(plain.beta_info);
    EXPECT_EQ(plain.document_title, payload.title);

    setup["complete"] = true;
    store->save_beta_setup(payload.document_id, QStringLiteral("Beta title"), setup, cover,
                           {true, {}, QStringLiteral("2026-04-01")});
    const Snapshot beta = service->prepare(payload, {ann})[0];
    ASSERT_TRUE(beta.beta_info);
    // Keys missing from the setup arrive as an empty string and an empty array. The deadline comes
    // from the argument of the second save, the declarations from the payload, and the setup's
    // title, author and complete flag are not part of this object.
    EXPECT_EQ(*beta.beta_info,
              OrderedJson({{"genre", "Mystery"}, {"stage", "Early Draft"}, {"focus", {"Pacing"}},
                           {"specific_request", ""}, {"welcome_message", "Hi"}, {"expectations", OrderedJson::array()},
                           {"deadline", "2026-04-01"}, {"cover_base64", cover.toBase64().toStdString()},
                           {"content_declarations", *payload.content_declarations}}));
    // The title of the completed setup replaces the payload's "The Lighthouse", which the
    // incomplete setup left in place.
    EXPECT_EQ(beta.document_title, QStringLiteral("Beta title"));
    EXPECT_EQ(beta.author_name, payload.author_name);
}

// The journal keeps each snapshot as its whole object in the journal's layout, whatever the
// delivery carries, including texts that look like the object's own members.
TEST_F(ServiceTest, StoredPayloadIsTheWholeSnapshot) {
    const auto stored = [&](const Snapshot& snapshot) {
        return store->read([&](SQLite::Database& database) {
            SQLite::Statement query(database, "SELECT payload FROM snapshots WHERE id = ?");
            sqlite::bind_text(query, 1, snapshot.snapshot_id);
            // EXPECT is used because the ASSERT macros return without a value, which a lambda
            // returning a string does not allow.
            EXPECT_TRUE(query.executeStep());
            return query.getColumn(0).getString();
        });
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // The cases build on each other, since the payload is not reset between them: the selection
    // and the recent delivery still carry the awkward text, the marker and the runs of the second
    // case.
    const std::vector<Case> cases = {
        {"plain text", [] {}},
        {"runs and awkward text",
         [&] {
             payload.title = QStringLiteral(R"(A, "content": "")");
             // Quotes, a backslash, control characters, accented letters, a surrogate pair and a
             // line separator each test the escaping, and the tail imitates a member of the stored
             // object.
             payload.content = QStringLiteral("Quote \"this\", \\ and\ttab\n\u00e9t\u00e9 \U0001F600 \u2028, \"content\": \"\"\n");
             payload.chapter_markers = {{{"id", "a"}, {"offset", 6}, {"title", R"(, "rich_text": [])"}}};
             // The runs cover "Quote" at 0 to 5 and the quoted word with its marks at 6 to 12.
             payload.rich_text = {{{"start", 0}, {"end", 5}, {"bold", true}, {"firstLineIndentEm", 0.5}},
                                  {{"start", 6}, {"end", 12}, {"font", "Lora"}, {"alt", "é \"x\""}}};
         }},
        {"selection", [&] {
             payload.push_type = QStringLiteral("selection");
             // The range starts inside the first run, so that run has to be cut, and it ends just
             // after the tab at position 19.
             payload.selection_range = Range{2, 20};
         }},
        {"recent", [&] { payload.push_type = QStringLiteral("recent"); }},
    };
    for (const Case& c : cases) {
        c.arrange();
        for (const Snapshot& snapshot : service->prepare(payload, {ann, bob})) {
            // The comparison is made on the raw text, not on parsed JSON, so key order, spacing
            // and escaping have to match too.
            EXPECT_EQ(stored(snapshot), journal_json(snapshot.to_dict())) << c.name;
            service->acknowledge(snapshot.reader_id, snapshot.snapshot_id);  // the next "recent" has changes
        }
    }
}

// The limit counts the canonical bytes of the whole snapshot, to the byte.
TEST_F(ServiceTest, DeliveryLimitHoldsToTheByte) {
    // The limit is 8 * 1024 * 1024. The picture maximum is a multiple of four, so subtracting the
    // initial four characters still leaves whole Base64 groups.
    constexpr size_t LIMIT = 8388608, MOST_PER_PICTURE = 2799996;
    // One object replacement character for each picture run, which covers a single position.
    payload.content = QString(4, QChar(0xFFFC));
    // Four pictures of four Base64 characters and `extra` characters more: in whole groups of
    // four in the pictures, the rest in an alternative text.
    const auto carrying = [&](size_t extra) {
        payload.rich_text = OrderedJson::array();
        for (int n = 0; n < 4; ++n) {
            // Rounding down keeps the Base64 length a multiple of four. For an extra of 10 the
            // first picture takes 8, and the remaining 2 become letters in the last alternative
            // text, so the total grows by exactly 10 bytes.
            const size_t more = std::min(extra / 4 * 4, MOST_PER_PICTURE - 4);
            extra -= more;
            payload.rich_text.push_back({{"start", n}, {"end", n + 1}, {"image", std::string(4 + more, 'A')},
                                         {"alt", n == 3 ? std::string(extra, 'a') : std::string()}});
        }
    };
    carrying(0);
    const size_t smallest = write_json(service->prepare(payload, {ann})[0].to_dict(), JsonStyle::canonical()).size();
    carrying(LIMIT - smallest);
    const std::vector<Snapshot> fitting = service->prepare(payload, {ann, bob});
    // The padding was measured on a snapshot for ann and is checked here on bob's, so both
    // readers' snapshots must have the same size.
    EXPECT_EQ(write_json(fitting[1].to_dict(), JsonStyle::canonical()).size(), LIMIT);
    carrying(LIMIT - smallest + 1);
    EXPECT_EQ(failure([&] { service->prepare(payload, {ann, bob}); }),
              QStringLiteral("This manuscript exceeds the 8 MiB cloud delivery limit. Reduce embedded images or send a "
                             "smaller selection."));
}

// Four pictures of 2,200,000 characters make 8,800,000, above the limit of 8,388,608 before
// anything else is counted. The size refusal has to come before the first reader's snapshot is
// stored.
TEST_F(ServiceTest, OversizedDeliveryStoresNoSnapshotForAnyReader) {
    payload.content = QString(4, QChar(0xFFFC));
    const std::string picture(2200000, 'A');
    for (int n = 0; n < 4; ++n) payload.rich_text.push_back({{"start", n}, {"end", n + 1}, {"image", picture}});
    EXPECT_EQ(failure([&] { service->prepare(payload, {ann, bob}); }),
              QStringLiteral("This manuscript exceeds the 8 MiB cloud delivery limit. Reduce embedded images or send a "
                             "smaller selection."));
    EXPECT_EQ(count("snapshots"), 0);
}

// Receiving the same comment again is harmless and returns the same id, but an id that is already
// taken cannot be reused for other feedback.
TEST_F(ServiceTest, CommentsAreStoredOnceAndIdsKeepTheirFeedback) {
    const Snapshot snapshot = service->prepare(payload, {ann})[0];
    OrderedJson data = comment_on(snapshot, 9, 17);
    EXPECT_EQ(service->receive_comment(ann, data), to_qstring(data["comment_id"].get<std::string>()));
    EXPECT_EQ(service->receive_comment(ann, data), to_qstring(data["comment_id"].get<std::string>()));
    EXPECT_EQ(count("comments"), 1);
    const auto stored = store->comment(to_qstring(data["comment_id"].get<std::string>()));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["reader_name"], "Ann");
    EXPECT_EQ((*stored)["document_title"], "The Lighthouse");

    OrderedJson other = data;
    // The comment id stays the same and only the text differs, which separates a conflict from a
    // repeated delivery.
    other["comment"] = "Actually, no";
    EXPECT_EQ(failure([&] { service->receive_comment(ann, other); }),
              QStringLiteral("Comment ID already belongs to different feedback"));
    OrderedJson unanchored = comment_on(snapshot, 9, 17);
    // The snapshot really has "Line one\n" before the selection, so a context that is merely part
    // of it is refused even though the offsets and the selected text are right.
    unanchored["text_before"] = "Line";
    EXPECT_EQ(failure([&] { service->receive_comment(ann, unanchored); }),
              QStringLiteral("Annotation does not match the authoritative snapshot"));
    // The comment names ann as its reader while bob is the sender.
    EXPECT_EQ(failure([&] { service->receive_comment(bob, comment_on(snapshot, 0, 4)); }),
              QStringLiteral("Feedback sender mismatch"));

    const OrderedJson original = service->original_comment(ann, to_qstring(data["comment_id"].get<std::string>()));
    // One more than the twelve fields that comment_on fills in; the author id is among them.
    EXPECT_EQ(original.size(), 13u);
    EXPECT_EQ(original["author_id"], store->author_id().toStdString());
    EXPECT_EQ(failure([&] { service->original_comment(bob, to_qstring(data["comment_id"].get<std::string>())); }),
              QStringLiteral("Unknown recipient comment"));
}

TEST_F(ServiceTest, RepliesAppendOnceAndMakeTheCommentUnread) {
    const Snapshot snapshot = service->prepare(payload, {ann})[0];
    const OrderedJson data = comment_on(snapshot, 0, 4);
    const QString comment_id = service->receive_comment(ann, data);
    // Queries the service anew on each call, so every check sees the state after the latest reply.
    const auto rows = [&] { return service->note_rows(payload.document_id); };
    EXPECT_EQ(rows()[0]["status"], "open");
    EXPECT_TRUE(rows()[0]["latestReaderReply"].is_null());
    EXPECT_EQ(rows()[0]["text"], "Reader Comment · Ann\nLovely");

    // Looks up the notification of this one comment and also yields false when there is none.
    const auto unread = [&] {
        for (const Notification& n : store->notifications())
            if (n.annotation["comment_id"] == data["comment_id"]) return n.unread;
        return false;
    };
    const QString reply_id = uid();
    // Clearing the mark first means that the unread state checked afterwards can only come from
    // the reply.
    store->mark_read(comment_id);
    EXPECT_EQ(service->receive_reply(ann, reply_to(data, QStringLiteral("More"), reply_id)), reply_id);
    EXPECT_TRUE(unread());
    store->mark_read(comment_id);
    // The same reply arrives a second time: it is accepted, but it neither adds an entry nor marks
    // the comment unread again.
    service->receive_reply(ann, reply_to(data, QStringLiteral("More"), reply_id));
    EXPECT_FALSE(unread());
    EXPECT_EQ(rows()[0]["replies"].size(), 1u);
    EXPECT_EQ(rows()[0]["status"], "reader_replied");
    EXPECT_EQ(rows()[0]["latestReaderReply"], reply_id.toStdString());

    EXPECT_EQ(failure([&] { service->receive_reply(ann, reply_to(data, QStringLiteral("Changed"), reply_id)); }),
              QStringLiteral("Reply ID already belongs to different content"));
    // The next three replies are valid apart from one spoiled detail each: the sender type, an
    // additional envelope key and the snapshot id.
    OrderedJson author = reply_to(data, QStringLiteral("Hi"));
    author["reply"]["sender_type"] = "author";
    EXPECT_EQ(failure([&] { service->receive_reply(ann, author); }), QStringLiteral("Reply sender mismatch"));
    OrderedJson extra = reply_to(data, QStringLiteral("Hi"));
    extra["thread"] = OrderedJson::array();
    EXPECT_EQ(failure([&] { service->receive_reply(ann, extra); }), QStringLiteral("Invalid reply envelope"));
    OrderedJson elsewhere = reply_to(data, QStringLiteral("Hi"));
    elsewhere["snapshot_id"] = uid().toStdString();
    EXPECT_EQ(failure([&] { service->receive_reply(ann, elsewhere); }), QStringLiteral("Reply thread mismatch"));
}

// Two threads reply to the same comment through one service. If appending a reply were not atomic,
// one could overwrite the other; several rounds make such a loss more likely to show.
TEST_F(ServiceTest, RepliesArrivingTogetherAreBothKept) {
    const Snapshot snapshot = service->prepare(payload, {ann})[0];
    const OrderedJson data = comment_on(snapshot, 0, 4);
    service->receive_comment(ann, data);
    for (int round = 0; round < 5; ++round) {
        const OrderedJson first = reply_to(data, QStringLiteral("A")), second = reply_to(data, QStringLiteral("B"));
        std::thread one([&] { service->receive_reply(ann, first); });
        std::thread two([&] { service->receive_reply(ann, second); });
        // Both threads are joined before the round ends, because they use its local replies by
        // reference. Five rounds of two replies give the ten expected below.
        one.join();
        two.join();
    }
    EXPECT_EQ(service->note_rows(payload.document_id)[0]["replies"].size(), 10u);
}

TEST_F(ServiceTest, CommentActionsCheckTheirPayload) {
    const Snapshot snapshot = service->prepare(payload, {ann})[0];
    const QString comment_id = service->receive_comment(ann, comment_on(snapshot, 0, 4));
    // An empty string counts as no text, so resolve accepts it, while the non-empty text in the
    // table below is refused.
    const CommentAction resolved = service->prepare_comment_action(comment_id, QStringLiteral("resolve"), "");
    EXPECT_EQ(resolved.author_id(), store->author_id());
    // Both sides are sorted first, so the comparison ignores key order.
    EXPECT_EQ(to_sorted(*store->comment_action(resolved.action_id())), to_sorted(resolved.to_dict()));
    const CommentAction reply =
        service->prepare_comment_action(comment_id, QStringLiteral("reply"), "  Thanks!  ", uid());
    // Surrounding blanks are trimmed before storing, which is also why the reply made only of
    // blanks is refused below.
    EXPECT_EQ(reply.reply_text(), QStringLiteral("Thanks!"));

    struct Case {
        const char* action;
        // Kept as JSON so that a case can pass a number or null as well as a string.
        OrderedJson payload;
        std::optional<QString> reply_id;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"resolve", "text", std::nullopt, "This comment action does not accept a text payload"},
        {"dismiss", nullptr, uid(), "Only reply actions may contain a reply ID"},
        {"reply", "Hi", std::nullopt, "Reply actions require the existing local reply ID"},
        {"reply", 5, uid(), "Reply text is required"},
        {"reply", "   ", uid(), "Invalid text or text length"},
        {"archive", nullptr, std::nullopt, "Unknown comment action"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] {
                      service->prepare_comment_action(comment_id, QString::fromUtf8(c.action), c.payload, c.reply_id);
                  }),
                  QString::fromUtf8(c.message))
            << c.action;
    EXPECT_EQ(failure([&] { service->prepare_comment_action(uid(), QStringLiteral("resolve")); }),
              QStringLiteral("Unknown reader comment"));
    // Only the resolve and the reply prepared at the top are listed; the refused actions left no
    // delivery behind.
    EXPECT_EQ(service->comment_action_deliveries().size(), 2u);
    EXPECT_EQ(failure([&] { service->retry_comment_action(QStringLiteral("not an id")); }),
              QStringLiteral("Invalid identifier"));
}

TEST(DeliveryLabel, NamesEveryStoredState) {
    // The last pair has no label of its own: "queued" comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"pending", "Waiting for reader"},       {"sent", "Waiting for receipt"}, {"received", "Received by reader"},
        {"failed", "Delivery needs attention"}, {"sending", "Sending"},          {"queued", "queued"}};
    for (const auto& [state, label] : cases) EXPECT_EQ(delivery_label(QString::fromUtf8(state)), QString::fromUtf8(label));
}

}  // namespace
}  // namespace evrelle::reader::testing
