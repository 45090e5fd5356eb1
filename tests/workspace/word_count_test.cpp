// The status bar's word count in the whole window follows typing, pasting and every undo back to
// an empty page, driven through the keyboard as the author does.
#include "editor/core/editing_core.h"
#include "window_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>

namespace evrelle::testing {
namespace {

class WordCountInWindow : public WorkspaceWindowTest {
protected:
    // The count runs soon after a change, as in the program; the other timers stay out of the way.
    shell::MainWindow& counting_window() {
        shell::MainWindow& main = make_window({3600000, 3600000, 3600000, 20});
        main.show();
        main.editor()->setFocus();
        return main;
    }
    static bool shows(shell::MainWindow& main, const QString& words) {
        return wait_until(
            [&] {
                main.refresh_now();
                return main.status()->text().startsWith(QStringLiteral("  ") + words + QLatin1Char(' '));
            },
            3000);
    }
    static void undo_until_empty(shell::MainWindow& main) {
        const shell::DocumentSession& session = *main.active_session();
        for (int i = 0; i < 20 && !text_of(session).isEmpty(); ++i)
            QTest::keyClick(main.editor(), Qt::Key_Z, Qt::ControlModifier);
    }
};

TEST_F(WordCountInWindow, TypingThenUndoingToAnEmptyPage) {
    shell::MainWindow& main = counting_window();
    type(*main.active_session(), QStringLiteral("one two three"));
    ASSERT_TRUE(shows(main, QStringLiteral("3 words"))) << main.status()->text().toStdString();
    undo_until_empty(main);
    ASSERT_TRUE(text_of(*main.active_session()).isEmpty());
    EXPECT_TRUE(shows(main, QStringLiteral("0 words"))) << main.status()->text().toStdString();
}

TEST_F(WordCountInWindow, TypingAroundAPasteThenUndoingEverything) {
    shell::MainWindow& main = counting_window();
    type(*main.active_session(), QStringLiteral("one two"));
    QApplication::clipboard()->setText(QStringLiteral(" three four"));
    QTest::keyClick(main.editor(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(main.editor(), QStringLiteral(" five"));
    ASSERT_EQ(text_of(*main.active_session()), QStringLiteral("one two three four five"));
    ASSERT_TRUE(shows(main, QStringLiteral("5 words"))) << main.status()->text().toStdString();
    undo_until_empty(main);
    ASSERT_TRUE(text_of(*main.active_session()).isEmpty());
    EXPECT_TRUE(shows(main, QStringLiteral("0 words"))) << main.status()->text().toStdString();
}

}  // namespace
}  // namespace evrelle::testing
