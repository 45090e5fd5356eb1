// Comments of a returned copy placed as editor notes: matching paragraphs and spans, the import
// with its ledger, and placing the notes again after a restore.
#include "support/test_support.h"
#include "word/copies/anchoring.h"
#include "word/copies/editor_notes.h"
#include "word/copies/rounds.h"

#include "common/ids.h"
#include "model/storage/snapshots.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace evrelle::editing_copies {
namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(Anchoring, Offsets) {
    // The word "storm" at 4 to 9 occurs once, while "the" at 42 to 45 also stands at 22, so the
    // second needs its surroundings to be told apart. Putting "At last " in front moves it by 8,
    // to 50 to 53; a word inserted between the two makes it uncertain.
    const QString sentence = text("The storm came in off the sea at dusk and the harbour emptied.");
    const struct {
        const char* name;
        QString old_text, new_text;
        qsizetype start, end;
        std::optional<OffsetSpan> expected;
    } cases[] = {
        {"identical", sentence, sentence, 4, 9, OffsetSpan{4, 9, 1.0}},
        {"inside an unchanged stretch", sentence, text("Suddenly ") + sentence, 4, 9, OffsetSpan{13, 18, 0.98}},
        {"repeated word, unique context", sentence, text("At last ") + sentence, 42, 45, OffsetSpan{50, 53, 0.98}},
        {"repeated word, context broken", sentence, text("The storm came in off the grey sea at dusk and the harbour emptied."), 42, 45,
         std::nullopt},
        {"projected through an edit", text("abcdefghij"), text("abcXYZghij"), 2, 8, OffsetSpan{2, 8, 0.86}},
        {"passage deleted", text("keep this and drop that part"), text("keep this part"), 14, 23, std::nullopt},
        {"rewritten", sentence, text("Completely different words now."), 4, 9, std::nullopt},
        {"too long", QString(20001, QLatin1Char('a')), QString(20001, QLatin1Char('b')), 0, 1, std::nullopt},
        {"outside the text", sentence, sentence + text("!"), 4, 900, std::nullopt},
    };
    // The case "projected through an edit" keeps 2 to 8 because both ends lie in unchanged letters
    // and the replaced middle has the same length. An end of 900 is refused, not cut back to the
    // length of the text.
    for (const auto& item : cases) {
        const std::optional<OffsetSpan> span = _offsets(item.old_text, item.new_text, item.start, item.end);
        // Stops the test on a mismatch, because the lines below read both values.
        ASSERT_EQ(span.has_value(), item.expected.has_value()) << item.name;
        if (!span) continue;
        EXPECT_EQ(span->start, item.expected->start) << item.name;
        EXPECT_EQ(span->end, item.expected->end) << item.name;
        EXPECT_DOUBLE_EQ(span->confidence, item.expected->confidence) << item.name;
    }
}

// Finds the block that a returned paragraph came from. A bookmark still needs a similar text to
// count. Without one, an exact text must be unique, and a merely similar one must clearly lead
// over the rest.
TEST(Anchoring, Match) {
    // The blocks b and c are equal, d is blank, and e and f differ in their last character alone.
    // A paragraph ending in "?" is therefore as close to e as to f and gets no match.
    const AnchorBlocks blocks({{text("The harbour emptied at dusk as the storm rolled in."), QStringLiteral("a")},
                               {text("Twice told."), QStringLiteral("b")},
                               {text("Twice told."), QStringLiteral("c")},
                               {text("   "), QStringLiteral("d")},
                               {text("Mara counted every boat that came home that night."), QStringLiteral("e")},
                               {text("Mara counted every boat that came home that night!"), QStringLiteral("f")}});
    const struct {
        const char* name;
        // The optional second value is the bookmark, which names a block by its id; the index
        // further down is the block's position in the list.
        AnchorParagraph paragraph;
        std::optional<size_t> index;
        double confidence;
    } cases[] = {
        {"bookmark", {text("The harbour emptied at dusk as the storm rolled in!"), QStringLiteral("a")}, 0, 0.98},
        {"bookmark, text changed too much", {text("Something else entirely."), QStringLiteral("a")}, std::nullopt, 0},
        {"bookmark gone", {text("Nothing like it."), QStringLiteral("gone")}, std::nullopt, 0},
        {"unique exact text", {text("The harbour emptied at dusk as the storm rolled in."), std::nullopt}, 0, 0.95},
        {"exact text twice", {text("Twice told."), std::nullopt}, std::nullopt, 0},
        {"blank", {text("   "), std::nullopt}, std::nullopt, 0},
        {"similar and leading", {text("The harbour emptied at dusk as a storm rolled in."), std::nullopt}, 0, 0.9},
        {"similar to two blocks", {text("Mara counted every boat that came home that night?"), std::nullopt}, std::nullopt, 0},
    };
    for (const auto& item : cases) {
        const std::optional<BlockMatch> match = _match(item.paragraph, blocks);
        ASSERT_EQ(match.has_value(), item.index.has_value()) << item.name;
        if (!match) continue;
        EXPECT_EQ(match->index, *item.index) << item.name;
        EXPECT_DOUBLE_EQ(match->confidence, item.confidence) << item.name;
    }
}

