// The window's note operations and the reader-comment review state, without the notes column.
#include "editor/core/editing_core.h"
#include "model/mapping/record_snapshot.h"
#include "shell/notes_panel.h"
#include "shell/reader_review.h"
#include "support/window/fake_reader_controller.h"
#include "shell_fixture.h"

#include <QListWidgetItem>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace evrelle::testing {
namespace {

using shell::NotesPanel;

// Drives the note operations through a real window: prompts are scripted, hooks are set on the
// registry, and results are read back from the project. The positions used in the tests depend on
// the default paragraphs of open_window, so changing that text shifts the expected offsets.
class NotesPanelTest : public ShellTest {
protected:
    // With the default text, block 0 covers positions 0 to 20, block 1 starts at 21 and holds 8
    // UTF-16 units, and the empty block 2 starts at 30. An empty list inserts nothing, which suits
    // a window that is about to open a file.
    shell::MainWindow& open_window(const QStringList& paragraphs = {QStringLiteral("First paragraph here"),
                                                                   QStringLiteral("A\U0001F600 word"), QString()}) {
        // Each window sits behind its own pointer, so a reference returned earlier stays valid
        // when a second window makes the vector grow.
        windows.push_back(std::make_unique<shell::MainWindow>(
            data(), false, shell::WindowOptions{manual_timings(), prompts, &registry}));
        shell::MainWindow& window = *windows.back();
        QTextCursor cursor(window.editor()->core().document());
        for (int i = 0; i < paragraphs.size(); ++i) {
            // A new document already has one empty block. Only later paragraphs need a new one,
            // otherwise the block numbers would be off by one.
            if (i) cursor.insertBlock();
            cursor.insertText(paragraphs[i]);
        }
        // Writes the typed text into the project, from which block_id_of and the expected anchors
        // take their block ids.
        window.snapshot();
        return window;
    }
    // The next note dialog answers `text` (nullopt cancels).
    void answer(const std::optional<QString>& text) {
        // The lambda outlives this call, so it holds its own copy of the text. It notes the title
        // before deciding, so a cancelled dialog is recorded too and an empty list of titles means
        // that no dialog opened.
        prompts->dialog = [this, text](QDialog& dialog) {
            titles << dialog.windowTitle();
            if (!text) return int(QDialog::Rejected);
            dialog.findChild<QPlainTextEdit*>()->setPlainText(*text);
            return int(QDialog::Accepted);
        };
    }
    // Takes document positions, not offsets in a block. `from` becomes the fixed end and `to` the
    // moving one, and `from` may be the larger: 11 and 6 give a selection whose position() is 6.
    static QTextCursor select(shell::MainWindow& window, int from, int to) {
        QTextCursor cursor(window.editor()->core().document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        return cursor;
    }
    // Needs at least one note. The reference points into the live project, so fetch it again after
    // an operation that adds or removes notes.
    static const Json& last_note(shell::MainWindow& window) { return window.project().notes.back(); }
    // `block` must be the index of an existing project block. Blocks added to the document since
    // the last snapshot may not be there yet.
    static QString block_id_of(shell::MainWindow& window, int block) {
        return json_text(window.project().blocks[size_t(block)], "id");
    }
    // The item belongs to no list widget, so the id stored under NOTE_ID_ROLE is what identifies
    // the note. This lets the tests navigate without building the column.
    static void navigate_to(shell::MainWindow& window, const QString& id) {
        QListWidgetItem item;
        item.setData(shell::NOTE_ID_ROLE, id);
        window.notes().navigate_note(&item);
    }

    Registry registry;
    // Titles of the dialogs answered through answer(), in the order they opened.
    QStringList titles;
};

TEST(NotesFilter, EachFilterAdmitsItsRows) {
    struct Row {
        const char* id;
        Json row;
        // The row's vertical place, or nullopt when it has none. Only the "unattached" filter
        // makes a difference here between rows that otherwise look alike, such as "own" and
        // "own-loose".
        std::optional<double> y;
    };
    // A row without a status, such as "own" or "finding", counts as open. Reader comments use
    // their own closing words: "accepted" falls under resolved and "rejected" under dismissed.
    const std::vector<Row> rows = {
        {"own", {{"id", "own"}, {"text", "t"}}, 10.0},
        {"own-loose", {{"id", "own-loose"}, {"text", "t"}}, std::nullopt},
        {"editor", {{"id", "editor"}, {"source", "editor_import"}, {"type", "editor_note"}, {"status", "open"}}, 20.0},
        {"editor-orphan",
         {{"id", "editor-orphan"}, {"source", "editor_import"}, {"type", "editor_note"}, {"orphaned", true}},
         std::nullopt},
        {"editor-done",
         {{"id", "editor-done"}, {"source", "editor_import"}, {"type", "editor_note"}, {"status", "resolved"}},
         std::nullopt},
        {"finding", {{"id", "finding"}, {"type", "publishing_check"}}, 30.0},
        {"reader-open", {{"id", "reader-open"}, {"type", "reader_comment"}, {"status", "open"}}, 40.0},
        {"reader-replied", {{"id", "reader-replied"}, {"type", "reader_comment"}, {"status", "reader_replied"}}, 40.0},
        {"reader-waiting", {{"id", "reader-waiting"}, {"type", "reader_comment"}, {"status", "awaiting_reader"}}, 40.0},
        {"reader-done", {{"id", "reader-done"}, {"type", "reader_comment"}, {"status", "accepted"}}, std::nullopt},
        {"reader-gone", {{"id", "reader-gone"}, {"type", "reader_comment"}, {"status", "rejected"}}, 40.0},
    };
    // The expected ids follow the order of `rows`, because the loop below collects them in that
    // order. An empty key works like "all". A missing place alone does not make a row unattached:
    // "editor-done" has none and is left out, while "reader-done" is let in.
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"all", {"own", "own-loose", "editor", "editor-orphan", "editor-done", "finding", "reader-open",
                 "reader-replied", "reader-waiting", "reader-done", "reader-gone"}},
        {"", {"own", "own-loose", "editor", "editor-orphan", "editor-done", "finding", "reader-open",
              "reader-replied", "reader-waiting", "reader-done", "reader-gone"}},
        {"mine", {"own", "own-loose"}},
        {"editor", {"editor", "editor-orphan", "editor-done"}},
        {"open", {"own", "own-loose", "editor", "editor-orphan", "finding", "reader-open", "reader-replied",
                  "reader-waiting"}},
        {"unplaced_editor", {"editor-orphan"}},
        {"reader", {"reader-open", "reader-replied", "reader-waiting", "reader-done", "reader-gone"}},
        {"needs_response", {"reader-open", "reader-replied"}},
        {"awaiting_reader", {"reader-waiting"}},
        {"resolved", {"editor-done", "reader-done"}},
        {"dismissed", {"reader-gone"}},
        {"unattached", {"own-loose", "editor-orphan", "reader-done"}},
    };
    for (const auto& [key, expected] : cases) {
        QStringList admitted;
        for (const Row& row : rows)
            if (shell::notes_filter_admits(key, row.row, row.y)) admitted << row.id;
        EXPECT_EQ(admitted, expected) << key.toStdString();
    }
}

