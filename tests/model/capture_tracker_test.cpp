// Tracked capture: after any edit it gives what a capture of the whole document gives, and it
// reads only the changed paragraphs unless an edit could have escaped it.
#include "model/mapping/block_steps.h"
#include "model/mapping/capture_tracker.h"
#include "model/mapping/style_document.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/record/project.h"
#include "fixtures/manuscript.h"
#include "model/records_fixture.h"
#include "support/test_support.h"

#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"

#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <functional>
#include <gtest/gtest.h>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <random>
#include <unordered_set>

using namespace evrelle;
using namespace evrelle::model;

// Named apart: the test sources of a library are compiled together.
namespace tracked_capture {

// Accepts two shapes only: a uuid, or a time with a +00:00 offset and an optional fraction.
// "2000-01-02T03:04:05.678+00:00" passes; the same time ending in "Z" does not, so a change in how
// times are written fails the comparison instead of being masked.
bool fresh_stamp(const std::string& text) {
    // Static, so the pattern is compiled once although the check runs on many strings.
    static const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?\\+00:00$"));
    const QString value = QString::fromStdString(text);
    return is_uuid(value) || time.match(value).hasMatch();
}

// Ids and times that a capture makes afresh differ between two captures: each becomes "<fresh>"
// unless the previous record already held it. Every other byte must be the same.
void mask_stamps(Json& object, const std::unordered_set<std::string>& known) {
    // Only members directly in the object are masked. An id further down, such as the one inside
    // "list" or a block id inside a note's anchor, stays as it is and has to match exactly.
    if (!object.is_object()) return;
    for (const char* key : {"id", "created", "modified", "revisionId"}) {
        const auto found = object.find(key);
        // A missing key or a value that is not a string stays, so such a difference still shows in
        // the encoded bytes.
        if (found == object.end() || !found->is_string()) continue;
        if (!known.count(found->get_ref<const std::string&>()) && fresh_stamp(found->get_ref<const std::string&>()))
            *found = "<fresh>";
    }
}

// Gathers the ids and times the record held before a capture. It looks in the same three places
// that canonical masks: the manifest, the blocks and the tombstones. A stamp in this set was
// carried over, so it has to come through literally.
std::unordered_set<std::string> stamps_of(const ProjectRecord& previous) {
    std::unordered_set<std::string> known;
    auto add = [&](const Json& object) {
        for (const char* key : {"id", "created", "modified", "revisionId"})
            if (const Json& value = json_member(object, key, null_json()); value.is_string()) known.insert(value.get<std::string>());
    };
    add(previous.manifest);
    for (const Json& block : previous.blocks) add(block);
    for (const Json& tombstone : previous.tombstones) add(tombstone);
    return known;
}

// Takes the record by value because it is masked and then moved from. Settings and notes go in
// unmasked, so a capture that altered either one shows up at once.
std::string canonical(ProjectRecord record, const std::unordered_set<std::string>& known) {
    // Masking comes before the moves below, which leave these members empty. If one capture keeps
    // a known revision and the other makes a new one, one side reads as the old id and the other
    // as "<fresh>", and the texts differ.
    mask_stamps(record.manifest, known);
    for (Json& block : record.blocks) mask_stamps(block, known);
    for (Json& tombstone : record.tombstones) mask_stamps(tombstone, known);
    const Json whole = {{"manifest", std::move(record.manifest)}, {"settings", std::move(record.settings)},
                        {"blocks", std::move(record.blocks)}, {"notes", std::move(record.notes)},
                        {"tombstones", std::move(record.tombstones)}};
    return encoded(whole).toStdString();
}

// For a single comparison. The long random test builds the set once per step and passes it to the
// other overload, since it needs the set for same_bytes as well.
std::string canonical(const ProjectRecord& record, const ProjectRecord& previous) {
    return canonical(record, stamps_of(previous));
}

// The same verdict as comparing canonical bytes, without encoding: types compared exactly (12 is
// not 12.0), doubles by their bits, fresh stamps as above. Fast enough to run after every edit.
bool same_bytes(const Json& a, const Json& b, const std::unordered_set<std::string>& known, const char* key = "") {
    // Stricter than the encoded text in one respect: a signed and an unsigned 5 are different
    // types, though both are written as 5. The random test therefore treats false as a reason to
    // compare canonical text, not as a failure in itself.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Json::value_t::object: {
        if (a.size() != b.size()) return false;
        // Both objects are walked in step, which the equal sizes checked above make possible
        // without running off the right one. The key goes down with the value, because the string
        // case needs to know which member it is looking at.
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right)
            if (left.key() != right.key() || !same_bytes(*left, *right, known, left.key().c_str())) return false;
        return true;
    }
    case Json::value_t::array: {
        if (a.size() != b.size()) return false;
        // Elements are passed without a key, so a plain string in an array can never count as a
        // stamp. Objects in the array supply their own keys again.
        for (size_t i = 0; i < a.size(); ++i)
            if (!same_bytes(a[i], b[i], known)) return false;
        return true;
    }
    case Json::value_t::string: {
        const std::string& left = a.get_ref<const std::string&>();
        const std::string& right = b.get_ref<const std::string&>();
        // Equal strings pass whatever their key; the leeway below is only for strings that differ.
        if (left == right) return true;
        const bool stamp = std::string_view(key) == "id" || std::string_view(key) == "created" ||
                           std::string_view(key) == "modified" || std::string_view(key) == "revisionId";
        // Both sides must be new. If one capture kept the known id and the other replaced it, one
        // side is in the known set and the result is false.
        return stamp && !known.count(left) && !known.count(right) && fresh_stamp(left) && fresh_stamp(right);
    }
    case Json::value_t::number_float: {
        // Compared as bits because == would take 0.0 and -0.0 as equal, although they are written
        // differently, and would call a NaN unequal to itself.
        const double left = a.get<double>(), right = b.get<double>();
        return std::memcmp(&left, &right, sizeof(double)) == 0;
    }
    // Null, booleans and integers end up here. The types are already known to be equal, so ==
    // cannot take an integer for a double.
    default:
        return a == b;
    }
}