// Every call makes a new id, so two paragraphs with the same words remain different blocks.
Json paragraph(const QString& words, const char* style = "normal") {
    return {{"id", to_std(uid())}, {"type", "paragraph"}, {"paragraph", {{"styleId", style}}}, {"runs", {{{"text", to_std(words)}}}}};
}

// The position in this list is the paragraph number used in the tests below: 0 is the heading, 3
// is blank, and 5 holds a character that takes two UTF-16 units.
const char* const SENT[] = {
    "Chapter One",
    "The storm came in off the sea at dusk and the harbour emptied.",
    "Mara watched from the lighthouse, counting the boats that made it home before dark.",
    "",
    "Nobody spoke of the missing trawler until the morning.",
    "Then the bell rang twice \xF0\x9F\x98\x80 and the town went quiet.",
};

// Sets up a manuscript that has been sent out once. The tests then vary two things separately: the
// manuscript as it stands now, and the copy that the reviewer returns. The snapshot is the common
// text between them.
class EditorNotes : public ::testing::Test {
protected:
    QTemporaryDir folder;
    model::ProjectRecord sent;  // the manuscript with its round
    EditingCopyRecord round;
    model::ProjectRecord snapshot;

    void SetUp() override {
        model::ProjectRecord project = model::new_project();
        project.blocks = Json::array();
        // The comparison is between pointers, which works because the loop reads the same array;
        // the first entry alone becomes a heading.
        for (const char* words : SENT) project.blocks.push_back(paragraph(text(words), words == SENT[0] ? "heading1" : "normal"));
        CreatedRound created = create(project, folder.filePath(QStringLiteral("copy.docx")));
        // The round is recorded in the returned project, not in the one passed in, so the tests
        // must go on with this one. The snapshot is read out of it as well.
        sent = created.project;
        round = created.round;
        snapshot = editing_snapshot(sent, round);
    }

    // Ids are made anew for each run, so expected anchors are looked up by position.
    QString id_of(const model::ProjectRecord& project, size_t block) const { return json_text(project.blocks[block]["id"]); }
    void set_text(model::ProjectRecord& project, size_t block, const char* words) const {
        // Replaces the words and keeps the id and style, as an edit by the author would; a
        // bookmark still finds the block.
        project.blocks[block]["runs"] = Json::array({{{"text", words}}});
    }

    // The returned copy as the reviewer left it: the snapshot's paragraphs with their bookmarks.
    ReturnedCopy returned() const {
        ReturnedCopy copy;
        // The id of each snapshot block serves as the bookmark, and all other fields stay empty. A
        // test changes the result to play the reviewer.
        for (const Json& block : snapshot.blocks) copy.paragraphs.push_back({block_text(block), json_text(block["id"]), {}, {}, {}, {}});
        return copy;
    }

    // A position is a paragraph number and an offset counted in whole characters, not in UTF-16
    // units. Two equal positions make a point comment, and none at all a comment without a place.
    static ReturnedComment comment(const char* id, std::optional<Position> start, std::optional<Position> end, const char* words = "Note") {
        return {text(id), text(words), text("Ada Editor"), text("AE"), text("2026-03-05T15:07:00Z"), start, end};
    }

