// Placing publishing findings in the active pane, and an edit clearing them.
#include "aids/publishing_placement.h"
#include "aids/repetition_exemptions.h"
#include "editor/attachments.h"
#include "exemption_fixture.h"
#include "fixtures/paragraph_records.h"
#include "editor/overlay_view.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

namespace evrelle::aids {
namespace {

// Follows findings once they are in the active pane: replace_findings checks them against the text
// and stores notes, tracking cursors and highlights together, keep_findings narrows that set, and
// a text change clears all of it. The tests read the stored state through session().publishing()
// and the painted side through the overlays, because the two must agree. Recorded ranges stay
// fixed while the cursors move with edits, which is what the last test turns on.
TEST_F(ExemptionsTest, FindingsArePlacedAsNotesAndHighlightsUntilTheTextChanges) {
    model::ProjectRecord project = model::new_project();
    project.blocks.push_back(evrelle::testing::paragraph_block("He went to the the store."));
    ASSERT_TRUE(window->install_project(project, std::nullopt));
    // Both start at 11, where the text reads "the the ". Finding "b" expects two spaces between
    // the words and is dropped, so one note and one highlight remain.
    const Json findings = Json::array({
        Json{{"id", "a"}, {"start", 11}, {"end", 18}, {"matchedText", "the the"}, {"category", "quality"}},
        Json{{"id", "b"}, {"start", 11}, {"end", 19}, {"matchedText", "the  the"}, {"category", "quality"}},
    });
    replace_findings(*window, findings, true);
    const shell::PublishingFindings& placed = session().publishing();
    ASSERT_EQ(placed.notes.size(), 1u);
    EXPECT_TRUE(placed.deferred);
    ASSERT_EQ(placed.cursors.count("a"), 1u);
    EXPECT_EQ(placed.cursors.at("a").selectedText(), "the the");
    const editor::Selections shown = session().editor()->overlay_view().overlays()->selections();
    ASSERT_EQ(shown.size(), 1);
    // The alpha of 95 out of 255 keeps the highlight translucent.
    EXPECT_EQ(shown[0].format.background().color(), QColor(225, 169, 55, 95));

    // A new exemption changes settings only and keeps them; typing clears them.
    update_project(*window, {"the the"});
    EXPECT_EQ(session().publishing().notes.size(), 1u);
    QTextCursor end(session().editor()->core().document());
    end.movePosition(QTextCursor::End);
    end.insertText("x");
    // Reports the edit directly, so the check does not depend on when a change notice would arrive
    // by itself.
    session().on_change();
    EXPECT_TRUE(session().publishing().notes.empty());
    EXPECT_TRUE(session().editor()->overlay_view().overlays()->selections().isEmpty());
}

// The keystroke that clears the findings repaints their highlights away, wherever they stand: it
// may itself repaint no more than its own paragraph.
TEST_F(ExemptionsTest, TheKeystrokeThatClearsFindingsLeavesNoHighlightOnScreen) {
    model::ProjectRecord project = model::new_project();
    for (const char* text : {"He went to the the store.", "Nothing here.", "Nor here."})
        project.blocks.push_back(evrelle::testing::paragraph_block(QString::fromLatin1(text)));
    ASSERT_TRUE(window->install_project(project, std::nullopt));
    window->resize(1000, 800);
    window->show();
    editor::PagedEditor& editor = *session().editor();
    editor.setFocus();
    // The caret goes to the end of the third paragraph while the highlight will stand in the
    // first, so repainting just the typed paragraph could not remove it.
    QTextCursor& caret = editor.core().cursor();
    caret.movePosition(QTextCursor::End);
    editor.core().cursor_updated();
    // A first letter lets the window's chrome settle around the pages.
    QTest::keyClick(&editor, Qt::Key_Y);
    window->refresh_now();
    QApplication::processEvents();
    replace_findings(*window, Json::array({Json{{"id", "a"}, {"start", 11}, {"end", 18}, {"matchedText", "the the"}}}));
    editor.clearFocus();  // no blinking caret between the screenshots
    QApplication::processEvents();
    QWidget& viewport = *editor.viewport();
    // The grab takes offsets from the window's corner, so the viewport's origin is mapped into
    // window coordinates first.
    const QPoint corner = viewport.mapTo(window.get(), QPoint());
    const auto on_screen = [&] {
        // Reads the pixels already on screen. Rendering the widget into an image would paint it
        // afresh and hide a highlight left behind.
        return window->screen()->grabWindow(window->winId(), corner.x(), corner.y(), viewport.width(), viewport.height()).toImage();
    };
    const QImage highlighted = on_screen();

    QTest::keyClick(&editor, Qt::Key_X);
    window->refresh_now();
    QApplication::processEvents();
    // Checked before the pictures are compared: while findings remained, a highlight on screen
    // would be correct.
    ASSERT_TRUE(session().publishing().notes.empty());
    const QImage shown = on_screen();
    EXPECT_NE(shown, highlighted);
    // A full repaint gives the reference picture. If the screen already matches it, the keystroke
    // left nothing stale.
    viewport.repaint();
    EXPECT_EQ(shown, on_screen());
}

// What a pane shows of its findings: notes, tracked passages and highlights.
Json shown_findings(shell::DocumentSession& session) {
    Json passages = Json::array(), highlights = Json::array();
    for (const auto& [id, cursor] : session.publishing().cursors)
        passages.push_back(Json::array({to_std(id), cursor.selectionStart(), cursor.selectionEnd()}));
    // Colours are compared with their alpha, so a highlight of the right hue but the wrong
    // strength counts as a difference.
    for (const auto& shown : session.editor()->overlay_view().overlays()->selections())
        highlights.push_back(Json::array({shown.cursor.selectionStart(), shown.cursor.selectionEnd(),
                                          to_std(shown.format.background().color().name(QColor::HexArgb))}));
    return Json{{"notes", session.publishing().notes}, {"passages", passages}, {"highlights", highlights},
                {"deferred", session.publishing().deferred}};
}

TEST_F(ExemptionsTest, KeepingSomeFindingsShowsWhatPlacingThemAgainWould) {
    model::ProjectRecord project = model::new_project();
    project.blocks.push_back(evrelle::testing::paragraph_block("He saw the the dog. It is is late. Then the the cat."));
    ASSERT_TRUE(window->install_project(project, std::nullopt));
    const Json findings = Json::array({
        Json{{"id", "a"}, {"start", 7}, {"end", 14}, {"matchedText", "the the"}, {"category", "quality"}},
        Json{{"id", "b"}, {"start", 23}, {"end", 28}, {"matchedText", "is is"}, {"category", "quality"}},
        Json{{"id", "c"}, {"start", 40}, {"end", 47}, {"matchedText", "the the"}, {"category", "quality"}},
    });
    const auto keep = [](const Json& note) { return json_text(note, "id") != QLatin1String("b"); };
    // Untouched text keeps the passages; an edit no change notice has reported yet moves the text
    // away from the recorded ranges, so they are checked again and dropped.
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "untouched");
        replace_findings(*window, findings, true);
        if (edited) {
            QTextDocument& document = *session().editor()->core().document();
            // Keeps the document's signals from reaching the session, so the findings outlive the
            // edit. The blocker ends with this block, and later changes are reported again.
            const QSignalBlocker unnoticed(document);
            // A new cursor stands at position 0, so every passage moves on by one: the first is
            // now at 8-15, while its recorded range 7-14 reads " the th".
            QTextCursor(&document).insertText("x");
        }
        ASSERT_EQ(session().publishing().notes.size(), 3u);
        // Collected before keep_findings runs, because that call changes the very notes being
        // read.
        Json kept = Json::array();
        for (const Json& note : session().publishing().notes)
            if (keep(note)) kept.push_back(note);
        keep_findings(*window, keep);
        // Captured before the findings are placed again, which overwrites the pane's state with
        // the result to compare against.
        const Json after_keeping = shown_findings(session());
        replace_findings(*window, kept);
        EXPECT_EQ(after_keeping, shown_findings(session()));
        // Untouched text keeps "a" and "c". After the edit neither recorded range matches, so both
        // ways must end with nothing.
        EXPECT_EQ(after_keeping["notes"].size(), edited ? 0u : 2u);
    }
}

}  // namespace
}  // namespace evrelle::aids
