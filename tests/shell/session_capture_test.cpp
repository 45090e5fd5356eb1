// Snapshots read only what changed since the last one, whichever way the change was made.
#include "editor/core/editing_core.h"
#include "model/mapping/capture_tracker.h"
#include "shell_fixture.h"

#include "fixtures/manuscript.h"
#include "model/mapping/document.h"
#include "model/record/word_pattern.h"
#include "model/storage/history_store.h"
#include "model/storage/revision_history.h"
#include "support/test_support.h"

#include <QSignalBlocker>
#include <QTextBlock>

using namespace evrelle;
using namespace evrelle::testing;
using shell::DocumentSession;
using shell::MainWindow;

namespace {

// Compares snapshots of an open book with what was changed in it, and asks the capture tracker how
// much it had to read for them. The first test makes the same kind of small change by several
// routes and looks at the paragraph changed and its neighbours. The two after it install a
// generated long book, whose first reading goes on after the install has returned; they wait for
// priming to end before they expect small readings or a History version. The helpers reduce a
// block's JSON to its text and its italics.
QString runs_text(const Json& block) {
    QString text;
    for (const Json& run : block["runs"]) text += json_text(run, "text");
    return text;
}

// One italic run is enough, and a run without the key counts as upright.
bool any_italic(const Json& block) {
    for (const Json& run : block["runs"])
        if (run.value("italic", false)) return true;
    return false;
}

// Each block gets a fresh id and a single run, so a later difference can be traced to one
// paragraph.
model::ProjectRecord three_paragraphs() {
    model::ProjectRecord project = model::new_project();
    for (const char* text : {"One", "Two", "Three"})
        project.blocks.push_back({{"id", uid().toStdString()}, {"type", "paragraph"}, {"paragraph", Json::object()},
                                  {"runs", Json::array({{{"text", text}}})}});
    return project;
}

}  // namespace

TEST_F(ShellTest, EveryChangeReachesTheNextSnapshotWhicheverWayItWasMade) {
    struct Case {
        const char* change;
        std::function<void(MainWindow&)> make;
        bool whole;  // the snapshot had to read the whole book
        QString text;  // of the changed paragraph
        bool italic;
    };
    // Block numbers start at zero, so 1 is "Two". The selection runs from the start of the
    // paragraph to its end and leaves out the break after it, so the neighbours stay untouched.
    auto second_paragraph = [](MainWindow& window) {
        QTextCursor cursor(window.editor()->core().document()->findBlockByNumber(1));
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        return cursor;
    };
    auto italic = [](QTextCursor cursor) {
        QTextCharFormat format;
        format.setFontItalic(true);
        // Merging sets the italic property alone and keeps the rest of the characters' format.
        cursor.mergeCharFormat(format);
    };
    const std::vector<Case> cases = {
        {"typing in the editor",
         [](MainWindow& window) {
             editor::PagedEditor& editor = *window.editor();
             QTextCursor cursor(editor.core().document()->findBlockByNumber(1));
             cursor.movePosition(QTextCursor::EndOfBlock);
             editor.core().set_cursor(cursor);
             // Key events take the route of real typing, and this case makes no on_change call:
             // the editor itself has to make the change known.
             QTest::keyClicks(&editor, " anew");
         },
         false, "Two anew", false},
        {"a format change through the document, then on_change",
         [&](MainWindow& window) {
             italic(second_paragraph(window));
             window.on_change();
         },
         false, "Two", true},
        {"the same made while the document's signals were blocked",
         [&](MainWindow& window) {
             {
                 // The inner braces end the blocking before on_change is called. What was changed
                 // meanwhile was not signalled, so the snapshot is expected to read the whole book
                 // rather than miss it.
                 const QSignalBlocker blocker(window.editor()->core().document());
                 italic(second_paragraph(window));
             }
             window.on_change();
         },
         true, "Two", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.change);
        MainWindow& window = make_window();
        DocumentSession& session = *window.active_session();
        ASSERT_TRUE(window.install_project(three_paragraphs(), std::nullopt));
        // Sets the baseline, so whatever the next snapshot reads is due to the change under test.
        const model::RecordSnapshot first = window.snapshot();
        EXPECT_FALSE(session.capture_tracker().last_reading().whole) << "opening read the book already";

        test.make(window);
        const model::RecordSnapshot next = window.snapshot();
        // Turned into a record only after the change and the second snapshot, so the comparisons
        // below also show that the first snapshot kept its old contents.
        const model::ProjectRecord previous = first;
        EXPECT_EQ(session.capture_tracker().last_reading().whole, test.whole);
        if (!test.whole) {
            EXPECT_EQ(session.capture_tracker().last_reading().paragraphs, 1);
        }
        ASSERT_EQ(next.block_count(), 3u);
        EXPECT_NE(next.block(1)["revisionId"], previous.blocks[1]["revisionId"]) << "the changed paragraph is restamped";
        // Whole blocks are compared, revisionId included, so restamping an unchanged neighbour
        // would fail here.
        EXPECT_EQ(next.block(0), previous.blocks[0]);
        EXPECT_EQ(next.block(2), previous.blocks[2]);
        const model::ProjectRecord record = next;
        EXPECT_EQ(record, session.editor()->core().project()) << "the snapshot is the editor's record";
        EXPECT_EQ(runs_text(next.block(1)), test.text);
        EXPECT_EQ(any_italic(next.block(1)), test.italic);
    }
}