    PreparedImport prepared(const model::ProjectRecord& now, ReturnedCopy copy) const {
        // Project id and fingerprint are taken from the manuscript at this moment. The import has
        // to be given the same state, or it is refused as changed.
        return {std::move(copy), round, snapshot, false, now.manifest["projectId"], fingerprint(now)};
    }
};

// A comment is followed in two steps, from the returned paragraph to the snapshot and from there
// to the present manuscript. Failing either step leaves it unplaced, but the note is still added
// with the passage it was about.
TEST_F(EditorNotes, PlacesEachCommentOrKeepsItUnplaced) {
    // Counted in whole characters this is 26, the emoji being one of them. The "and" after the
    // next space is at 27 to 30 in the comment but at 28 to 31 in the anchor, which counts UTF-16
    // units.
    const qsizetype emoji_end = text("Then the bell rang twice \xF0\x9F\x98\x80").toStdU32String().size();
    const struct {
        const char* name;
        // Changes the present manuscript, while the next field changes the returned copy. Either
        // may be left empty.
        std::function<void(model::ProjectRecord&)> edit;
        std::function<void(ReturnedCopy&)> review;
        ReturnedComment comment;
        std::optional<double> confidence;  // none: unplaced
        // Where the anchor must end up in the present manuscript. In "edited paragraph" the word
        // "of" became "about", three letters longer, so the end moves from 25 to 28 and the start
        // stays at 7.
        size_t block = 0;
        qsizetype offset = 0, end_offset = 0;
        // The words as the reviewer saw them, checked for unplaced comments as well. A comment
        // across several paragraphs joins them with line breaks, and deleting the middle one is
        // enough to leave it unplaced though both ends still exist.
        const char* passage = "";
    } cases[] = {
        {"untouched paragraph", {}, {}, comment("0", Position{1, 4}, Position{1, 9}), 0.98, 1, 4, 9, "storm"},
        {"repeated word found by its context", [&](model::ProjectRecord& p) { set_text(p, 1, "At last The storm came in off the sea at dusk and the harbour emptied."); },
         {}, comment("0", Position{1, 42}, Position{1, 45}), 0.98, 1, 50, 53, "the"},
        {"repeated word whose context changed", [&](model::ProjectRecord& p) { set_text(p, 1, "The storm came in off the grey sea at dusk and the harbour emptied."); },
         {}, comment("0", Position{1, 42}, Position{1, 45}), std::nullopt, 0, 0, 0, "the"},
        {"paragraph rewritten", [&](model::ProjectRecord& p) { set_text(p, 2, "Completely different words now stand here."); },
         {}, comment("0", Position{2, 0}, Position{2, 4}), std::nullopt, 0, 0, 0, "Mara"},
        {"middle of three deleted", [&](model::ProjectRecord& p) { p.blocks.erase(1); },
         {}, comment("0", Position{0, 0}, Position{2, 4}), std::nullopt, 0, 0, 0,
         "Chapter One\nThe storm came in off the sea at dusk and the harbour emptied.\nMara"},
        {"edited paragraph", [&](model::ProjectRecord& p) { set_text(p, 4, "Nobody spoke about the missing trawler until the morning."); },
         {}, comment("0", Position{4, 7}, Position{4, 25}), 0.86, 4, 7, 28, "spoke of the missi"},
        {"reviewer's own paragraph", {},
         [](ReturnedCopy& c) { c.paragraphs.push_back({text("Nobody spoke of the missing trawler until morning."), std::nullopt, {}, {}, {}, {}}); },
         comment("0", Position{6, 0}, Position{6, 6}), 0.9, 4, 0, 6, "Nobody"},
        {"reviewer's blank paragraph", {}, [](ReturnedCopy& c) { c.paragraphs.push_back({text("  "), std::nullopt, {}, {}, {}, {}}); },
         comment("0", Position{6, 0}, Position{6, 1}), std::nullopt, 0, 0, 0, " "},
        {"point comment", {}, {}, comment("0", Position{4, 7}, Position{4, 7}), 0.98, 4, 7, 7, ""},
        {"after a character outside the BMP", {}, {}, comment("0", Position{5, emoji_end + 1}, Position{5, emoji_end + 4}), 0.98, 5,
         emoji_end + 2, emoji_end + 5, "and"},
        {"no position", {}, {}, comment("0", std::nullopt, std::nullopt), std::nullopt, 0, 0, 0, ""},
    };
    for (const auto& item : cases) {
        model::ProjectRecord now = sent;
        // Calling an empty std::function throws, so cases without a change are skipped here.
        if (item.edit) item.edit(now);
        ReturnedCopy copy = returned();
        if (item.review) item.review(copy);
        copy.comments = {item.comment};
        const ImportedNotes result = import_notes(now, prepared(now, copy));
        // One note more for every case, placed or not; the checks below then read the last one.
        ASSERT_EQ(result.project.notes.size(), now.notes.size() + 1) << item.name;
        const Json& note = result.project.notes.back();
        EXPECT_EQ(note["originalContext"]["text"], to_std(text(item.passage))) << item.name;
        EXPECT_EQ(result.counts.placed, item.confidence ? 1 : 0) << item.name;
        EXPECT_EQ(note["orphaned"], !item.confidence) << item.name;
        // Importing adds notes and must leave the text of the manuscript alone.
        EXPECT_EQ(result.project.blocks, now.blocks) << item.name;
        if (!item.confidence) {
            // An unplaced note has an empty object as its anchor, not a null or a guessed place.
            EXPECT_EQ(note["anchor"], Json::object()) << item.name;
            EXPECT_EQ(note["confidence"], 0.0) << item.name;
            continue;
        }
        EXPECT_DOUBLE_EQ(note["confidence"].get<double>(), *item.confidence) << item.name;
        const Json& anchor = note["anchor"];
        EXPECT_EQ(anchor["blockId"], to_std(id_of(now, item.block))) << item.name;
        EXPECT_EQ(anchor["endBlockId"], to_std(id_of(now, item.block))) << item.name;
        EXPECT_EQ(anchor["offset"], item.offset) << item.name;
        EXPECT_EQ(anchor["endOffset"], item.end_offset) << item.name;
        // A point comment has no width and attaches "after" its offset; a range is a "selection".
        EXPECT_EQ(anchor["affinity"], item.offset == item.end_offset ? "after" : "selection") << item.name;
    }
}