bool same_bytes(const ProjectRecord& a, const ProjectRecord& b, const std::unordered_set<std::string>& known) {
    // The extra member is compared with plain ==, so it gets no leeway for fresh stamps.
    return same_bytes(a.manifest, b.manifest, known) && same_bytes(a.settings, b.settings, known) &&
           same_bytes(a.blocks, b.blocks, known) && same_bytes(a.notes, b.notes, known) &&
           same_bytes(a.tombstones, b.tombstones, known) && a.extra == b.extra;
}

// Whether pasting the fragment at the cursor would put a table inside a table, which the program
// never does (capture refuses nested tables).
bool nests(const QTextDocumentFragment& fragment, const QTextCursor& target) {
    // The table test comes first, so the costly conversion to HTML is done only when the cursor is
    // inside a table.
    return target.currentTable() && fragment.toHtml().contains(QLatin1String("<table"));
}

// A short generated book with what capture treats specially: a list, a table, an import boundary
// and notes.
ProjectRecord sample_book() {
    evrelle::testing::ManuscriptShape shape;
    shape.chapters = 3;
    shape.words = 1500;
    ProjectRecord book = evrelle::testing::generate_manuscript(shape);
    Json& blocks = book.blocks;
    // Two neighbouring paragraphs of one list at levels 0 and 1, so that both the shared list id
    // and the nesting have to survive a capture.
    blocks[3]["list"] = {{"id", "list-1"}, {"level", 0}, {"style", "bullet"}};
    blocks[4]["list"] = {{"id", "list-1"}, {"level", 1}, {"style", "bullet"}};
    // Two paragraphs form a table of one row and two columns. Only the first cell carries the
    // table's size; the second is tied to it by the table id alone.
    blocks[6]["tableCell"] = {{"tableId", "table-1"}, {"row", 0}, {"column", 0}};
    blocks[6]["tableSpec"] = {{"rows", 1}, {"columns", 2}};
    blocks[7]["tableCell"] = {{"tableId", "table-1"}, {"row", 0}, {"column", 1}};
    blocks[9]["importBoundary"] = {{"id", "import-1"}, {"source", "draft.docx"}};
    // Spreads four notes through the book. With 40 blocks, i * 40 / 5 gives 0, 8, 16 and 24, so
    // the anchors are blocks 2, 10, 18 and 26.
    for (size_t i = 0; i < 4; ++i)
        book.notes.push_back({{"id", "note-" + std::to_string(i)}, {"text", "Check"},
                              {"anchor", {{"blockId", blocks.at(2 + i * blocks.size() / 5)["id"]}, {"offset", 0}}}});
    return book;
}

// A source of random edits on one document and its record. The generator is seeded, so the same
// sequence of choices comes back on every run and a failing step can be found again by its number.
// It holds references, so the document and the record must outlive it.
class Edits {
public:
    Edits(QTextDocument& doc, ProjectRecord& record, std::uint32_t seed) : doc_(doc), record_(record), random_(seed) {}

