// The reader protocol's validators and records: the units they count in, the order of their
// checks and the exact messages readers' devices and the transport rely on.
#include "common/error.h"
#include "common/ids.h"
#include "common/json.h"
#include "common/text.h"
#include "reader_integration/records.h"
#include "reader_integration/validators.h"
#include "support/reader/journal_fixture.h"

#include <gtest/gtest.h>
#include <QList>
#include <algorithm>
#include <functional>

using namespace evrelle;
using namespace evrelle::reader;
using evrelle::reader::testing::failure;

namespace {


// One code point above U+FFFF, so it counts as 1 in code points but 2 in UTF-16 units; the tests
// use that gap to show which unit a check counts in.
const QString EMOJI = QString::fromUtf8("\xF0\x9F\x98\x80");
// Shared by several id fields of the builders below, so a record and its snapshot agree on
// identity unless a test changes one.
const char* const ID = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

}  // namespace

TEST(ReaderValidators, Utf16PositionsCountSurrogatePairsAsTwo) {
    // Four UTF-16 units: 'a' at 0, the emoji at 1 and 2, 'b' at 3. Valid positions therefore run
    // from 0 to 4, and an end of 5 is refused.
    const QString text = u'a' + EMOJI + u'b';
    EXPECT_EQ(utf16_length(EMOJI), 2);
    EXPECT_EQ(utf16_slice(text, 1, 3), EMOJI);
    // An empty range is a valid slice, even between the two halves of the pair. Refusing empty
    // passages is left to Annotation::parse.
    EXPECT_EQ(utf16_slice(text, 2, 2), QString());
    EXPECT_EQ(failure([&] { utf16_slice(text, 0, 5); }), "Invalid selection range");
    EXPECT_EQ(failure([&] { utf16_slice(text, 2, 1); }), "Invalid selection range");
    // Positions that come as JSON must be integers: true is not read as 1, and 1.0 is refused
    // although its value is whole.
    EXPECT_EQ(failure([&] { utf16_slice(text, Json(true), Json(2)); }), "Invalid selection range");
    EXPECT_EQ(failure([&] { utf16_slice(text, Json(0), Json(1.0)); }), "Invalid selection range");
    // The largest unsigned 64-bit value would become -1 if it were simply converted to a signed
    // one, so it has to be refused and not wrapped.
    EXPECT_EQ(failure([&] { utf16_slice(text, Json(0), Json(18446744073709551615ULL)); }), "Invalid selection range");
}

TEST(ReaderValidators, TextCountsCodePointsAndRefusesLoneSurrogates) {
    // 500 code points but 501 UTF-16 units. Passing a limit of 500 shows that the limit counts
    // code points; one more letter breaks it.
    const QString emoji_500 = QString(499, u'x') + EMOJI;
    EXPECT_EQ(text(emoji_500, 500), emoji_500);
    EXPECT_EQ(failure([&] { text(emoji_500 + u'x', 500); }), "Invalid text or text length");
    EXPECT_EQ(text(QStringLiteral("   "), 10), QStringLiteral("   "));
    // With false as the third argument, text made up only of whitespace is refused, and the
    // no-break space counts as whitespace. By default blank text passes, as in the line before.
    EXPECT_EQ(failure([] { text(QStringLiteral("  \u00a0\n"), 10, false); }), "Invalid text or text length");
    EXPECT_EQ(failure([] { text(QString(QChar(0xD800)) + u'a', 10); }), "Invalid text or text length");
    EXPECT_EQ(failure([] { text(QString(QChar(0xDC00)), 10); }), "Invalid text or text length");
    EXPECT_EQ(failure([] { text(Json(5), 10); }), "Invalid text or text length");
    // The byte 0xFF cannot occur in UTF-8, yet a JSON string value can hold it, so the validator
    // has to check the encoding itself.
    EXPECT_EQ(failure([] { text(Json(std::string("\xff")), 10); }), "Invalid text or text length");
}