TEST_F(NotesPanelTest, NotesAreAddedTrimmedAtTheCaretOrOverTheSelectionInUtf16Offsets) {
    shell::MainWindow& window = open_window();
    NotesPanel& notes = window.notes();
    const QTextBlock second = window.editor()->core().document()->findBlockByNumber(1);

    // "Note at cursor" with text selected: a point note at the moving end of the selection.
    window.editor()->core().set_cursor(select(window, 11, 6));
    // The blanks around the text must be gone from the stored note, unlike when a note is edited.
    answer(QStringLiteral("  a point  "));
    notes.add_note();
    EXPECT_EQ(last_note(window)["text"], "a point");
    // Block 0 starts at document position 0, so the moving end at 6 is also offset 6. The fixed
    // end at 11 leaves no trace: there is no endOffset, and the affinity is "after" instead of
    // "selection".
    EXPECT_EQ(last_note(window)["anchor"],
              Json({{"blockId", to_std(block_id_of(window, 0))}, {"offset", 6}, {"affinity", "after"}}));
    EXPECT_TRUE(window.active_session()->dirty());

    // A selection after a character outside the BMP counts it as two code units.
    answer(QStringLiteral("range"));
    // In the second paragraph "A" is unit 0, the emoji units 1 and 2, and the space unit 3, so
    // "word" runs from 4 to 8. Counting whole characters would give 3 to 7.
    notes.add_note(select(window, second.position() + 4, second.position() + 8));
    EXPECT_EQ(last_note(window)["anchor"], Json({{"blockId", to_std(block_id_of(window, 1))},
                                                 {"offset", 4},
                                                 {"endBlockId", to_std(block_id_of(window, 1))},
                                                 {"endOffset", 8},
                                                 {"affinity", "selection"}}));
    EXPECT_EQ(titles, QStringList({"Note at cursor", "Note on selected text"}));

    // Only blanks, or a cancel, add nothing.
    for (const std::optional<QString>& text : {std::optional<QString>(QStringLiteral(" \n ")), std::optional<QString>()}) {
        answer(text);
        notes.add_note();
    }
    EXPECT_EQ(window.project().notes.size(), 2u);

    // The live cursor follows the text and the next snapshot writes it back.
    QTextCursor(window.editor()->core().document()).insertText(QStringLiteral("XX"));
    window.snapshot();
    // The two characters went in at position 0, ahead of the note, so its offset moves from 6 to
    // 8.
    EXPECT_EQ(window.project().notes[0]["anchor"]["offset"], 8);
}