// Both comments end up unplaced for different reasons. The author rewrote the paragraph of the
// first, and the reviewer rewrote the paragraph of the second. That decides where the stored
// context is taken from.
TEST_F(EditorNotes, NoteFieldsAndContexts) {
    model::ProjectRecord now = sent;
    set_text(now, 2, "Completely different words now stand here.");
    ReturnedCopy copy = returned();
    copy.paragraphs[4].text = text("The reviewer rewrote this paragraph from start to end.");
    // The offsets 4 to 12 cover "reviewer" in the rewritten text, not in the words that were sent.
    ReturnedComment anonymous = comment("2", Position{4, 4}, Position{4, 12});
    anonymous.reviewer.clear();
    anonymous.initials.clear();
    anonymous.timestamp.reset();
    copy.comments = {comment("1", Position{2, 0}, Position{2, 4}, "Who is Mara?"), anonymous};
    const ImportedNotes result = import_notes(now, prepared(now, copy));
    EXPECT_EQ(result.counts.unplaced, 2);

    const Json& first = result.project.notes[0];
    EXPECT_EQ(first["text"], "Who is Mara?");
    EXPECT_EQ(first["source"], "editor_import");
    EXPECT_EQ(first["type"], "editor_note");
    EXPECT_EQ(first["reviewer"], "Ada Editor");
    EXPECT_EQ(first["reviewerInitials"], "AE");
    EXPECT_EQ(first["editorTimestamp"], "2026-03-05T15:07:00Z");
    EXPECT_EQ(first["editingCopyId"], round["id"]);
    EXPECT_EQ(first["docxCommentId"], "1");
    EXPECT_EQ(first["status"], "open");
    EXPECT_TRUE(is_uuid(json_text(first["id"])));
    // Both times come from the import; the reviewer's own time is kept apart in editorTimestamp.
    EXPECT_EQ(first["created"], first["importedAt"]);
    // The first comment could be tied to the snapshot, so its context comes from there. It starts
    // at offset 0, so what stands before it is the whole preceding paragraph with its line break,
    // and the section is the heading above.
    const Json& context = first["originalContext"];
    EXPECT_EQ(context["before"], std::string("The storm came in off the sea at dusk and the harbour emptied.\n"));
    EXPECT_EQ(context["after"], std::string(" watched from the lighthouse, counting the boats that made it home before dark.\n"));
    EXPECT_EQ(context["section"], "Chapter One");
    // Each end is a pair of block number and offset in the snapshot. A later restore can place the
    // note from this.
    EXPECT_EQ(context["snapshotAnchor"], Json({{"start", {2, 0}}, {"end", {2, 4}}}));

    const Json& second = result.project.notes[1];
    // An empty name is replaced by "Reviewer", while a missing time stays null and is not replaced
    // by the time of import.
    EXPECT_EQ(second["reviewer"], "Reviewer");
    EXPECT_TRUE(second["editorTimestamp"].is_null());
    const Json& returned_context = second["originalContext"];
    // The rewritten paragraph no longer agrees with what was sent, so the context is quoted from
    // the returned copy. The bookmark still tells which paragraph was meant, and its sent text is
    // kept beside it; there is no snapshot anchor to place the note by.
    EXPECT_EQ(returned_context["contextSource"], "returned_docx");
    EXPECT_EQ(returned_context["text"], "reviewer");
    EXPECT_EQ(returned_context["before"], "The ");
    EXPECT_EQ(returned_context["section"], "");
    EXPECT_EQ(returned_context["snapshotParagraph"], SENT[4]);
    EXPECT_FALSE(returned_context.contains("snapshotAnchor"));

    const Json stored = rounds(result.project)[0];
    // The round is completed once comments have been imported, even though neither found a place.
    EXPECT_EQ(stored["status"], COMPLETED);
    EXPECT_EQ(stored["notesImported"], 2);
    EXPECT_TRUE(stored.contains("lastImported"));
}

