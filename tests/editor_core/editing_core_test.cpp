// The core itself: a fresh project, installation, change tracking, the repagination cycle, the
// caret's page and read-only refusal, all without a widget.
#include "core_fixture.h"

#include "editor/core/clipboard_commands.h"
#include "editor/core/document_state.h"
#include "editor/core/selection_commands.h"
#include "editor/core/special_text_commands.h"
#include "editor/core/typing_commands.h"
#include "layout/book_layout.h"
#include "layout/completeness.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/style_document.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <vector>

namespace evrelle::editor::testing {
namespace {

// Nothing is installed here, so the checks describe the state the constructor leaves behind.
TEST_F(CoreTest, NewCoreHoldsOneEmptyPageOfAFreshProject) {
    EXPECT_EQ(core->page_layout().pages(), 1);
    EXPECT_TRUE(document().isEmpty());
    // Typing into the fresh page uses the settings' font and size.
    const QTextCharFormat format = cursor().charFormat();
    EXPECT_EQ(format.fontFamilies().toStringList().value(0), json_text(core->project().settings, "font"));
    // Settings hold points and the format holds pixels at 96 per inch: 12 points would give 12 *
    // 96 / 72 = 16 pixels.
    EXPECT_DOUBLE_EQ(format.doubleProperty(QTextFormat::FontPixelSize),
                     json_number(core->project().settings["fontSize"]).value() * 96 / 72);
}

TEST_F(CoreTest, SetProjectResetsDocumentAndCaretWithoutSignals) {
    install(make_record(40));
    cursor().movePosition(QTextCursor::End);
    // The edit leaves a modified document, an undo step and a caret away from the start, so each
    // reset checked below has something to undo.
    core->typing().insert_typing_text(QStringLiteral("abc"));

    QSignalSpy changed(core.get(), &EditingCore::changed);
    model::ProjectRecord other = make_record(3);
    // Calls set_project directly rather than install, so the checks see its effect without a
    // repagination after it.
    core->set_project(other);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(document().isModified());
    EXPECT_FALSE(document().isUndoAvailable());
    EXPECT_EQ(cursor().position(), 0);
    EXPECT_FALSE(cursor().hasSelection());
    EXPECT_EQ(core->project().blocks, other.blocks);
}

TEST_F(CoreTest, EditsCopyRegistryAndMasterStateIntoTheSettings) {
    install(make_record(3));
    QSignalSpy changed(core.get(), &EditingCore::changed);
    // Both spies start after install, so the pagination done there is not counted.
    QSignalSpy repaginated(core.get(), &EditingCore::repaginated);
    core->typing().insert_typing_text(QStringLiteral("x"));
    // One insertion may be reported more than once, so the test asks for at least one signal and
    // not for an exact number.
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(core->reflow_pending());
    // Held by reference on purpose: the later checks read the core's live settings, and a copy
    // taken here would miss the registry.
    const Json& settings = core->project().settings;
    EXPECT_EQ(settings["masterPages"], model::steps::read_master_state(document()));
    // A registry written into the document reaches the settings with the edit.
    const Json registry{{"normal", {{"id", "normal"}, {"displayName", "Normal"}, {"size", 13}}}};
    model::styles::write_registry(document(), registry);
    EXPECT_EQ(settings["styles"], registry);
    EXPECT_EQ(settings["stylesVersion"], 2);
    ASSERT_TRUE(wait_until([&] { return !core->reflow_pending(); }));
    // The typed letter and the registry write both fall before the reflow runs, so they share a
    // single repagination.
    ASSERT_EQ(repaginated.count(), 1);
    EXPECT_TRUE(repaginated.front().front().toBool()) << "a change asks the view to show the caret";
}

TEST_F(CoreTest, ReflowRunsThirtyFiveMillisecondsAfterTheFirstChangeOfABurst) {
    install(make_record(3));
    // Edits through a cursor of its own, which shows that the document's changes start the reflow
    // and that no typing command is needed.
    QTextCursor editing(&document());
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> reflows;
    QObject::connect(core.get(), &EditingCore::repaginated, [&] { reflows.push_back(clock.elapsed()); });
    // One letter goes in about every 10 ms, the last near 90 ms. If each change restarted the
    // delay, the first reflow would come at about 125 ms and break the limit of 100.
    for (int i = 0; i < 10; ++i) {
        while (clock.elapsed() < i * 10) QTest::qWait(1);
        editing.insertText(QStringLiteral("a"));
    }
    // Leaves the event loop time to run the reflow for the last letters too, so the count below is
    // complete.
    QTest::qWait(200);
    // Later changes of the burst never postpone the first reflow past 35 ms after its start.
    ASSERT_FALSE(reflows.empty());
    // The clock starts before the first insertion, so a full delay can never measure less than 35
    // ms.
    EXPECT_GE(reflows.front(), 35);
    EXPECT_LT(reflows.front(), 100);
    // With exact timing, reflows come at about 35, 75 and 115 ms, each started by the first letter
    // after the one before. The limit of four leaves room for one more on a slow machine.
    EXPECT_LE(reflows.size(), 4u);
}

TEST_F(CoreTest, RepaginateWhileLayoutIsSuspendedSignalsNothingAndRebuildsOnResume) {
    install(make_record(3));
    QSignalSpy repaginated(core.get(), &EditingCore::repaginated);
    layout::set_layout_enabled(document(), false);
    core->repaginate();
    EXPECT_EQ(repaginated.count(), 0);
    layout::set_layout_enabled(document(), true);
    // Enabling the layout is followed by an explicit repagination, whose recorded reason shows
    // that the suspended time caused a rebuild.
    core->repaginate();
    ASSERT_TRUE(core->page_layout().last_reflow());
    EXPECT_EQ(core->page_layout().last_reflow()->reason, "layout suspended");
}

TEST_F(CoreTest, ARepaginationStartedWhileOneRunsReturnsAtOnce) {
    install(make_record(3));
    int nested = 0;
    QObject::connect(core.get(), &EditingCore::repaginated, [&] {
        // The handler runs inside the signal, while the outer rebuild is still in progress. The
        // nested call must return without emitting; otherwise the count would reach 2. The test on
        // the first call keeps a failure from recursing without end.
        if (++nested == 1) core->rebuild_document_layout();
    });
    core->rebuild_document_layout();
    EXPECT_EQ(nested, 1);
}

TEST_F(CoreTest, CaretBeyondTheCountedPagesRaisesThePageCount) {
    // Only the plain split maps a point below the last page to a page of its own.
    model::ProjectRecord record = make_record(3);
    record.settings["widowOrphanControl"] = false;
    install(record);
    const int before = core->page_layout().pages();
    {
        // Changes the reflow does not hear about yet.
        const QSignalBlocker blocker(document());
        QTextCursor editing(&document());
        editing.movePosition(QTextCursor::End);
        // Sixty more paragraphs push the end of the text well past the counted pages. With the
        // document's signals blocked, the page count stays at its old value.
        for (int i = 0; i < 60; ++i) editing.insertBlock(), editing.insertText(filler(i, 40));
        core->set_cursor(editing);
    }
    QSignalSpy raised(core.get(), &EditingCore::pagesRaised);
    // The caret update alone must notice that the caret's page lies beyond the count, as no reflow
    // has run for the new text.
    core->cursor_updated();
    EXPECT_GT(core->page_layout().pages(), before);
    // One signal covers the whole rise, however many pages it adds.
    EXPECT_EQ(raised.count(), 1);
}

TEST_F(CoreTest, ReadOnlyCoreMovesSelectsAndCopiesButNeverEdits) {
    install(make_record(2, 3));
    const QString before = text();
    core->set_read_only(true);
    // Puts text on the clipboard so that the paste commands would have something to insert if they
    // were not refused.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    auto clipboard_data = std::make_unique<QMimeData>();
    clipboard_data->setText(QStringLiteral("pasted"));

    // Each command is wrapped in a function, so one loop can run it and compare the text directly
    // afterwards. A failure then names the command that caused it.
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"typing", [&] { core->typing().insert_typing_text(QStringLiteral("zz")); }},
        {"line break", [&] { core->typing().insert_line_break(); }},
        {"tab", [&] { core->typing().insert_tab(); }},
        {"backspace", [&] { core->typing().erase(TypingCommands::Direction::backward, false); }},
        {"delete", [&] { core->typing().erase(TypingCommands::Direction::forward, true); }},
        {"newline", [&] { core->typing().newline(); }},
        {"page break", [&] { core->special_text().insert_break(QStringLiteral("pageBreak")); }},
        {"scene break", [&] { core->special_text().insert_break(QStringLiteral("sceneBreak")); }},
        {"special character", [&] { EXPECT_FALSE(core->special_text().insert_special_character(QStringLiteral("§"))); }},
        {"optional hyphen", [&] { EXPECT_FALSE(core->special_text().insert_optional_hyphen()); }},
        {"cut", [&] { core->clipboard().cut(); }},
        {"paste", [&] { EXPECT_FALSE(core->clipboard().paste(clipboard_data.get())); }},
        {"paste from the clipboard", [&] { core->clipboard().paste(); }},
        {"paste plain", [&] { core->clipboard().paste_plain(); }},
    };
    core->selection().move(QTextCursor::Right, QTextCursor::MoveAnchor);
    // The first move puts the caret at 1, and this one extends it to 2. The selected character
    // gives cut and the erase commands something they could remove.
    core->selection().move(QTextCursor::Right, QTextCursor::KeepAnchor);
    EXPECT_EQ(cursor().position(), 2);
    for (const auto& [name, command] : commands) {
        command();
        EXPECT_EQ(text(), before) << name;
    }
    // Also catches a command that changes the document and then restores it, which comparing the
    // text would miss.
    EXPECT_FALSE(document().isUndoAvailable());

    // Selecting and copying still work.
    core->selection().select_all();
    core->clipboard().copy();
    // The clipboard held "pasted" until now, so finding the manuscript's text there proves that
    // the copy took place.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), before);
}

}  // namespace
}  // namespace evrelle::editor::testing