TEST_F(NotesPanelTest, ANoteIsEditedUntrimmedAndAReadOnlyPaneRefusesNoteChanges) {
    shell::MainWindow& window = open_window();
    answer(QStringLiteral("first"));
    window.notes().add_note();
    const QString id = json_text(last_note(window), "id");
    QListWidgetItem item;
    item.setData(shell::NOTE_ID_ROLE, id);
    answer(QStringLiteral("  spaced  "));
    // The dialog's text is stored as typed, so both pairs of blanks stay.
    window.notes().edit_note(&item);
    EXPECT_EQ(last_note(window)["text"], "  spaced  ");

    window.editor()->core().set_read_only(true);
    // The earlier add and edit left their titles here. The scripted answer is still in place, so a
    // dialog opened from now on would add its title again.
    titles.clear();
    window.notes().add_note();
    window.notes().edit_note(&item);
    window.notes().delete_note(id);
    EXPECT_TRUE(titles.isEmpty());
    // Deletion asks through a message prompt, not a note dialog, so the titles alone would not
    // show that delete_note stopped before its question.
    EXPECT_TRUE(prompts->shown.empty());
    EXPECT_EQ(window.project().notes.size(), 1u);
}

TEST_F(NotesPanelTest, GoingToAPointNoteSelectsTheWordBeforeIt) {
    shell::MainWindow& window = open_window();
    const QTextBlock empty = window.editor()->core().document()->findBlockByNumber(2);
    // Position 5 is just behind "First", so there is a word to select. The empty last paragraph
    // has none, and going there must leave a bare caret.
    for (int position : {5, empty.position()}) {
        QTextCursor caret(window.editor()->core().document());
        caret.setPosition(position);
        window.editor()->core().set_cursor(caret);
        answer(QStringLiteral("note"));
        window.notes().add_note();
    }
    // A copy, so the ids stay usable whatever the navigation below does to the project.
    const Json notes = window.project().notes;
    navigate_to(window, json_text(notes[0], "id"));
    EXPECT_EQ(window.editor()->core().cursor().selectedText(), "First");
    // The word is selected only in the view. If the live cursor took on the selection as well, the
    // point note would turn into a range.
    EXPECT_FALSE(window.active_session()->note_cursors().at(json_text(notes[0], "id")).hasSelection());
    navigate_to(window, json_text(notes[1], "id"));
    EXPECT_FALSE(window.editor()->core().cursor().hasSelection());
    EXPECT_EQ(window.editor()->core().cursor().position(), empty.position());

    // Without a live cursor the stored anchor is resolved, and becomes the live cursor.
    window.active_session()->note_cursors().clear();
    navigate_to(window, json_text(notes[0], "id"));
    EXPECT_EQ(window.editor()->core().cursor().selectedText(), "First");
    EXPECT_EQ(window.active_session()->note_cursors().count(json_text(notes[0], "id")), 1u);
}