// The limit applies to each paragraph on its own and not to the context as a whole.
TEST_F(EditorNotes, ContextIsCutAt160Characters) {
    model::ProjectRecord project = sent;
    QString long_words;
    // Every word is 7 characters with its space, so the paragraph has 280, well over the limit,
    // and the numbers make each stretch recognisable.
    for (int i = 0; i < 40; ++i) long_words += QStringLiteral("word%1 ").arg(i, 2, 10, QLatin1Char('0'));
    set_text(project, 1, to_std(long_words).c_str());
    const CreatedRound second = create(project, folder.filePath(QStringLiteral("second.docx")));
    // prepared() and returned() read these two members, so they must be switched to the new round
    // before either is called.
    round = second.round;
    snapshot = editing_snapshot(second.project, round);
    ReturnedCopy copy = returned();
    copy.comments = {comment("0", Position{2, 4}, Position{2, 11}), comment("1", Position{1, 200}, Position{1, 206})};
    const ImportedNotes result = import_notes(second.project, prepared(second.project, copy));
    const Json& first = result.project.notes[0]["originalContext"];
    // The preceding paragraph gives its last 160 characters; the line break and the four letters
    // of "Mara" come on top.
    EXPECT_EQ(first["before"], to_std(long_words.right(160) + QLatin1Char('\n') + QStringLiteral("Mara")));
    const Json& other = result.project.notes[1]["originalContext"];
    // Within its own paragraph the comment starts at 200, so the cut falls at 200 - 160 = 40.
    // After it 74 characters remain, fewer than the limit, and the following paragraph also fits
    // whole.
    EXPECT_EQ(other["before"], to_std(text(SENT[0]) + QLatin1Char('\n') + long_words.mid(40, 160)));
    EXPECT_EQ(other["after"], to_std(long_words.mid(206) + QLatin1Char('\n') + text(SENT[2])));
}

