// The navigation pane in a window: the outline's nesting and texts, merge points, the current
// heading, the jump, its widths and the rebuild that waits for a quiet moment.
#include "editor/core/editing_core.h"
#include "model/mapping/record_snapshot.h"
#include "panels_fixture.h"

#include "editor/paged_editor.h"
#include "fixtures/paragraph_records.h"
#include "panels/navigation_pane.h"
#include "shell/split_view.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QTreeWidget>
#include <functional>

namespace evrelle::testing {
namespace {

using panels::NavigationPane;

// The block comes in by value, so the caller's copy stays unmarked. The time stamp is fixed
// because a tooltip is later compared with it word for word.
Json imported(Json block, const char* id, const char* file) {
    block["importBoundary"] = {{"id", id}, {"filename", file}, {"imported", "2026-01-02T03:04:05+00:00"}};
    return block;
}

model::ProjectRecord book_of(const std::vector<Json>& blocks) {
    model::ProjectRecord project = model::new_project();
    // Starting from an empty array makes a block's place in the vector its place in the project,
    // which the tests count on when they look a paragraph up by number.
    project.blocks = Json::array();
    for (const Json& block : blocks) project.blocks.push_back(block);
    return project;
}

// The tree as "text" lines, each child indented by two spaces under its parent.
QStringList outline(const QTreeWidget& tree) {
    QStringList lines;
    // The lambda calls itself, so it needs a declared std::function type; with auto it could not
    // name itself in its own body. A child is written right after its parent, at depth + 1, so the
    // list keeps the order seen on screen.
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth) {
        lines << QString(depth * 2, u' ') + item->text(0);
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(tree.topLevelItem(i), 0);
    return lines;
}

class NavigationTest : public PanelsWindowTest {
protected:
    // A shown window with the pane open on `project`, its outline built.
    NavigationPane& open(const model::ProjectRecord& project) {
        // The steps go in the order a user would meet them: book installed, window shown, pane
        // switched on. The check for a running timer must come before the direct rebuild, which
        // saves the tests from waiting for that timer.
        shell::MainWindow& main = window();
        EXPECT_TRUE(main.install_project(project, std::nullopt));
        main.show();
        main.view().set_navigation_visible(true);
        auto* pane = qobject_cast<NavigationPane*>(main.view().navigation_pane());
        EXPECT_TRUE(pane && pane->isVisible());
        EXPECT_TRUE(pane->rebuild_timer().isActive()) << "showing schedules the outline";
        pane->rebuild();
        return *pane;
    }
    // The pane's top-level widget is the main window, so a test that holds the pane can get back
    // to the editor and the sessions.
    static shell::MainWindow& owner(const NavigationPane& pane) { return *qobject_cast<shell::MainWindow*>(pane.window()); }
};

// For levels 1, 3, 2 the heading "Two" climbs past "Three", since 3 is not smaller than 2, and
// lands under "One" beside it. A book that starts at level 2 has no smaller level before its first
// heading, so that heading stays at the top. No-break spaces and the line separator count as white
// space, and a heading made of nothing else gets no row.
TEST_F(NavigationTest, TheOutlineNestsUnderTheClosestSmallerLevel) {
    const struct {
        const char* name;
        std::vector<Json> blocks;
        QStringList expected;
    } cases[] = {
        {"levels 1, 3, 2",
         {heading_block("One", 1), paragraph_block("Body"), heading_block("Three", 3), heading_block("Two", 2),
          heading_block("Next", 1)},
         {"One", "  Three", "  Two", "Next"}},
        {"starts at level 2",
         {heading_block("Two", 2), heading_block("One", 1), heading_block("Deeper", 2)},
         {"Two", "One", "  Deeper"}},
        {"white space collapsed, blank headings left out",
         {heading_block(QStringLiteral(" \u00a0 "), 1), heading_block(QStringLiteral("  A \u00a0\u2028 title\t"), 1)},
         {"A title"}},
        {"markup shown as typed", {heading_block("<b>x</b>", 1)}, {"<b>x</b>"}},
        {"no headings", {paragraph_block("Just text")}, {}},
    };
    for (const auto& c : cases) {
        NavigationPane& pane = open(book_of(c.blocks));
        EXPECT_EQ(outline(*pane.tree()), c.expected) << c.name;
        // isVisibleTo asks about the widget's own state within the pane, whatever the window is
        // doing. Tree and hint exclude each other: an empty outline shows the hint in place of the
        // tree.
        EXPECT_EQ(pane.tree()->isVisibleTo(&pane), !c.expected.isEmpty()) << c.name;
        EXPECT_EQ(pane.empty_hint()->isVisibleTo(&pane), c.expected.isEmpty()) << c.name;
    }
}

TEST_F(NavigationTest, TooltipsAreThePlainTextAndTheStyle) {
    // The style id resolves to nothing here, so the tooltip has to take its second line from the
    // outline level.
    Json lost = paragraph_block("Lost style", {{"styleId", "custom-gone"}, {"outlineLevel", 1}});
    NavigationPane& pane = open(book_of({heading_block("<b>x</b>", 1), lost}));
    ASSERT_EQ(pane.tree()->topLevelItemCount(), 2);
    // The tooltip is rich text. Reading it back through an HTML fragment proves the heading was
    // escaped: unescaped, "<b>x</b>" would come back as a bold "x" without its tags.
    const auto shown = [&](int row) {
        return QTextDocumentFragment::fromHtml(pane.tree()->topLevelItem(row)->toolTip(0)).toPlainText();
    };
    EXPECT_EQ(shown(0), "<b>x</b>\nHeading 1");
    EXPECT_EQ(shown(1), "Lost style\nHeading 1") << "a style that cannot be resolved";
}

TEST_F(NavigationTest, MergePointsAreListedOnceAndSavedWithTheManuscript) {
    // Blocks 0 and 1 share the import id "a" but carry different file names. One row is expected
    // for them, named after the first, so the id decides what counts as the same import.
    NavigationPane& pane = open(book_of({imported(heading_block("Part", 1), "a", "<i>one</i>.docx"), imported(paragraph_block("more"), "a", "one.docx"),
                                         heading_block("Sub", 2), imported(paragraph_block("text"), "b", "two.docx")}));
    EXPECT_EQ(outline(*pane.tree()), (QStringList{"Part", "  Sub"})) << "hidden until asked for";
    shell::DocumentSession& session = *owner(pane).active_session();
    // Cleared first, so that the dirty flag checked below can come from the toggle alone.
    session.set_dirty(false);
    pane.merge_toggle()->setChecked(true);
    // Each file once, at the top level after the heading of its first paragraph, never a parent.
    EXPECT_EQ(outline(*pane.tree()),
              (QStringList{"Part", "  Sub", "↳ Imported: <i>one</i>.docx", "↳ Imported: two.docx"}));
    EXPECT_TRUE(session.dirty());
    EXPECT_EQ(session.snapshot().record().settings["showMergePoints"], true);
    // "Sub" is a child of "Part" and takes no top-level place, which puts the two merge points at
    // top-level rows 1 and 2.
    const QTreeWidgetItem* merge = pane.tree()->topLevelItem(1);
    EXPECT_EQ(merge->foreground(0).color(), QColor(0x77, 0x77, 0x77));
    EXPECT_TRUE(merge->font(0).italic());
    EXPECT_EQ(QTextDocumentFragment::fromHtml(merge->toolTip(0)).toPlainText(),
              "↳ Imported: <i>one</i>.docx\nImported 2026-01-02T03:04:05+00:00");

    // A merge point is a jump target but never the current heading.
    shell::MainWindow& main = owner(pane);
    // Block 3 is "text", the paragraph where import "b" begins, counted from "Part" as block 0.
    const int text_start = main.editor()->core().document()->findBlockByNumber(3).position();
    pane.jump(pane.tree()->topLevelItem(2));
    EXPECT_EQ(main.editor()->core().cursor().position(), text_start);
    pane.sync_current_heading();
    // The caret now stands in the very paragraph the merge point leads to, yet the heading above
    // it, block 2, is the one selected.
    EXPECT_EQ(pane.tree()->currentItem()->text(0), "Sub");
}

TEST_F(NavigationTest, TheCurrentHeadingFollowsTheCaretAndAJumpMovesIt) {
    // Block 0 is plain text, and a chapter takes 9 blocks: its heading and 8 paragraphs. Chapter n
    // therefore starts at block 1 + (n - 1) * 9, which gives 37 for the fifth.
    std::vector<Json> blocks{paragraph_block("Before")};
    for (int chapter = 1; chapter <= 6; ++chapter) {
        blocks.push_back(heading_block(QStringLiteral("Chapter %1").arg(chapter), 1));
        for (int i = 0; i < 8; ++i) blocks.push_back(paragraph_block(filler(i, 80)));
    }
    NavigationPane& pane = open(book_of(blocks));
    shell::MainWindow& main = owner(pane);
    pane.sync_current_heading();
    EXPECT_FALSE(pane.tree()->currentItem()) << "the caret lies before the first heading";

    QTreeWidgetItem* fifth = pane.tree()->topLevelItem(4);
    pane.jump(fifth);
    const int start = main.editor()->core().document()->findBlockByNumber(1 + 4 * 9).position();
    EXPECT_EQ(main.editor()->core().cursor().position(), start);
    EXPECT_FALSE(main.editor()->core().cursor().hasSelection());
    const QScrollBar& bar = *main.editor()->verticalScrollBar();
    // A jump brings the heading to 70 below the top of the view. At either end of the scroll range
    // the bar cannot move further, so the distance is checked just between the ends.
    if (bar.value() > bar.minimum() && bar.value() < bar.maximum()) {
        EXPECT_NEAR(main.editor()->caret_rect().top(), 70, 1);
    }
    // The text is unchanged since the rebuild, so this notice has to select the row and leave the
    // timer alone.
    pane.session_changed();
    EXPECT_EQ(pane.tree()->currentItem(), fifth);
    EXPECT_FALSE(pane.rebuild_timer().isActive()) << "a caret move only syncs";

    // An edit makes the outline stale; a burst of them rebuilds once, after a quiet moment.
    main.editor()->core().cursor().insertText(QStringLiteral("x"));
    pane.session_changed();
    EXPECT_TRUE(pane.rebuild_timer().isActive());
    EXPECT_EQ(pane.rebuild_timer().interval(), 300);
}

TEST_F(NavigationTest, AHiddenPaneBuildsNothingAndThePreferredWidthIsClamped) {
    NavigationPane& pane = open(book_of({heading_block("One", 1)}));
    shell::MainWindow& main = owner(pane);
    main.view().set_navigation_visible(false);
    EXPECT_FALSE(pane.isVisible());
    // Emptied by hand, so that a build by any of the three calls below would show up as a row.
    pane.tree()->clear();
    pane.session_changed();
    pane.schedule_rebuild(true);
    pane.rebuild();
    EXPECT_FALSE(pane.rebuild_timer().isActive());
    EXPECT_EQ(pane.tree()->topLevelItemCount(), 0);

    // Text that is no number falls back to 250, and numbers are held between 180 and 420. Numeric
    // text such as "300" is accepted, and 260.7 becomes 260, so fractions are cut off and not
    // rounded.
    const struct {
        QVariant width;
        int expected;
    } widths[] = {{"x", 250}, {1000, 420}, {100, 180}, {"300", 300}, {260.7, 260}};
    for (const auto& w : widths) {
        pane.set_preferred_width(w.width);
        EXPECT_EQ(pane.preferred_width(), w.expected) << w.width.toString().toStdString();
    }
}

TEST_F(NavigationTest, SwitchingPanesShowsTheOtherManuscript) {
    NavigationPane& pane = open(book_of({heading_block("Left", 1)}));
    shell::MainWindow& main = owner(pane);
    shell::DocumentSession* right = main.create_session();
    // The second session gets its book and becomes the active one before the refresh, so the pane
    // finds a document other than the one it built its outline from.
    main.split_view()->add_pane(right);
    right->install_project(book_of({heading_block("Right", 1)}), std::nullopt);
    main.split_view()->activate(right);
    main.refresh_now();
    EXPECT_TRUE(pane.rebuild_timer().isActive()) << "another document is stale";
    pane.rebuild();
    EXPECT_EQ(outline(*pane.tree()), QStringList{"Right"});
}

// Another book opened in the window: the closed book's outline goes at once, before the new one
// is built.
TEST_F(NavigationTest, AnotherBookNeverShowsTheClosedBooksOutline) {
    NavigationPane& pane = open(book_of({heading_block("Closed Book", 1)}));
    shell::MainWindow& main = owner(pane);
    ASSERT_EQ(outline(*pane.tree()), QStringList{"Closed Book"});
    // The book is installed directly and not through open(), which ends with a rebuild and would
    // skip the moment under test, between closing one outline and building the next.
    ASSERT_TRUE(main.install_project(book_of({heading_block("Opened Book", 1)}), std::nullopt));
    main.refresh_now();
    EXPECT_EQ(outline(*pane.tree()), QStringList{});
    pane.rebuild();
    EXPECT_EQ(outline(*pane.tree()), QStringList{"Opened Book"});
}

}  // namespace
}  // namespace evrelle::testing