TEST_F(NotesPanelTest, ReviewingAPlacedEditorNoteGoesToItsPassageFirst) {
    QStringList calls;
    // The hook records what is selected at the moment it runs. That proves the order: had the
    // window moved only afterwards, the text behind the colon would be empty.
    registry.edit<shell::NotesHooks>().review_note = [&](shell::MainWindow& shown, const Json& note) {
        calls << json_text(note, "id") + ": " + shown.editor()->core().cursor().selectedText();
    };
    shell::MainWindow& window = open_window();
    QTextCursor caret(window.editor()->core().document());
    caret.setPosition(5);
    window.editor()->core().set_cursor(caret);
    answer(QStringLiteral("note"));
    window.notes().add_note();
    // An ordinary note is turned into an editor note in place. It keeps the anchor and the live
    // cursor that add_note gave it, so it has a passage to go to.
    Json& note = window.editor()->core().project().notes.back();
    note["source"] = "editor_import";
    note["type"] = "editor_note";
    const QString id = json_text(note, "id");
    // Puts a bare caret at the start, so the word seen by the hook can come only from the
    // navigation in edit_note.
    window.editor()->core().set_cursor(QTextCursor(window.editor()->core().document()));

    QListWidgetItem item;
    item.setData(shell::NOTE_ID_ROLE, id);
    window.notes().edit_note(&item);
    EXPECT_EQ(calls, QStringList({id + ": First"}));

    // An orphaned note has no passage to go to: the view stays where the author is.
    window.editor()->core().project().notes.back()["orphaned"] = true;
    window.editor()->core().set_cursor(QTextCursor(window.editor()->core().document()));
    // The note still has its anchor, so the orphaned flag alone holds back the navigation. The
    // hook runs all the same and sees the bare caret, hence nothing after the colon.
    window.notes().edit_note(&item);
    EXPECT_EQ(calls.last(), id + ": ");
}

TEST_F(NotesPanelTest, DeletingLeavesATombstoneAndHandsEditorNotesToTheirOwner) {
    QStringList calls;
    auto& hooks = registry.edit<shell::NotesHooks>();
    hooks.review_note = [&](shell::MainWindow&, const Json& note) { calls << "review " + json_text(note, "id"); };
    // Returns true to report the status change as done. The calls of both hooks go into one list,
    // so their order can be checked as well.
    hooks.editor_status = [&](shell::MainWindow&, const QString& id, const QString& status) {
        calls << "status " + id + " " + status;
        return true;
    };
    shell::MainWindow& window = open_window();
    // None of these notes has an anchor. For deletion, "placed" and "lost" differ only in the
    // orphaned flag.
    window.editor()->core().project().notes = Json::array(
        {Json{{"id", "own"}, {"text", "mine"}},
         Json{{"id", "placed"}, {"text", "e"}, {"source", "editor_import"}, {"type", "editor_note"}},
         Json{{"id", "lost"}, {"text", "e"}, {"source", "editor_import"}, {"type", "editor_note"}, {"orphaned", true}}});

    window.notes().delete_note(QStringLiteral("placed"));
    window.notes().delete_note(QStringLiteral("lost"));
    // An editor note is not removed: a placed one is set to resolved through its owner, and an
    // orphaned one is opened for review. All three notes are therefore still there when the own
    // note is deleted below.
    EXPECT_EQ(calls, QStringList({"status placed resolved", "review lost"}));

    // Used up in order: the first deletion is declined and leaves 3 notes, the second is confirmed
    // and leaves 2.
    prompts->answers = {QMessageBox::No, QMessageBox::Yes};
    window.notes().delete_note(QStringLiteral("own"));
    EXPECT_EQ(window.project().notes.size(), 3u);
    window.notes().delete_note(QStringLiteral("own"));
    ASSERT_EQ(window.project().notes.size(), 2u);
    EXPECT_EQ(prompts->titles(), QStringList({"Delete note", "Delete note"}));
    const Json& tombstone = window.project().tombstones.back();
    EXPECT_EQ(tombstone["id"], "own");
    EXPECT_EQ(tombstone["kind"], "note");
}