    // Gives 0 to n - 1. For n of zero or less it gives 0 without drawing a number, which keeps the
    // callers below from dividing by zero on an empty document.
    int pick(int n) { return n <= 0 ? 0 : int(random_() % std::uint32_t(n)); }
    // The character count includes the separator that ends the last paragraph, so the highest
    // valid position is the count less one. The draw stays below that: with 100 characters it
    // gives 0 to 98.
    int position() { return pick(doc_.characterCount() - 1); }
    QTextBlock block() { return doc_.findBlockByNumber(pick(doc_.blockCount())); }
    QTextCursor at(int position) {
        QTextCursor cursor(&doc_);
        cursor.setPosition(position);
        return cursor;
    }
    QTextCursor selection(int length) {
        const int start = position();
        QTextCursor cursor = at(start);
        // The end is held to the last valid position, since a cursor cannot be set beyond it. With
        // 100 characters, a start of 95 and a length of 60, the selection ends at 99.
        cursor.setPosition(std::min(start + length, doc_.characterCount() - 1), QTextCursor::KeepAnchor);
        return cursor;
    }
    static QString word(int i) {
        static const char* const WORDS[] = {"lamp", "harbour", "quietly", "rain", "letter", "Mara"};
        return QString::fromLatin1(WORDS[i % 6]);
    }

    // One random edit; returns its name.
    std::string apply() {
        // The numbers weight the choice: typing has three of the 21, deleting has two, and 19 has
        // no case of its own and so goes to the default branch.
        switch (pick(21)) {
        case 0:
        case 1:
        case 2: {
            QTextCursor cursor = at(position());
            // Typing joins one undo step until another command runs.
            if (pick(2)) cursor.joinPreviousEditBlock();
            else cursor.beginEditBlock();
            // When the edit block was joined to the previous one, this word shares an undo step
            // with the edit before it. A later undo can then change several places at once.
            cursor.insertText(word(pick(6)) + QLatin1Char(' '));
            cursor.endEditBlock();
            return "typing";
        }
        // With 45 paragraphs a deletion covers 1 to 1500 characters, with 20 it covers up to 300
        // and with 10 up to 60.
        case 3:
        case 20: {
            // Longer deletions once the document has grown keep it near its first size.
            QTextCursor cursor = selection(1 + pick(doc_.blockCount() > 40 ? 1500 : doc_.blockCount() > 15 ? 300 : 60));
            cursor.removeSelectedText();
            return "deleting across paragraphs";
        }
        case 4:
            at(position()).insertBlock();  // copies the block format, id included
            return "splitting a paragraph";
        case 5: {
            const QTextBlock paragraph = block();
            // The last paragraph has nothing after it to be joined with.
            if (!paragraph.next().isValid()) return "joining (none)";
            // A paragraph's length counts its separator. For one that starts at 10 with length 6
            // the separator is at 15, and deleting it joins the next paragraph on.
            at(paragraph.position() + paragraph.length() - 1).deleteChar();
            return "joining paragraphs";
        }
        case 6:
            // One to three steps; the count is drawn once, before the loop. Undoing with nothing
            // left to undo changes nothing, so this is fine at the very start too.
            for (int i = 1 + pick(3); i > 0; --i) doc_.undo();
            return "undo";
        case 7:
            for (int i = 1 + pick(3); i > 0; --i) doc_.redo();
            return "redo";
        case 8: {
            // A copy of paragraphs within the document: their ids arrive twice.
            const QTextDocumentFragment copied = selection(100 + pick(300)).selection();
            QTextCursor target = at(position());
            if (nests(copied, target)) return "nothing";
            target.insertFragment(copied);
            return "pasting copied paragraphs";
        }
        case 9: {
            QTextCursor cut = selection(100 + pick(300));
            const QTextDocumentFragment moved = cut.selection();
            if (nests(moved, at(position()))) return "nothing";
            // Makes the removal and the insertion one undo step, so a later undo puts the
            // paragraphs back in one go.
            cut.beginEditBlock();
            cut.removeSelectedText();
            // Drawn after the removal, because the document is shorter now and an earlier position
            // could lie beyond its end.
            cut.setPosition(position());
            cut.insertFragment(moved);
            cut.endEditBlock();
            return "moving paragraphs";
        }
        case 10: {
            // A separate document, so the pasted paragraphs come from outside the book. It lives
            // until the fragment has been inserted.
            QTextDocument source;
            populate(source, evrelle::testing::manuscript_of({word(pick(6)), word(pick(6)) + " and more", word(pick(6))}));
            at(position()).insertFragment(QTextDocumentFragment(&source));
            return "pasting new paragraphs";
        }
        case 11: {
            QTextCursor cursor = at(position());
            QTextBlockFormat format;
            format.setProperty(slot::BLOCK_ID, uid());
            format.setProperty(slot::BLOCK_KIND, QStringLiteral("sceneBreak"));
            format.setAlignment(Qt::AlignHCenter);
            cursor.beginEditBlock();
            cursor.insertBlock(format);
            cursor.insertText(QString::fromLatin1(SCENE_BREAK_TEXT));
            // The paragraph after the break takes over the current block format, so it starts out
            // with the break's id and kind as well. Capture has to cope with that pair.
            cursor.insertBlock();
            cursor.endEditBlock();
            return "inserting a scene break";
        }
        case 12: {
            QTextCursor cursor = selection(1 + pick(120));
            QTextCharFormat bold;
            // Normal weight is merged as often as bold, so some edits set a format without
            // changing how the text looks.
            bold.setFontWeight(pick(2) ? QFont::Bold : QFont::Normal);
            cursor.mergeCharFormat(bold);
            return "bold";
        }
        case 13: {
            QTextCursor cursor = at(block().position());
            QTextBlockFormat format;
            format.setAlignment(pick(2) ? Qt::AlignLeft : Qt::AlignJustify);
            // Merging changes the alignment and leaves the other properties, among them the block
            // id, in place. Setting the format outright would drop them.
            cursor.mergeBlockFormat(format);
            return "alignment";
        }
        case 14: {
            // The session moves note anchors after each capture.
            if (record_.notes.empty()) return "moving a note (none)";
            Json& note = record_.notes[size_t(pick(int(record_.notes.size())))];
            // In one case out of four the anchor gets a new id that no paragraph has, so captures
            // also meet notes whose paragraph is gone. This edit touches the record and not the
            // document.
            note["anchor"]["blockId"] =
                pick(4) ? Json(to_std(block().blockFormat().stringProperty(slot::BLOCK_ID))) : Json(to_std(uid()));
            return "moving a note anchor";
        }
        case 15: {
            // With signals blocked the document reports no change, so the tracker has to find out
            // about this edit in some other way.
            const QSignalBlocker blocker(&doc_);
            at(position()).insertText(word(pick(6)));
            return "editing unseen";
        }
        case 16: {
            Json state = steps::empty_master_state();
            state["assignments"]["0"] = pick(3);
            steps::write_master_state(doc_, state);
            return "master pages";
        }
        case 17: {
            QTextCursor cursor = at(position());
            if (QTextTable* table = cursor.currentTable()) {
                // The new row goes in at the top and pushes the others down, so cells change their
                // row number although nobody touched their text.
                table->insertRows(0, 1);
                return "table row";
            }
            // Tables never nest; a table edge is no place for a new one either.
            if (cursor.currentFrame() != doc_.rootFrame()) return "nothing";
            cursor.insertTable(2, 2);
            return "inserting a table";
        }
        case 18: {
            QTextCursor cursor = at(block().position());
            QTextBlockFormat format;
            format.setProperty(slot::IMPORT_BOUNDARY, pick(2) ? QStringLiteral("{\"id\":\"import-1\"}")
                                                              : QStringLiteral("{\"id\":\"import-2\"}"));
            // There are only two boundary ids for the whole book, so after some steps several
            // paragraphs share one and the captures must agree on what to make of it.
            cursor.mergeBlockFormat(format);
            return "import boundary";
        }
        default: {
            // Typing into a scene break makes it a paragraph.
            for (QTextBlock paragraph = doc_.begin(); paragraph.isValid(); paragraph = paragraph.next()) {
                // The draw comes last in the condition, so each break the loop reaches has a one
                // in three chance and ordinary paragraphs use up no random numbers. Passing over
                // all of them is a valid outcome.
                if (paragraph.blockFormat().stringProperty(slot::BLOCK_KIND) == QLatin1String("sceneBreak") && pick(3) == 0) {
                    at(paragraph.position() + 1).insertText(QStringLiteral("x"));
                    return "editing a scene break";
                }
            }
            return "editing a scene break (none)";
        }
        }
    }

private:
    QTextDocument& doc_;
    // The same record the tracker captures into, so that a moved anchor is there at the next
    // capture.
    ProjectRecord& record_;
    std::mt19937 random_;
};

}  // namespace tracked_capture