TEST(ReaderValidators, IdentifiersComeBackUnchanged) {
    // Upper case, missing hyphens, braces and the urn prefix are all accepted and returned as
    // written. Two spellings of one id thus stay different strings.
    for (const char* spelling : {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d",
                                 "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}", "urn:uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"})
        EXPECT_EQ(identifier(Json(spelling)), QString::fromLatin1(spelling));
    // A value that is not a string, null included, gets a different message from a string that is
    // malformed.
    EXPECT_EQ(failure([] { identifier(Json(12)); }), "Expected an identifier");
    EXPECT_EQ(failure([] { identifier(Json()); }), "Expected an identifier");
    EXPECT_EQ(failure([] { identifier(Json("0a1b2c3d-4e5f")); }), "Invalid identifier");
}

TEST(ReaderValidators, StampsNeedAnOffsetAndARealDate) {
    struct Case {
        const char* text;
        const char* error;  // empty when accepted
    };
    // The fraction may have six digits but not seven, and a space may replace the T. Blank text
    // fails the text check, so its message is not the timestamp one.
    const Case cases[] = {
        {"2026-03-05T12:00:00Z", ""},
        {"2026-03-05T12:00:00.123456+00:00", ""},
        {"2026-03-05 12:00+02:00", ""},
        {"2026-03-05T12:00:00.5-02:30", ""},
        {"2026-03-05T12:00:00", "Timestamp must include timezone"},
        {"2026-02-30T12:00:00+00:00", "Invalid timestamp"},
        {"2026-03-05T24:00:00+00:00", "Invalid timestamp"},
        {"2026-03-05T12:00:00.1234567+00:00", "Invalid timestamp"},
        {"yesterday", "Invalid timestamp"},
        {"   ", "Invalid text or text length"},
    };
    // The inner comparison runs only when stamp() accepts its input, and checks that the text
    // comes back unchanged. A refused stamp leaves the lambda first, and failure() yields the
    // message.
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] { EXPECT_EQ(stamp(Json(c.text)), QString::fromLatin1(c.text)); }),
                  QString::fromLatin1(c.error))
            << c.text;
    // 25 characters of valid stamp plus 40 spaces. The length message, not the timestamp one,
    // shows that the length is checked first.
    const QString long_stamp = QStringLiteral("2026-03-05T12:00:00+00:00") + QString(40, u' ');
    EXPECT_EQ(long_stamp.size(), 65);
    EXPECT_EQ(failure([&] { stamp(long_stamp); }), "Invalid text or text length");
    EXPECT_EQ(stamp_instant(QStringLiteral("2026-03-05T12:00:00+02:00")),
              stamp_instant(QStringLiteral("2026-03-05T10:00:00Z")));
}

namespace {

// Builds an annotation that fits content, with start and end in UTF-16 units. Offsets past the end
// do not fail here: left() and mid() clamp, which gives an empty quote.
Json annotation(const QString& content, qint64 start, qint64 end) {
    // The context counts characters, so an emoji in it is one of the 32.
    const QList<uint> before = content.left(start).toUcs4(), after = content.mid(end).toUcs4();
    // With 100 characters before the passage, mid(68) keeps the last 32; with 10, mid(0) keeps
    // them all. The list from mid() is a temporary, so its data pointer is valid only within this
    // expression.
    return Json{{"comment_id", uid().toStdString()}, {"snapshot_id", ID},        {"document_id", ID},
                {"reader_id", ID},                   {"selected_text", content.mid(start, end - start).toStdString()},
                {"start_offset", start},             {"end_offset", end},
                {"text_before", QString::fromUcs4(reinterpret_cast<const char32_t*>(before.mid(std::max<qsizetype>(0, before.size() - 32)).constData()), std::min<qsizetype>(32, before.size())).toStdString()},
                {"text_after", QString::fromUcs4(reinterpret_cast<const char32_t*>(after.constData()), std::min<qsizetype>(32, after.size())).toStdString()},
                {"comment", "Nice"},                 {"created_at", "2026-03-05T12:00:00Z"},
                {"status", "submitted"}};
}

Json snapshot_of(const QString& content) {
    return Json{{"snapshot_id", ID}, {"document_id", ID}, {"reader_id", ID}, {"content", content.toStdString()}};
}

}  // namespace