// ---- reader comments ----

TEST(ReaderReview, TheDisplayedStatusAndRepliesMergeTheAuthorsReview) {
    const Json reply = {{"id", "r1"}, {"role", "reader"}, {"text", "why?"}, {"created", "t1"}};
    const Json row = reader_row("c", "Ann", "Comment", Json::array({reply}));
    Json settings = Json::object();
    // No review is stored yet, so the reader's reply "r1" counts as unanswered and decides the
    // status.
    EXPECT_EQ(shell::decorate_reader_note(settings, row)["status"], "reader_replied");

    // Acted on since the newest reply: the stored status stands.
    Json& entry = shell::reader_review_entry(settings, "c");
    // The entry is a reference into `settings`, so these writes are what decorate_reader_note
    // reads next.
    entry["status"] = "resolved";
    entry["reviewedReaderReply"] = "r1";
    const Json own = {{"id", "a1"}, {"role", "author"}, {"text", "because"}, {"created", "t2"}};
    // Has no id, so its delivered copy can be recognised only by its other fields.
    const Json unnamed = {{"role", "author"}, {"text", "more"}, {"created", "t3"}};
    entry["replies"] = Json::array({own, unnamed});
    Json merged = shell::decorate_reader_note(settings, row);
    EXPECT_EQ(merged["status"], "resolved");

    // The author's reply delivered back by the service shows once.
    Json delivered = row;
    delivered["replies"].push_back(own);
    delivered["replies"].push_back(unnamed);
    merged = shell::decorate_reader_note(settings, delivered);
    // Both author replies are now in the delivered row and in the stored entry, yet each appears
    // once, after the reader's reply.
    EXPECT_EQ(merged["replies"], Json::array({reply, own, unnamed}));

    // A new reply overrides the stored status.
    delivered["latestReaderReply"] = "r2";
    // "r2" differs from the reviewed "r1", so the stored "resolved" gives way. The id counts even
    // though no reply "r2" is in the list.
    EXPECT_EQ(shell::decorate_reader_note(settings, delivered)["status"], "reader_replied");

    // Values of the wrong shape read as empty and are replaced when needed.
    Json broken = {{"readerCommentReview", "nonsense"}};
    EXPECT_EQ(shell::decorate_reader_note(broken, row)["status"], "reader_replied");
    EXPECT_EQ(shell::decorate_reader_note(broken, reader_row("d", "Bo", "x"))["status"], "open");
    broken["readerCommentReview"] = {{"c", 3}};
    // The number 3 cannot hold a review, so it is replaced by a fresh entry with an empty reply
    // list, ready for appending.
    EXPECT_EQ(shell::reader_review_entry(broken, "c"), Json({{"replies", Json::array()}}));
}

// Adds a scripted reader controller that records the actions it accepts and can be told to fail.
// Tests must call reader_window before they use `reader`.
class ReaderCommentTest : public NotesPanelTest {
protected:
    shell::MainWindow& reader_window() {
        shell::MainWindow& window = open_window();
        auto controller = std::make_unique<FakeReaderController>();
        // Ownership passes to the window below. This plain pointer is kept to script and inspect
        // the controller, and is valid only as long as the window holds it.
        reader = controller.get();
        // Looks the settings up on each call instead of keeping a copy, so the controller sees a
        // reply that was stored just before the hand-over.
        reader->settings = [&window]() -> const Json& { return window.project().settings; };
        // "c" has no replies. "d" has one, whose id "r9" is what an action on "d" must record as
        // reviewed.
        reader->scripted_rows = Json::array({reader_row("c", "Ann", "Comment"),
                                             reader_row("d", "Bo", "Other", Json::array({Json{{"id", "r9"}}}))});
        window.set_reader_controller(std::move(controller));
        return window;
    }
    // Gives null when the review map or the entry is missing, so a test can ask about a comment
    // that was never acted on.
    static const Json& entry(shell::MainWindow& window, const char* id) {
        return json_member(json_member(window.project().settings, "readerCommentReview", null_json()), id, null_json());
    }
    FakeReaderController* reader = nullptr;
};