using namespace tracked_capture;

TEST(CaptureTracker, EveryCaptureEqualsAWholeCapture) {
    const ProjectRecord book = sample_book();
    QTextDocument doc;
    populate(doc, book);
    CaptureTracker tracker(doc);
    // Hands the tracker the record the document was filled from, so that even the first capture
    // can be a partial one.
    tracker.prime(book);
    ProjectRecord record = book;

    Edits edits(doc, record, 20240611);
    int read_in_part = 0;
    constexpr int STEPS = 300;
    for (int step = 0; step < STEPS; ++step) {
        const std::string edit = edits.apply();
        // Copied after the edit, which may have moved an anchor in the record, and before the
        // capture, which writes into it. Both captures below must start from the same previous
        // record, or they would differ for reasons of their own.
        const ProjectRecord previous = record;
        tracker.capture(record);
        const ProjectRecord whole = capture(doc, previous);
        const auto known = stamps_of(previous);
        // Canonical bytes outright now and then, and wherever the fast verdict differs (to show where).
        if (!same_bytes(record, whole, known) || step % 30 == 0) {
            ASSERT_EQ(canonical(record, known), canonical(whole, known)) << "step " << step << ": " << edit;
        }
        read_in_part += !tracker.last_reading().whole;
        // Freezing is checked only now and then, at steps 0, 25, 50 and so on. It shows that the
        // blocks the tracker holds still agree with the record after many partial captures.
        if (step % 25 == 0) {
            ASSERT_EQ(tracker.freeze(record).record(), record) << "step " << step;
        }
    }
    // The comparison means something only when most captures were partial.
    EXPECT_GT(read_in_part, STEPS / 2);
}