// Each refusal is recognised by its message.
TEST_F(EditorNotes, RefusalsLeaveNothingImported) {
    ReturnedCopy copy = returned();
    copy.comments = {comment("0", Position{1, 4}, Position{1, 9})};
    // Prepared against the manuscript as sent. An edited text no longer has the same fingerprint
    // and another project has another id; both give the same message.
    const PreparedImport ready = prepared(sent, copy);
    model::ProjectRecord edited = sent;
    set_text(edited, 1, "Changed.");
    model::ProjectRecord other = sent;
    other.manifest["projectId"] = to_std(uid());
    model::ProjectRecord closed = sent;
    closed.settings["editingCopies"] = Json::array();
    model::ProjectRecord missing = sent;
    missing.extra.remove(model::snapshots::package_entry(json_text(round["snapshotId"])));
    const QString changed = text(MANUSCRIPT_CHANGED);
    EXPECT_EQ(testing::error_of([&] { import_notes(edited, ready); }), changed);
    EXPECT_EQ(testing::error_of([&] { import_notes(other, ready); }), changed);
    // These two are prepared against their own altered state, so the check for a changed
    // manuscript passes and the missing round or snapshot is what stops the import.
    EXPECT_EQ(testing::error_of([&] { import_notes(closed, prepared(closed, copy)); }), text(ROUND_GONE));
    EXPECT_EQ(testing::error_of([&] { import_notes(missing, prepared(missing, copy)); }), text(SNAPSHOT_MISSING));
}

// The ledger is stored with the round and remembers which comments have been taken in, so
// importing a file twice does not double its notes.
TEST_F(EditorNotes, LedgerKnowsEachCommentOnce) {
    ReturnedCopy copy = returned();
    copy.comments = {comment("0", Position{1, 4}, Position{1, 9}, "First"), comment("1", Position{2, 0}, Position{2, 4}, "Second")};
    const ImportedNotes first = import_notes(sent, prepared(sent, copy));
    EXPECT_EQ(first.counts.placed, 2);

    // The same file again: nothing new, every comment a repeat, the round still completed.
    const ImportedNotes again = import_notes(first.project, prepared(first.project, copy));
    EXPECT_EQ(again.project.notes, first.project.notes);
    EXPECT_EQ(again.counts.duplicates, 2);
    EXPECT_EQ(again.counts.placed + again.counts.unplaced, 0);
    EXPECT_EQ(rounds(again.project)[0]["status"], COMPLETED);

    // A second reviewer's file numbers its comments from 0 as well.
    ReturnedCopy other = returned();
    other.comments = {comment("0", Position{4, 0}, Position{4, 6}, "Another"), comment("1", Position{5, 0}, Position{5, 4}, "More")};
    const ImportedNotes second = import_notes(again.project, prepared(again.project, other));
    EXPECT_EQ(second.counts.placed, 2);
    EXPECT_EQ(second.counts.duplicates, 0);
    const Json ledger = rounds(second.project)[0]["importedIds"];
    EXPECT_EQ(ledger.size(), 4u);
    // A key joins the comment's number and its fingerprint with "#", which keeps two comments
    // numbered 0 apart.
    EXPECT_TRUE(ledger.contains("0#" + to_std(comment_fingerprint(other.comments[0]))));
    EXPECT_EQ(rounds(second.project)[0]["notesImported"], 4);
    // ... and each of both files is then known.
    EXPECT_EQ(import_notes(second.project, prepared(second.project, other)).counts.duplicates, 2);
    EXPECT_EQ(import_notes(second.project, prepared(second.project, copy)).counts.duplicates, 2);

    // A ledger written before: the bare id with its fingerprint, or with none at all.
    const QString print = comment_fingerprint(copy.comments[0]);
    EXPECT_TRUE(previously_imported(Json{{"0", {{"noteId", "n"}, {"fingerprint", to_std(print)}}}}, QStringLiteral("0"), print));
    EXPECT_TRUE(previously_imported(Json{{"0", {{"noteId", "n"}}}}, QStringLiteral("0"), print));
    // When a fingerprint is recorded it must agree; the number alone counts just where none was
    // stored.
    EXPECT_FALSE(previously_imported(Json{{"0", {{"noteId", "n"}, {"fingerprint", "other"}}}}, QStringLiteral("0"), print));
    EXPECT_FALSE(previously_imported(Json::object(), QStringLiteral("0"), print));

    // A returned copy without comments leaves the round as it was.
    const ImportedNotes empty = import_notes(sent, prepared(sent, returned()));
    EXPECT_EQ(rounds(empty.project)[0], rounds(sent)[0]);
}

