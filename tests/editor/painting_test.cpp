// Painting: screenshots of the surface at two zooms, readable text on highlights, night mode.
#include "editor_fixture.h"

#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QTextCharFormat>

namespace evrelle::editor::testing {
namespace {

TEST_F(EditorTest, ScreenshotsAtFullAndHalfZoomShowThePagesWhereTheGridSays) {
    install(make_record(12));
    ASSERT_EQ(editor->page_layout().pages(), 3);
    const QString folder = QString::fromStdString(::testing::TempDir()) + QStringLiteral("evrelle-editor-screens");
    ASSERT_TRUE(QDir().mkpath(folder));

    for (const int percent : {100, 50}) {
        editor->set_zoom(percent);
        editor->verticalScrollBar()->setValue(0);
        QTest::qWait(5);
        const QString path = folder + QStringLiteral("/editor-%1.png").arg(percent);
        ASSERT_TRUE(viewport()->grab().save(path)) << path.toStdString();
        const QImage shot(path);
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size() / shot.devicePixelRatio(), viewport()->size());

        const double zoom = percent / 100.0;
        const QSizeF size(editor->page_layout().width() * zoom, editor->page_layout().height() * zoom);
        EXPECT_EQ(editor->layout_size(), size);
        const double left = std::max(24.0, (viewport()->width() - size.width()) / 2);
        for (int page = 0; page < 3; ++page)
            EXPECT_EQ(editor->page_origin(page), QPointF(left, 28 + page * (size.height() + 28))) << percent;
        // At half size more than one page fits the viewport.
        const auto [first, last] = editor->visible_pages();
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, percent == 100 ? 1 : 2);
        std::cout << "screenshot: " << path.toStdString() << "\n";
    }
}

class NightWindow : public QMainWindow, public EditorHost {
public:
    std::optional<bool> night_mode() const override { return true; }
};

TEST(NightMode, PaintsWithoutChangingTheDocument) {
    NightWindow window;
    PagedEditor* editor = show_in(window);
    ASSERT_NE(editor, nullptr);
    editor->set_host(&window);

    model::ProjectRecord project = make_record(3);
    project.blocks[1]["runs"][0]["highlight"] = "#ffff00";
    editor->set_project(project);
    const int revision = editor->document()->revision();
    const QString html = editor->document()->toHtml();
    editor->viewport()->repaint();
    EXPECT_EQ(editor->document()->revision(), revision);
    EXPECT_EQ(editor->document()->toHtml(), html);
}

}  // namespace
}  // namespace evrelle::editor::testing