TEST(CaptureTracker, ReadsOnlyWhatChangedUnlessAnEditCouldHaveEscapedIt) {
    // One edit and what the next capture may read for it. The paragraph count is checked only for
    // partial readings; the whole ones carry 0 to fill the place.
    struct Case {
        const char* edit;
        std::function<void(QTextDocument&, ProjectRecord&)> apply;
        bool whole;
        int paragraphs;  // read, when not whole
        std::function<void(QTextDocument&)> before = {};  // made before the first capture
    };
    // Gives a cursor at the end of the middle paragraph, away from both ends of the book. The
    // cases that select back to the start of the block thus cover that one paragraph and nothing
    // else.
    auto middle = [](QTextDocument& doc) {
        QTextCursor cursor(doc.findBlockByNumber(doc.blockCount() / 2));
        cursor.movePosition(QTextCursor::EndOfBlock);
        return cursor;
    };
    const std::vector<Case> cases = {
        {"nothing", [](QTextDocument&, ProjectRecord&) {}, false, 0},
        {"typing a character", [&](QTextDocument& doc, ProjectRecord&) { middle(doc).insertText("x"); }, false, 1},
        {"typing in two places",
         [&](QTextDocument& doc, ProjectRecord&) {
             middle(doc).insertText("x");
             QTextCursor(&doc).insertText("y");
         },
         false, 2},
        {"splitting a paragraph", [&](QTextDocument& doc, ProjectRecord&) { middle(doc).insertBlock(); }, false, 2},
        {"undoing a deletion",
         [&](QTextDocument& doc, ProjectRecord&) {
             QTextCursor cursor = middle(doc);
             cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
             cursor.removeSelectedText();
             // The text is back to what it was, yet the paragraph counts as read: a report of a
             // change is enough, whether or not anything differs in the end.
             doc.undo();
         },
         false, 1},
        {"a format change through the document",
         [&](QTextDocument& doc, ProjectRecord&) {
             QTextCursor cursor = middle(doc);
             cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
             QTextCharFormat italic;
             italic.setFontItalic(true);
             cursor.mergeCharFormat(italic);
         },
         false, 1},
        {"an edit while the document's signals are blocked",
         [&](QTextDocument& doc, ProjectRecord&) {
             const QSignalBlocker blocker(&doc);
             middle(doc).insertText("x");
         },
         true, 0},
        {"the master pages", [](QTextDocument& doc, ProjectRecord&) { steps::write_master_state(doc, steps::empty_master_state()); },
         true, 0},
        {"the paragraph styles changed in the document",
         [](QTextDocument& doc, ProjectRecord&) {
             // The existing registry is extended and not replaced; text that cannot be parsed
             // gives an empty object to add to.
             Json registry = parse_json(styles::registry_text(doc).toStdString()).value_or(Json::object());
             registry["custom-x"] = {{"displayName", "X"}};
             styles::write_registry(doc, registry);
         },
         true, 0},
        {"a record replaced under it",
         [](QTextDocument&, ProjectRecord& record) { record.manifest["revisionId"] = to_std(uid()); }, true, 0},
        // A table edit may renumber cells it never touched: the whole table and the paragraphs
        // around it are read.
        {"typing in a table cell",
         [](QTextDocument& doc, ProjectRecord&) {
             QTextCursor cursor = doc.rootFrame()->childFrames().front()->firstCursorPosition();
             cursor.insertText("x");
         },
         false, 4, [&](QTextDocument& doc) { middle(doc).insertTable(2, 2); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.edit);
        const ProjectRecord book = sample_book();
        QTextDocument doc;
        populate(doc, book);
        // Done before the tracker exists, so that what is counted later is the edit under test and
        // not this preparation.
        if (test.before) test.before(doc);
        CaptureTracker tracker(doc);
        ProjectRecord record = book;
        tracker.capture(record);
        EXPECT_TRUE(tracker.last_reading().whole) << "the first capture reads everything";

        test.apply(doc, record);
        // Taken after the edit, because one of the cases changes the record itself.
        const ProjectRecord previous = record;
        tracker.capture(record);
        EXPECT_EQ(tracker.last_reading().whole, test.whole);
        if (!test.whole) {
            EXPECT_EQ(tracker.last_reading().paragraphs, test.paragraphs);
        }
        // Also compared for the partial readings, since reading few paragraphs is worth nothing if
        // the result differs.
        EXPECT_EQ(canonical(record, previous), canonical(capture(doc, previous), previous));
    }
}

TEST(CaptureTracker, FailsLikeCaptureAndLeavesTheRecordAlone) {
    const ProjectRecord book = sample_book();
    QTextDocument doc;
    populate(doc, book);
    CaptureTracker tracker(doc);
    ProjectRecord record = book;
    // A good capture comes first, so the failure below hits a tracker that already holds something
    // and a record that could be spoilt.
    tracker.capture(record);

    QTextCursor cursor(&doc);
    cursor.insertTable(1, 1);
    // After the first insertion the cursor stands in the new table's first cell, so this table
    // lands inside it.
    cursor.insertTable(1, 1);
    const ProjectRecord before = record;
    EXPECT_THROW(
        {
            try {
                tracker.capture(record);
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), "Nested tables are not supported; use separate tables.");
                // Thrown on after the message is checked, so that the outer expectation still sees
                // the exception and its type.
                throw;
            }
        },
        Error);
    EXPECT_EQ(record, before);
}