TEST_F(ReaderCommentTest, RepliesAreStoredBeforeTheHandOverWhichFindsEachReplysId) {
    shell::MainWindow& window = reader_window();
    window.notes().reply_reader_comment("c", "  thanks  ");
    window.notes().reply_reader_comment("c", "again");
    const Json& replies = entry(window, "c")["replies"];
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0]["text"], "thanks");
    ASSERT_EQ(reader->calls.size(), 2u);
    // The controller can report this id only if the reply was already in the settings when it was
    // called. The second call must find the second reply, not the first one again.
    EXPECT_EQ(reader->calls[0].reply_id, json_text(replies[0], "id"));
    EXPECT_EQ(reader->calls[1].reply_id, json_text(replies[1], "id"));
    EXPECT_EQ(entry(window, "c")["status"], "awaiting_reader");
    EXPECT_FALSE(entry(window, "c").contains("syncPending"));

    // The first element spells out the pair type, and the other braces are built from it. The
    // actions run one after another on the same comment, so each must replace the status left by
    // the one before.
    for (const auto& [action, status] : {std::pair{"resolve", "resolved"}, {"dismiss", "dismissed"}, {"reopen", "open"}}) {
        window.notes()._reader_comment_action("d", action, null_json());
        EXPECT_EQ(entry(window, "d")["status"], status);
        // Without this mark the reply "r9" would still count as new, and the comment would show as
        // "reader_replied" in spite of the action.
        EXPECT_EQ(entry(window, "d")["reviewedReaderReply"], "r9");
    }
}

TEST_F(ReaderCommentTest, AnEmptyReplyOnlyRecordsTheNewestReplyAsReviewed) {
    shell::MainWindow& window = reader_window();
    // Clears the flag after the window is set up, so the check below concerns the reply alone.
    window.active_session()->set_dirty(false);
    window.notes().reply_reader_comment("d", "   ");
    EXPECT_TRUE(reader->calls.empty());
    // The entry has no status, so the comment keeps the one it came with. Only the mark for "r9"
    // is new.
    EXPECT_EQ(entry(window, "d"), Json({{"replies", Json::array()}, {"reviewedReaderReply", "r9"}}));
    EXPECT_FALSE(window.active_session()->dirty());
    // Ids that are no reader comment of this manuscript change nothing.
    window.notes().resolve_reader_comment("unknown");
    EXPECT_FALSE(entry(window, "c").is_object());
}

TEST_F(ReaderCommentTest, UnsentActionsWaitInOrderAndGoOutBeforeTheNextOrOnRetry) {
    shell::MainWindow& window = reader_window();
    reader->fail = true;
    window.notes().reply_reader_comment("c", "hello");
    // The reply is still waiting, so this action has to line up behind it.
    window.notes().resolve_reader_comment("c");
    const Json& waiting = entry(window, "c");
    EXPECT_EQ(waiting["syncPending"], true);
    EXPECT_EQ(waiting["syncError"], "The reader service could not be reached.");
    // The queue keeps the order of the actions. A reply carries its text as payload, while
    // resolving has none and stores null.
    EXPECT_EQ(waiting["syncQueue"], Json::array({Json{{"action", "reply"}, {"payload", "hello"}},
                                                  Json{{"action", "resolve"}, {"payload", nullptr}}}));
    // The local change stands.
    EXPECT_EQ(waiting["status"], "resolved");
    EXPECT_EQ(waiting["replies"].size(), 1u);
    const Json row = shell::decorate_reader_note(window.project().settings, reader_row("c", "Ann", "Comment"));
    // The waiting state is copied to the displayed row, so the column can show it without reading
    // the settings.
    EXPECT_EQ(row["syncPending"], true);

    reader->fail = false;
    window.notes().retry_reader_comment("c");
    // Two calls after two failures and one retry: a failed attempt is not recorded, and each
    // waiting action goes out exactly once.
    ASSERT_EQ(reader->calls.size(), 2u);
    EXPECT_EQ(reader->calls[0].action, "reply");
    EXPECT_EQ(reader->calls[1].action, "resolve");
    // The keys are removed, not set to false or empty, so their mere presence means that something
    // is waiting.
    for (const char* key : {"syncPending", "syncError", "syncQueue"}) EXPECT_FALSE(entry(window, "c").contains(key));

    reader->fail = true;
    window.notes().dismiss_reader_comment("c");
    reader->fail = false;
    // The dismissal is still queued, so this one action makes two calls, the older first. Sent the
    // other way round, the service would end with the comment dismissed while here it is open.
    window.notes().reopen_reader_comment("c");
    ASSERT_EQ(reader->calls.size(), 4u);
    EXPECT_EQ(reader->calls[2].action, "dismiss");
    EXPECT_EQ(reader->calls[3].action, "reopen");
}