// A long book is poured into the editor and read for the capture tracker in steps: the install
// returns with the whole book in the editor and the reading still going on between events; once
// that ends, the first snapshot reads only what changed.
TEST_F(ShellTest, ALongBookIsReadInStepsOnceItIsShown) {
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    const model::ProjectRecord book = generate_manuscript({.chapters = 6, .words = 20000, .tables = true});
    ASSERT_TRUE(window.install_project(book, std::nullopt));
    QTextDocument& document = *session.editor()->core().document();
    // The same book populated in one go is the reference for the one poured in steps.
    QTextDocument expected;
    model::populate(expected, book);
    ASSERT_EQ(document.blockCount(), expected.blockCount());
    EXPECT_EQ(document.toPlainText(), expected.toPlainText());
    // Filling the document must not look like writing: an open book starts unmodified, with
    // nothing to undo.
    EXPECT_FALSE(document.isModified());
    EXPECT_FALSE(document.isUndoAvailable());

    EXPECT_TRUE(session.capture_tracker().priming()) << "the install waits for no reading";
    ASSERT_TRUE(wait_until([&] { return !session.capture_tracker().priming(); }, 60000));
    EXPECT_TRUE(session.capture_tracker().last_reading().whole) << "the reading ran to its end";
    EXPECT_EQ(session.capture_tracker().last_reading().paragraphs, document.blockCount());

    // The text goes in at the start of the middle paragraph and holds no line break, so the number
    // of blocks must stay that of the book.
    QTextCursor(document.findBlockByNumber(document.blockCount() / 2)).insertText(QStringLiteral("Typed "));
    window.on_change();
    const model::RecordSnapshot next = window.snapshot();
    EXPECT_FALSE(session.capture_tracker().last_reading().whole);
    EXPECT_EQ(next.block_count(), book.blocks.size());
}

// A book made here and never saved (a Word import, a merged book) is unsaved writing, and its first
// History version is taken once the reading has ended, of the book as it was put in place.
TEST_F(ShellTest, AnUnsavedBooksFirstVersionWaitsForTheReading) {
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    const model::ProjectRecord book = generate_manuscript({.chapters = 6, .words = 20000, .tables = true});
    const QString ident = json_text(book.manifest, "projectId");
    session.install_unsaved(book);
    EXPECT_FALSE(session.path());
    EXPECT_FALSE(session.saved_revision());
    EXPECT_TRUE(session.dirty());
    EXPECT_TRUE(session.editor()->core().document()->isModified());

    // An assertion, because the empty listing expected below means something only while the
    // reading is still going on.
    ASSERT_TRUE(session.capture_tracker().priming()) << "the install waits for no reading";
    // Flushing first makes sure a version taken too early would be in the listing, not still
    // waiting to be written.
    session.history().flush();
    ASSERT_NE(session.history().store(), nullptr);
    EXPECT_TRUE(session.history().store()->listing(ident).empty()) << "no version while the book is being read";
    ASSERT_TRUE(wait_until([&] { return !session.capture_tracker().priming(); }, 60000));
    session.history().flush();
    const std::vector<model::HistoryVersion> versions = session.history().store()->listing(ident);
    ASSERT_EQ(versions.size(), 1u);
    // Reads the version back from the store, so its stored contents are compared and not just its
    // presence.
    EXPECT_EQ(session.history().store()->read(ident, versions[0].id).blocks, session.project().blocks);
    EXPECT_EQ(session.project().blocks.size(), book.blocks.size());

    // Its words were counted between events too, and the count is where the writing session starts.
    ASSERT_TRUE(wait_until([&] { return session.word_count() > 0; }, 60000));
    EXPECT_EQ(session.word_count(), model::count_words(session.editor()->core().document()->toPlainText()));
    // Starting from the full count keeps the words the book came with from passing as written in
    // this session.
    EXPECT_EQ(session.session_start(), session.word_count());
}