TEST(CaptureTracker, FrozenRecordsNeverChangeWithLaterCaptures) {
    const ProjectRecord book = sample_book();
    QTextDocument doc;
    populate(doc, book);
    CaptureTracker tracker(doc);
    ProjectRecord record = book;
    tracker.capture(record);
    // Kept through everything below and compared at the end with a plain copy made at the same
    // moment.
    const RecordSnapshot frozen = tracker.freeze(record);
    const ProjectRecord expected = record;

    QTextCursor(doc.findBlockByNumber(2)).insertText("Changed ");
    tracker.capture(record);
    // The tracker is not told about this. The freeze must still have no notes, so it cannot rely
    // on those of the last capture.
    record.notes.clear();
    EXPECT_EQ(ProjectRecord(tracker.freeze(record)), record) << "notes are copied with every freeze";

    record.blocks[0]["runs"] = Json::array();
    // Needed because the block was edited behind the tracker's back. It makes the tracker drop the
    // blocks it holds, so the next freeze takes them from the record.
    tracker.invalidate();
    EXPECT_EQ(ProjectRecord(tracker.freeze(record)), record) << "a record whose blocks were edited is copied whole";
    // By now a capture, a change of notes and a direct edit of a block have all come after this
    // snapshot.
    EXPECT_EQ(frozen.record(), expected);
    EXPECT_EQ(frozen.block_count(), expected.blocks.size());
}

TEST(CaptureTracker, PrimingAfterOpeningLeavesTheFirstCaptureOnlyWhatChanged) {
    // A book as the program saves it, read back, with one paragraph whose stored form lacks keys
    // that capture writes.
    QTextDocument scratch;
    populate(scratch, sample_book());
    // Filling a document and capturing it gives the book in the form capture itself writes.
    // Without this, any paragraph of the sample stored in another form would be read again and
    // upset the count below.
    ProjectRecord book = capture(scratch, sample_book());
    book.blocks[12]["paragraph"].erase("suppressHeader");

    // At once, and in steps of no time (each still reads a paragraph, or a whole table).
    for (const bool stepped : {false, true}) {
        SCOPED_TRACE(stepped ? "in steps" : "at once");
        QTextDocument doc;
        populate(doc, book);
        CaptureTracker tracker(doc);
        if (stepped) {
            // The steps must be given the same record the priming was started with; the test
            // further down shows that replacing it ends the priming.
            tracker.start_priming(book);
            int steps = 1;
            while (!tracker.prime_step(book, 0)) ++steps;
            // The count starts at 1 to include the call that returns true. More than ten shows
            // that the work really was divided and not done in one step.
            EXPECT_GT(steps, 10);
            EXPECT_FALSE(tracker.priming());
        } else {
            tracker.prime(book);
        }
        QTextCursor(doc.findBlockByNumber(2)).insertText("Typed ");

        ProjectRecord record = book;
        tracker.capture(record);
        EXPECT_FALSE(tracker.last_reading().whole);
        EXPECT_EQ(tracker.last_reading().paragraphs, 2) << "the typed paragraph and the one stored differently";
        EXPECT_EQ(canonical(record, book), canonical(capture(doc, book), book));
        // Nobody typed in paragraph 12, but its stored form differs from what capture writes, so
        // it counts as changed and gets a new revision.
        EXPECT_NE(record.blocks[12]["revisionId"], book.blocks[12]["revisionId"]);
    }
}