TEST_F(ReaderCommentTest, CommentsAreVisitedThroughTheControllerAndNeverDeletedHere) {
    shell::MainWindow& window = reader_window();
    // Only "c" gets a passage, so the loop covers one comment that can be placed and one that
    // cannot.
    reader->anchors["c"] = QTextCursor(window.editor()->core().document());
    for (const char* id : {"c", "d"}) {
        QListWidgetItem item;
        item.setData(shell::NOTE_ID_ROLE, QString::fromLatin1(id));
        window.notes().navigate_note(&item);
    }
    EXPECT_EQ(reader->navigated, std::vector<QString>({"c", "d"}));
    // The passage of "d" cannot be placed: its comment window opens instead.
    EXPECT_EQ(reader->opened, std::vector<QString>({"d"}));

    QListWidgetItem item;
    item.setData(shell::NOTE_ID_ROLE, QStringLiteral("c"));
    // For a reader comment, editing opens its comment window, not the note dialog, even though
    // this one has a passage.
    window.notes().edit_note(&item);
    EXPECT_EQ(reader->opened.back(), "c");
    // Deleting the selected row: the column is not built here, so nothing is selected.
    window.notes().delete_note();
    EXPECT_TRUE(prompts->shown.empty());
}

TEST_F(ReaderCommentTest, ThePlaceholderListsNothingAndActionsDoNothing) {
    // Uses open_window, so the window keeps the controller it was built with and `reader` stays
    // null.
    shell::MainWindow& window = open_window();
    ASSERT_NE(window.reader_integration(), nullptr);
    EXPECT_TRUE(window.reader_integration()->rows().empty());
    window.notes().reply_reader_comment("c", "hello");
    // "c" is not among the rows, so the reply stops before anything is stored. Not even an empty
    // review map is created.
    EXPECT_FALSE(window.project().settings.contains("readerCommentReview"));
}

TEST_F(ReaderCommentTest, ResolvingAnEditorNoteGoesToItsOwnerAndTheReviewSurvivesSaving) {
    QStringList calls;
    registry.edit<shell::NotesHooks>().editor_status = [&](shell::MainWindow&, const QString& id, const QString& status) {
        calls << id + " " + status;
        return true;
    };
    shell::MainWindow& window = reader_window();
    // The source alone marks it as an editor note here, as no type is set.
    window.editor()->core().project().notes.push_back({{"id", "e"}, {"text", "t"}, {"source", "editor_import"}});
    window.notes().resolve_reader_comment("e");
    window.notes().reopen_reader_comment("e");
    // The reader actions are translated into editor statuses: resolving gives "resolved" and
    // reopening gives "open".
    EXPECT_EQ(calls, QStringList({"e resolved", "e open"}));
    EXPECT_FALSE(window.project().settings.contains("readerCommentReview"));

    window.editor()->core().project().notes = Json::array();
    window.notes().reply_reader_comment("c", "kept");
    prompts->save_names = {file("kept.pmq")};
    // On failure the message shows the last prompt, if there was one, as back() needs a list that
    // is not empty.
    ASSERT_TRUE(window.save(true)) << (prompts->shown.empty() ? "" : prompts->shown.back().text.toStdString());
    shell::MainWindow& again = open_window({});
    ASSERT_EQ(again.open_file(file("kept.pmq")), true);
    // Read from a second window that has only the file to go by, so the reply must have been saved
    // with the project's settings.
    EXPECT_EQ(again.project().settings["readerCommentReview"]["c"]["replies"][0]["text"], "kept");
}

}  // namespace
}  // namespace evrelle::testing
