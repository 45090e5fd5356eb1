// Find and replace on the core: bounds and start rules, the one silent wrap, whole words, and
// Replace All as one undo step with the layout restored.
#include "core_fixture.h"
#include "image_fixture.h"

#include "editor/core/search_commands.h"
#include "layout/book_layout.h"
#include "layout/completeness.h"

#include <optional>
#include <utility>
#include <vector>

namespace evrelle::editor::testing {
namespace {

using Range = std::pair<int, int>;

model::ProjectRecord paragraphs(const std::vector<QString>& texts) {
    model::ProjectRecord project = model::new_project();
    for (const QString& text : texts) project.blocks.push_back(paragraph_block(text));
    return project;
}

class SearchTest : public CoreTest {
protected:
    void select(Range range) {
        cursor().setPosition(range.first);
        cursor().setPosition(range.second, QTextCursor::KeepAnchor);
    }
    QTextCursor scope(Range range) {
        QTextCursor result(&document());
        result.setPosition(range.first);
        result.setPosition(range.second, QTextCursor::KeepAnchor);
        return result;
    }
    Range selection() const { return {cursor().selectionStart(), cursor().selectionEnd()}; }
};

// "the other cat" holds "the" at 0 and inside "other" at 5; the second paragraph starts at 14 with
// "The" and has "the" at 25.
TEST_F(SearchTest, FindFollowsBoundsStartRulesAndWrapsOnce) {
    const struct {
        const char* name;
        QString text;
        bool match_case, whole, backwards;
        Range selected;
        std::optional<Range> scope;
        std::optional<Range> expected;
    } cases[] = {
        {"from the caret", "the", false, false, false, {0, 0}, {}, Range{0, 3}},
        {"after the selection", "the", false, false, false, {0, 3}, {}, Range{5, 8}},
        {"whole words skip other", "the", false, true, false, {0, 3}, {}, Range{14, 17}},
        {"whole words and case", "the", true, true, false, {0, 3}, {}, Range{25, 28}},
        {"wraps to the start", "the", false, false, false, {34, 34}, {}, Range{0, 3}},
        {"backwards", "the", false, false, true, {14, 14}, {}, Range{5, 8}},
        {"backwards wraps to the end", "the", false, false, true, {0, 0}, {}, Range{25, 28}},
        {"single match selected again", "cat", false, false, false, {10, 13}, {}, Range{10, 13}},
        {"caret before the scope", "the", false, false, false, {0, 0}, Range{4, 13}, Range{5, 8}},
        {"wraps inside the scope", "the", false, false, false, {5, 8}, Range{4, 13}, Range{5, 8}},
        {"caret after the scope, backwards", "the", false, false, true, {30, 30}, Range{4, 13}, Range{5, 8}},
        {"match across the scope's end", "other", false, false, false, {0, 0}, Range{0, 7}, std::nullopt},
        {"no match keeps the selection", "dog", false, false, false, {1, 2}, {}, std::nullopt},
        {"an object character is no text", QString(QChar(0xFFFC)), false, false, false, {1, 2}, {}, std::nullopt},
    };
    install(paragraphs({QStringLiteral("the other cat"), QStringLiteral("The end of the story")}));
    for (const auto& c : cases) {
        select(c.selected);
        SearchRequest request{c.text, c.match_case, c.whole, std::nullopt};
        if (c.scope) request.scope = scope(*c.scope);
        EXPECT_EQ(core->search().find(request, c.backwards), c.expected.has_value()) << c.name;
        EXPECT_EQ(selection(), c.expected.value_or(c.selected)) << c.name;
    }
}

TEST_F(SearchTest, ReplaceAllIsOneUndoStepAndNeverMatchesItsOwnText) {
    const struct {
        const char* name;
        QString text, search, replacement;
        bool whole;
        std::optional<Range> scope;
        int count;
        QString result;
    } cases[] = {
        {"longer replacement", "a a", "a", "aa", false, {}, 2, "aa aa"},
        {"empty replacement deletes", "a b a", "a", "", false, {}, 2, " b "},
        {"whole words", "the other the", "the", "a", true, {}, 2, "a other a"},
        {"longer, bounded", "a a a a", "a", "bbb", false, Range{2, 5}, 2, "a bbb bbb a"},
        {"shorter, bounded", "aa aa aa aa", "aa", "b", false, Range{3, 8}, 2, "aa b b aa"},
        {"object characters dropped", "x", "x", QStringLiteral("y\uFFFCz\n"), false, {}, 1, "yz"},
        {"nothing found", "abc", "d", "e", false, {}, 0, "abc"},
    };
    for (const auto& c : cases) {
        install(paragraphs({c.text}));
        SearchRequest request{c.search, false, c.whole, std::nullopt};
        if (c.scope) request.scope = scope(*c.scope);
        EXPECT_EQ(core->search().replace_all(request, c.replacement), c.count) << c.name;
        EXPECT_EQ(text(), c.result) << c.name;
        EXPECT_TRUE(layout::layout_enabled(document()) && document().isLayoutEnabled()) << c.name;
        if (c.count == 0) continue;
        core->undo();
        EXPECT_EQ(text(), c.text) << c.name;
        EXPECT_FALSE(document().isUndoAvailable()) << c.name;
    }
}

// Undo and Redo of a Replace All put the caret at the change nearest the author's place, not at
// the first change; once another edit follows, the toolkit's own placement is back.
TEST_F(SearchTest, UndoAndRedoOfReplaceAllLandAtTheChangeNearestTheView) {
    // "cat" at 0, 8 and 16 of "cat one cat two cat": replaced by "dog" of the same length, and
    // by "mouse" two longer.
    const struct {
        const char* name;
        QString replacement;
        int near;
        int undone;  // caret after Undo
        int near_redo;
        int redone;  // caret after Redo
    } cases[] = {
        {"same length, near the last", "dog", 17, 19, 18, 19},
        {"same length, near the middle", "dog", 9, 11, 7, 11},
        {"longer, near the last", "mouse", 21, 19, 15, 25},
        {"longer, before everything", "mouse", 0, 3, 0, 5},
    };
    for (const auto& c : cases) {
        install(paragraphs({"cat one cat two cat"}));
        ASSERT_EQ(core->search().replace_all({"cat", false, false, std::nullopt}, c.replacement), 3) << c.name;
        core->undo(c.near);
        EXPECT_EQ(text(), "cat one cat two cat") << c.name;
        EXPECT_EQ(cursor().position(), c.undone) << c.name;
        core->redo(c.near_redo);
        EXPECT_EQ(cursor().position(), c.redone) << c.name;
    }

    install(paragraphs({"cat one cat two cat"}));
    core->search().replace_all({"cat", false, false, std::nullopt}, "dog");
    cursor().setPosition(0);
    cursor().insertText("A ");
    core->undo(20);  // the typing
    EXPECT_EQ(text(), "dog one dog two dog");
    core->undo(20);  // the Replace All step is no longer the one remembered: the first change
    EXPECT_EQ(text(), "cat one cat two cat");
    EXPECT_LT(cursor().position(), 8);

    EXPECT_EQ(nearest_change({}, {}, 4), std::nullopt);
    EXPECT_EQ(nearest_change({0, 10}, {3, 3}, 2), 0u);
    EXPECT_EQ(nearest_change({0, 10}, {3, 3}, 7), 1u);
    EXPECT_EQ(nearest_change({0, 10}, {3, 3}, 6), 0u);  // as far from both: the earlier
}

// Replace-all over pages of text beside a square-wrapped picture: the flow around the picture is
// rebuilt once the toolkit's layout is back, and the run never reports an incomplete layout.
using SearchBesideImageTest = ImageTest;
TEST_F(SearchBesideImageTest, ReplaceAllBesideAWrappedPictureLaysTheBookOutAgain) {
    model::ProjectRecord project = book(40, 60);
    add_image(project, {{"layout", "square"}, {"floatWidth", 3000}, {"floatHeight", 2000}});
    install(project);
    ASSERT_EQ(core->page_layout().page_map(), layout::PageMapKind::wrap);
    const int pages = core->page_layout().refresh();
    ASSERT_GT(pages, 3);
    // The window reads the pages as soon as the manuscript reports a change.
    QObject::connect(core.get(), &EditingCore::changed, [this] { core->page_layout().geometry(); });
    int count = 0;
    ASSERT_NO_THROW(count = core->search().replace_all({QStringLiteral("x1")}, QStringLiteral("y1y")));
    EXPECT_GT(count, 40);
    EXPECT_TRUE(layout::incomplete_blocks(document()).empty());
    EXPECT_NO_THROW(core->page_layout().refresh());
    EXPECT_TRUE(core->page_layout().wrapped());
    EXPECT_GE(core->page_layout().pages(), pages);
    core->undo();
    EXPECT_NO_THROW(core->page_layout().refresh());
    EXPECT_EQ(core->page_layout().pages(), pages);
}

TEST_F(SearchTest, ReplaceAllRefusesAReadOnlyManuscript) {
    install(paragraphs({QStringLiteral("a a")}));
    core->set_read_only(true);
    EXPECT_EQ(core->search().replace_all({QStringLiteral("a")}, QStringLiteral("b")), 0);
    EXPECT_EQ(text(), "a a");
}

TEST_F(SearchTest, ReplaceTakesOnlyASelectionThatIsAMatch) {
    install(paragraphs({QStringLiteral("cat and other cats")}));
    const SearchRequest request{QStringLiteral("cat"), false, true, std::nullopt};
    select({0, 2});
    EXPECT_FALSE(core->search().replace(request, QStringLiteral("dog")));
    select({14, 17});  // "cat" inside "cats" is no whole word
    EXPECT_FALSE(core->search().replace(request, QStringLiteral("dog")));
    select({0, 3});
    EXPECT_TRUE(core->search().replace(request, QStringLiteral("dog")));
    EXPECT_EQ(text(), "dog and other cats");
    core->undo();
    EXPECT_EQ(text(), "cat and other cats");
}

}  // namespace
}  // namespace evrelle::editor::testing