// What may happen between two steps of a reading.
struct Meanwhile {
    const char* name;
    std::function<void(QTextDocument&, ProjectRecord&, CaptureTracker&)> make;
    bool unseen = false;    // an edit the change reports do not account for
    bool captures = false;  // a capture, which reads what changed itself
};

const std::vector<Meanwhile>& meanwhiles() {
    // The record replaced by an equal one has the same values, yet both tests expect it to end the
    // steps, so equal content is not enough for the tracker to go on.
    static const std::vector<Meanwhile> all = {
        {"typing", [](QTextDocument& doc, ProjectRecord&, CaptureTracker&) {
             QTextCursor(doc.findBlockByNumber(1)).insertText("Typed ");
         }},
        {"a paragraph added while the document's signals were blocked",
         [](QTextDocument& doc, ProjectRecord&, CaptureTracker&) {
             const QSignalBlocker blocker(&doc);
             QTextCursor(doc.findBlockByNumber(1)).insertBlock();
         },
         true},
        {"the record replaced by an equal one",
         [](QTextDocument&, ProjectRecord& record, CaptureTracker&) { record = ProjectRecord(record); }},
        {"a capture", [](QTextDocument&, ProjectRecord& record, CaptureTracker& tracker) { tracker.capture(record); },
         false, true},
    };
    return all;
}

// Whatever happens between two steps that the priming cannot account for ends it; the next
// capture then reads the whole book and still gives what a whole capture gives.
TEST(CaptureTracker, PrimingInStepsEndsWhenTheBookChangesMeanwhile) {
    QTextDocument scratch;
    populate(scratch, sample_book());
    const ProjectRecord book = capture(scratch, sample_book());
    for (const Meanwhile& c : meanwhiles()) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        populate(doc, book);
        CaptureTracker tracker(doc);
        ProjectRecord record = book;
        tracker.start_priming(record);
        // The first step must leave work to do; otherwise the change below would come after the
        // priming and not in the middle of it.
        ASSERT_FALSE(tracker.prime_step(record, 0));
        c.make(doc, record, tracker);
        // True means that the priming is over, not that it succeeded. The reading below tells the
        // two apart: it is whole when the priming was cut short.
        EXPECT_TRUE(tracker.prime_step(record, 0));
        EXPECT_FALSE(tracker.priming());

        const ProjectRecord previous = record;
        tracker.capture(record);
        EXPECT_EQ(tracker.last_reading().whole, !c.captures) << "a capture made meanwhile read it already";
        EXPECT_EQ(canonical(record, previous), canonical(capture(doc, previous), previous));
    }
}