TEST(ReaderRecords, AnnotationChecksRunInOrder) {
    const Json sound = annotation(QStringLiteral("Once upon a time"), 0, 4);
    // Works on a copy, so cases do not affect one another. A key that sound lacks is added, which
    // is how the "extra" case is made.
    const auto with = [&](const char* key, Json value) {
        Json changed = sound;
        changed[key] = std::move(value);
        return changed;
    };
    Json missing = sound;
    missing.erase("status");
    struct Case {
        Json data;
        const char* error;
    };
    // An end of 4.0 is refused although sound has 4 there. An end of 0 equals the start and leaves
    // nothing selected; a negative start gets the same message.
    const Case cases[] = {
        {with("extra", 1), "Invalid annotation fields"},
        {missing, "Invalid annotation fields"},
        {Json::array(), "Invalid annotation fields"},
        {with("reader_id", 7), "Expected an identifier"},
        {with("comment", "   "), "Invalid text or text length"},
        {with("text_before", std::string(65, 'x')), "Invalid text or text length"},
        {with("created_at", "2026-03-05T12:00:00"), "Timestamp must include timezone"},
        {with("status", "read"), "Unknown feedback status"},
        {with("start_offset", true), "Invalid offsets"},
        {with("end_offset", 1e300), "Invalid offsets"},
        {with("end_offset", 4.0), "Invalid offsets"},
        {with("end_offset", 0), "Select a nonempty passage"},
        {with("start_offset", -1), "Select a nonempty passage"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] { Annotation::parse(c.data); }), QString::fromLatin1(c.error)) << c.data.dump();
    EXPECT_EQ(to_sorted(Annotation::parse(sound).to_dict()), sound);
}

TEST(ReaderRecords, AnchorsQuoteThirtyTwoCharactersOfContext) {
    // 209 units: "passage" covers 100 to 107, the emoji 107 to 109, and the b's fill the rest.
    const QString content = QString(100, u'a') + QStringLiteral("passage") + EMOJI + QString(100, u'b');
    // No context before the passage, less than 32 characters of it, and more than 32: text_before
    // is expected to hold 0, 10 and 32 a's.
    for (const qint64 start : {0, 10, 100}) {
        const Annotation parsed = Annotation::parse(annotation(content, start, start + 7));
        EXPECT_EQ(failure([&] { parsed.validate_anchor(snapshot_of(content)); }), QString()) << start;
        EXPECT_EQ(parsed.text_before(), QString(std::min<qint64>(start, 32), u'a'));
    }
    const Annotation after_emoji = Annotation::parse(annotation(content, 100, 107));
    EXPECT_EQ(after_emoji.text_after(), EMOJI + QString(31, u'b'));
    EXPECT_EQ(failure([&] { after_emoji.validate_anchor(snapshot_of(content)); }), QString());
    // The quote now includes the emoji, so only b's follow. 33 of them do stand in the content,
    // but the context must be exactly 32; parse() lets this through and the anchor check refuses
    // it.
    Json long_after = annotation(content, 100, 109);
    long_after["text_after"] = std::string(33, 'b');
    EXPECT_EQ(failure([&] { Annotation::parse(long_after).validate_anchor(snapshot_of(content)); }),
              "Annotation does not match the authoritative snapshot");
    Json other = snapshot_of(content);
    other["reader_id"] = uid().toStdString();
    EXPECT_EQ(failure([&] { Annotation::parse(annotation(content, 0, 4)).validate_anchor(other); }),
              "Annotation identity does not match snapshot");
    // Parsing has no content to compare with, so offsets beyond the 209 units surface only in
    // validate_anchor.
    const Json beyond = annotation(content, 300, 305);
    EXPECT_EQ(failure([&] { Annotation::parse(beyond).validate_anchor(snapshot_of(content)); }),
              "Invalid selection range");
}

