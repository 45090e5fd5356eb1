// A long book opens with its first pages laid out and the rest follows between events: typing,
// scrolling, the page count and saving meanwhile come out as in a book laid out whole.
#include "common/json.h"
#include "editor/core/editing_core.h"
#include "editor_fixture.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/storage/package.h"

#include <QScrollBar>
#include <algorithm>
#include <vector>

namespace evrelle::editor::testing {
namespace {

// The pages of the editor's document as it stands, laid out whole in a document of its own.
int whole_pages(EditingCore& core) {
    const model::ProjectRecord record = model::capture(*core.document(), core.project());
    QTextDocument document;
    model::populate(document, record);
    return layout::BookLayout(document, record).pages();
}

model::Components saved(EditingCore& core) {
    return model::components(model::capture(*core.document(), core.project()));
}

class OpeningTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        editor->setFocus();
        editor->set_project(evrelle::testing::generate_manuscript({.chapters = 4, .words = 14000}));
        ASSERT_FALSE(pages().complete()) << "the book opened laid out whole";
    }
    layout::BookLayout& pages() { return editor->core().page_layout(); }
    bool laid_out() {
        return wait_until([this] { return pages().complete(); }, 60000);
    }
};

TEST_F(OpeningTest, TypingAndScrollingToTheEndWhileTheRestIsLaidOut) {
    QTest::keyClicks(editor.get(), QStringLiteral("Once "));
    QScrollBar* bar = editor->verticalScrollBar();
    std::vector<int> counts{pages().pages()};
    ASSERT_TRUE(wait_until(
        [&] {
            // Always at the end of the pages counted so far, which paints the newest ones.
            bar->setValue(bar->maximum());
            counts.push_back(pages().pages());
            return pages().complete();
        },
        60000));
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_GT(counts.back(), counts.front());
    QTest::keyClicks(editor.get(), QStringLiteral("upon "));
    editor->core().repaginate();
    EXPECT_TRUE(text().startsWith(QStringLiteral("Once upon ")));
    EXPECT_EQ(pages().pages(), whole_pages(editor->core()));
    // The scroll range follows the count: the last page can be reached.
    bar->setValue(bar->maximum());
    EXPECT_EQ(editor->visible_pages().second, pages().pages());
}

TEST_F(OpeningTest, TheEndOfTheBookIsOneKeyAway) {
    QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
    const int whole = whole_pages(editor->core());
    EXPECT_TRUE(pages().complete());
    EXPECT_EQ(pages().pages(), whole);
    EXPECT_EQ(pages().body_to_page(editor->core().cursor_body_rect().topLeft()).page, whole - 1);
    EXPECT_EQ(editor->visible_pages().second, whole);
}

TEST_F(OpeningTest, SavingBeforeTheRestIsLaidOutWritesTheSameBook) {
    const model::Components early = saved(editor->core());
    EXPECT_FALSE(pages().complete());
    ASSERT_TRUE(laid_out());
    const model::Components late = saved(editor->core());
    // Entry by entry, without printing a book's bytes; each save stamps its own time and revision.
    ASSERT_EQ(late.size(), early.size());
    const auto content = [](const std::pair<std::string, QByteArray>& entry) {
        if (entry.first != "manifest.json") return entry.second;
        Json manifest = parse_json(entry.second).value_or(Json());
        manifest.erase("modified");
        manifest.erase("revisionId");
        return QByteArray::fromStdString(manifest.dump());
    };
    for (size_t i = 0; i < early.size(); ++i) {
        EXPECT_EQ(late[i].first, early[i].first);
        EXPECT_TRUE(content(late[i]) == content(early[i])) << early[i].first;
    }
}

}  // namespace
}  // namespace evrelle::editor::testing