// Files added to a book are read in steps: what the steps make equals a capture in one go, and
// whatever happens between two steps that they cannot account for ends them, leaving the next
// capture all of it.
TEST(CaptureTracker, CaptureInStepsEqualsACaptureInOneGo) {
    QTextDocument scratch;
    populate(scratch, sample_book());
    const ProjectRecord book = capture(scratch, sample_book());
    // Paragraphs with ids of their own at the end, as added files come, and one typed in the middle.
    auto add_files = [](QTextDocument& doc) {
        QTextCursor cursor(&doc);
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        for (int i = 0; i < 12; ++i) {
            QTextBlockFormat format;
            // Each added paragraph gets an id of its own. Without this it would take the id of the
            // paragraph before it and become a duplicate, which is another case.
            format.setProperty(slot::BLOCK_ID, uid());
            // Paragraphs 0 and 6 of the twelve begin a file, so two boundaries with different ids
            // are added.
            if (i % 6 == 0)
                format.setProperty(slot::IMPORT_BOUNDARY, QStringLiteral(R"({"filename":"File %1.docx","id":"%2"})").arg(i).arg(uid()));
            cursor.insertBlock(format);
            cursor.insertText(QStringLiteral("Added paragraph %1").arg(i));
        }
        cursor.endEditBlock();
        QTextCursor(doc.findBlockByNumber(3)).insertText("Typed ");
    };
    // Nothing meanwhile: the steps run to their end and make the capture.
    std::vector<Meanwhile> cases = meanwhiles();
    // Its function is empty, and the loop below tests for that to know that the steps may run to
    // their end.
    cases.insert(cases.begin(), Meanwhile{"nothing", {}});
    for (const Meanwhile& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        populate(doc, book);
        CaptureTracker tracker(doc);
        // Primed before the paragraphs are added, so the steps have only the changes to read and
        // not the whole book.
        tracker.prime(book);
        ProjectRecord record = book;
        add_files(doc);
        const ProjectRecord before = record;

        tracker.start_capture(record);
        ASSERT_TRUE(tracker.capturing_in_steps());
        // Steps of no time each still read a paragraph.
        ASSERT_FALSE(tracker.capture_step(record, 0));
        EXPECT_EQ(record.blocks, before.blocks) << "nothing changes before the last step";
        if (c.make) c.make(doc, record, tracker);
        const bool stepped = !c.make;
        // Starts at 1 for the step already taken above. An interrupted run then needs exactly one
        // more call to learn that it is over, which makes two.
        int steps = 1;
        do {
            ++steps;
        } while (!tracker.capture_step(record, 0));
        EXPECT_FALSE(tracker.capturing_in_steps());
        if (stepped) {
            // The added paragraphs, the one they were added after, and the typed one.
            EXPECT_EQ(steps, 14) << "one paragraph a step";
            EXPECT_EQ(tracker.last_reading().paragraphs, 14);
            EXPECT_EQ(canonical(record, before), canonical(capture(doc, before), before));
        } else {
            EXPECT_EQ(steps, 2) << "the step after it ends them";
        }

        const ProjectRecord previous = record;
        tracker.capture(record);
        // Only the unseen edit costs a whole reading here. Unlike a priming cut short, a capture
        // cut short leaves the tracker what it was primed with, so the next capture can still read
        // just the changes.
        EXPECT_EQ(tracker.last_reading().whole, c.unseen);
        if (stepped) {
            EXPECT_EQ(tracker.last_reading().paragraphs, 0) << "the steps read it all";
        }
        EXPECT_EQ(canonical(record, previous), canonical(capture(doc, previous), previous));
    }

    // A new paragraph that shares the import boundary an unchanged one holds: which of them holds
    // it is a question for the whole book, so the steps make nothing.
    ProjectRecord imported = book;
    imported.blocks[5]["importBoundary"] = {{"id", "boundary"}, {"filename", "One.docx"}};
    QTextDocument doc;
    populate(doc, imported);
    CaptureTracker tracker(doc);
    tracker.prime(imported);
    ProjectRecord record = imported;
    QTextBlockFormat split = doc.findBlockByNumber(5).blockFormat();
    // The copied format brings the import boundary along; the new id makes this a paragraph of its
    // own and not a duplicate of the one it was copied from.
    split.setProperty(slot::BLOCK_ID, uid());
    QTextCursor(doc.findBlockByNumber(4)).insertBlock(split);
    tracker.start_capture(record);
    while (!tracker.capture_step(record, 0)) {
    }
    // The steps have ended without touching the blocks, so the work is left to the ordinary
    // capture below.
    EXPECT_EQ(record.blocks, imported.blocks);
    const ProjectRecord previous = record;
    tracker.capture(record);
    EXPECT_TRUE(tracker.last_reading().whole);
    EXPECT_EQ(canonical(record, previous), canonical(capture(doc, previous), previous));
}

#ifdef __GLIBC__
// A manuscript replaced in the window leaves its document to the next one: whatever makes the
// tracker forget its capture must let go of that capture's blocks too, or the closed book stays
// in memory as long as the window.
TEST(CaptureTracker, ForgettingTheCaptureLetsGoOfTheBookItHeld) {
    // Measures what the whole process has allocated. Large blocks are mapped separately and are
    // missing from the first figure, so both are added. The result is signed because a later
    // reading may be lower than an earlier one.
    const auto held = [] {
        const struct mallinfo2 info = mallinfo2();
        return qsizetype(info.uordblks + info.hblkhd);
    };
    const std::vector<std::pair<const char*, std::function<void(CaptureTracker&)>>> cases = {
        {"forgotten", [](CaptureTracker& tracker) { tracker.invalidate(); }},
        {"primed with a record the document does not hold",
         [](CaptureTracker& tracker) { tracker.prime(new_project(QStringLiteral("book"))); }},
    };
    evrelle::testing::ManuscriptShape shape;
    shape.chapters = 8;
    shape.words = 20000;
    const ProjectRecord book = evrelle::testing::generate_manuscript(shape);
    for (const auto& [name, forget] : cases) {
        SCOPED_TRACE(name);
        QTextDocument doc;
        populate(doc, book);
        CaptureTracker tracker(doc);
        // Measured once the document and the tracker exist, so the difference is down to the
        // capture.
        const qsizetype before = held();
        {
            // The record lives only in this block. Once it is gone, what remains of the captured
            // book is what the tracker itself holds.
            ProjectRecord record = book;
            tracker.capture(record);
        }
        const qsizetype kept = held() - before;
        // Makes sure there is enough to let go of; with only a little kept, other allocations
        // could decide the comparison below.
        ASSERT_GT(kept, 1'000'000) << "the capture keeps the book's blocks";
        forget(tracker);
        // Asks for most of the memory back and not all of it, as the figure covers the whole
        // process. If the capture kept 4 MB, less than 1 MB may remain.
        EXPECT_LT(held() - before, kept / 4);
    }
}
#endif