// After an older version of the text is restored, notes that came from a reviewer are placed again
// by way of the snapshot, while the author's own notes are left alone.
TEST_F(EditorNotes, RestoreReanchorsFromTheSnapshot) {
    model::ProjectRecord now = sent;
    set_text(now, 2, "Completely different words now stand here.");
    ReturnedCopy copy = returned();
    copy.paragraphs[4].text = text("The reviewer rewrote this paragraph from start to end.");
    // Note 0 is unplaced at import because the author rewrote paragraph 2, note 1 sits on "storm",
    // and note 2 is unplaced because the reviewer rewrote paragraph 4.
    copy.comments = {comment("0", Position{2, 0}, Position{2, 4}), comment("1", Position{1, 4}, Position{1, 9}),
                     comment("2", Position{4, 4}, Position{4, 12})};
    model::ProjectRecord imported = import_notes(now, prepared(now, copy)).project;
    // A note of the author's own, with no source or round. Its anchor names no real block, so an
    // attempt to place it would show.
    imported.notes.push_back({{"id", to_std(uid())}, {"text", "mine"}, {"anchor", {{"blockId", "x"}}}});
    const Json own_note = imported.notes.back();

    // A version in which the rewritten paragraph matches again places its note; one without the
    // storm paragraph leaves that note unplaced with its old anchor.
    model::ProjectRecord restored = imported;
    // The words are put back before the storm paragraph is erased, because erasing moves the later
    // blocks up by one. The Mara paragraph is then found at 1.
    set_text(restored, 2, SENT[2]);
    const Json storm_anchor = restored.notes[1]["anchor"];
    restored.blocks.erase(1);
    reanchor_retained_notes(restored);
    EXPECT_EQ(restored.notes[0]["orphaned"], false);
    EXPECT_DOUBLE_EQ(restored.notes[0]["confidence"].get<double>(), 0.98);
    EXPECT_EQ(restored.notes[0]["anchor"]["blockId"], to_std(id_of(restored, 1)));
    EXPECT_EQ(restored.notes[1]["orphaned"], true);
    EXPECT_EQ(restored.notes[1]["confidence"], 0.0);
    // Unlike a comment unplaced at import, a note that loses its place here keeps the anchor it
    // had.
    EXPECT_EQ(restored.notes[1]["anchor"], storm_anchor);
    // Stage A failed at import: unplaced after every restore.
    EXPECT_EQ(restored.notes[2]["orphaned"], true);
    EXPECT_EQ(restored.notes[3], own_note);

    // Another round's note, a damaged span, a missing snapshot: unplaced, never an error.
    model::ProjectRecord broken = imported;
    set_text(broken, 2, SENT[2]);
    // The text for note 0 is right again, so the unknown round alone keeps it unplaced. The end of
    // note 1 points to block 99 of a snapshot with six.
    broken.notes[0]["editingCopyId"] = "gone";
    broken.notes[1]["originalContext"]["snapshotAnchor"]["end"] = {99, 0};
    reanchor_retained_notes(broken);
    EXPECT_EQ(broken.notes[0]["orphaned"], true);
    EXPECT_EQ(broken.notes[1]["orphaned"], true);
    model::ProjectRecord no_snapshot = imported;
    no_snapshot.extra.remove(model::snapshots::package_entry(json_text(round["snapshotId"])));
    reanchor_retained_notes(no_snapshot);
    // The storm paragraph is unchanged in this manuscript, yet without the snapshot the note
    // cannot be followed and loses its placed state.
    EXPECT_EQ(no_snapshot.notes[1]["orphaned"], true);

    model::ProjectRecord damaged = imported;
    // An object where the list of rounds belongs is damage to the history as a whole and does
    // raise an error, unlike the faults in single notes above.
    damaged.settings["editingCopies"] = Json::object();
    EXPECT_EQ(testing::error_of([&] { reanchor_retained_notes(damaged); }), text(DAMAGED_HISTORY));
}

}  // namespace
}  // namespace evrelle::editing_copies