TEST(ReaderRecords, CommentActionsCarryReplyFieldsOnlyForReplies) {
    // An action that is not a reply still has both reply keys, holding null and an empty string.
    const Json resolve{{"action_id", ID},   {"comment_id", ID},       {"snapshot_id", ID},
                       {"document_id", ID}, {"reader_id", ID},        {"author_id", ID},
                       {"action", "resolve"}, {"created_at", "2026-03-05T12:00:00Z"},
                       {"reply_id", nullptr}, {"reply_text", ""}};
    const auto with = [&](const char* key, Json value) {
        Json changed = resolve;
        changed[key] = std::move(value);
        return changed;
    };
    Json reply = with("action", "reply");
    reply["reply_text"] = "Thanks";
    reply["reply_id"] = ID;
    struct Case {
        Json data;
        const char* error;
    };
    // Changing only the action to "reply" leaves reply_id null, and that is what gets reported.
    // The last case starts from the complete reply, so only its blank text is wrong.
    const Case cases[] = {
        {with("extra", 1), "Invalid comment action fields"},
        {with("action", "delete"), "Unknown comment action"},
        {with("reply_text", "x"), "Only reply actions may contain reply text"},
        {with("reply_id", ID), "Only reply actions may contain a reply ID"},
        {with("action", "reply"), "Expected an identifier"},
        {[&] { Json r = reply; r["reply_text"] = " "; return r; }(), "Invalid text or text length"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] { CommentAction::parse(c.data); }), QString::fromLatin1(c.error)) << c.data.dump();
    EXPECT_EQ(to_sorted(CommentAction::parse(reply).to_dict()), reply);
    EXPECT_EQ(to_sorted(CommentAction::parse(resolve).to_dict()), resolve);
}

TEST(ReaderRecords, SnapshotDictionaryLeavesOutAbsentDetails) {
    Snapshot snapshot;
    snapshot.snapshot_id = QString::fromLatin1(ID);
    snapshot.push_type = QStringLiteral("whole");
    OrderedJson dict = snapshot.to_dict();
    EXPECT_FALSE(dict.contains("beta_info"));
    EXPECT_FALSE(dict.contains("rich_text"));
    // Absent values are shown in two ways: changes stays as an empty array and
    // previous_snapshot_id as null, while beta_info and rich_text are left out altogether.
    EXPECT_EQ(dict["changes"], OrderedJson::array());
    EXPECT_TRUE(dict["previous_snapshot_id"].is_null());
    EXPECT_EQ(dict.size(), 19u);
    EXPECT_EQ(dict.begin().key(), "snapshot_id");
    EXPECT_EQ((--dict.end()).key(), "chapter_markers");

    snapshot.beta_info = OrderedJson{{"genre", "Crime"}};
    snapshot.rich_text.push_back({{"start", 0}});
    snapshot.selection_range = Range{2, 5};
    // The inserted text is four units long, newline included, so its offsets run from 0 to 4.
    snapshot.changes.push_back({QStringLiteral("insert"), {}, QStringLiteral("new\n"), 0, 4});
    dict = snapshot.to_dict();
    EXPECT_EQ((--dict.end()).key(), "rich_text");
    EXPECT_EQ(dict["selection_range"], OrderedJson::array({2, 5}));
    // Comparing the dumped text also fixes the order of the fields.
    EXPECT_EQ(dict["changes"][0].dump(),
              R"({"kind":"insert","before":"","after":"new\n","start_offset":0,"end_offset":4})");
}
