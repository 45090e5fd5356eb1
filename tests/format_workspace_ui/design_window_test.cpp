// The Design and Book Matter steps inside the real Format window: resuming on Design after the
// first check, the live panel beside the steps that have it, and its build stepped by the poll.
#include "fixtures/manuscript.h"
#include "format_workspace/format_workspace.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_workspace_plugins.h"
#include "publishing/edition_record.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/service/data_folder.h"
#include "support/test_support.h"
#include "support/window/window_test.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace evrelle::format_workspace {
namespace {

class DesignWindowTest : public test_support::WindowTest<> {
protected:
    void SetUp() override {
        // The base class sets up first, and the plugins go into the registry before a test makes
        // its window.
        WindowTest::SetUp();
        install(registry);
    }
    evrelle::testing::ScopedDataFolder data_folder;
};

TEST_F(DesignWindowTest, ResumesOnDesignWithTheLivePreviewBeside) {
    model::ProjectRecord project = evrelle::testing::line_manuscript(
        {"# Chapter One", "It began on a grey morning.", "# Chapter Two", "Nobody came to the door."});
    // Nothing but the step to resume is stored, so the design itself comes from the defaults.
    Json record = {{"version", publishing::METADATA_VERSION}, {"currentStep", 2}};
    project.settings["publishing"] = record;
    shell::MainWindow& main = make_window();
    shell::DocumentSession& session = *main.active_session();
    session.install_project(project, std::nullopt);
    open_formatter(main);
    auto* window = qobject_cast<FormatterWindow*>(session.formatter_window.data());
    ASSERT_NE(window, nullptr);
    window->show();

    // The window moves to the stored step only after its first check, which runs while the event
    // loop turns, so the test has to wait and cannot read the step at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->current_step() == 2; }, evrelle::testing::scaled(60000)));
    auto* panel = window->findChild<QWidget*>(QStringLiteral("LivePreviewPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    auto* note = window->findChild<QLabel*>(QStringLiteral("LiveNote"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return note->text() == QStringLiteral("Complete interior · draft preview"); }, evrelle::testing::scaled(60000)))
        << note->text().toStdString();

    // The wheel over Typography's text size scrolls the step's page and leaves the size alone.
    window->resize(1000, 560);
    QComboBox* size = nullptr;
    for (QComboBox* box : window->findChildren<QComboBox*>())
        if (box->accessibleName() == QStringLiteral("Book text size")) size = box;
    ASSERT_NE(size, nullptr);
    QScrollArea* page = nullptr;
    // Climbs from the combo box to the nearest scroll area around it, which is the page that the
    // wheel should move.
    for (QWidget* each = size->parentWidget(); each && !page; each = each->parentWidget())
        page = qobject_cast<QScrollArea*>(each);
    ASSERT_NE(page, nullptr);
    QScrollBar* bar = page->verticalScrollBar();
    // The new window size takes effect during later turns of the event loop. Until the page is
    // taller than its view the bar has no range, and a wheel event that worked correctly would
    // still leave it at 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, evrelle::testing::scaled(5000))) << "the page must be taller than the window";
    const QString before = size->currentText();
    // Starting at the top leaves room below for the downward turn.
    bar->setValue(0);
    const QPointF centre = QRectF(size->rect()).center();
    // A vertical delta of -120 is one notch of an ordinary wheel, turned to scroll down. The event
    // is sent straight to the combo box, so the combo itself has to pass it on to the page.
    QWheelEvent wheel(centre, size->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(size, &wheel);
    EXPECT_EQ(size->currentText(), before);
    EXPECT_GT(bar->value(), 0);

    window->navigate_step(3);
    EXPECT_TRUE(panel->isVisible());
    auto* body = window->findChild<QListWidget*>(QStringLiteral("MatterList_body"));
    ASSERT_NE(body, nullptr);
    // One row per chapter: the sample manuscript has two headings, each with one paragraph.
    EXPECT_EQ(body->count(), 2);
    // The lists count pages from the live pages as of their last refresh.
    window->refresh_matter();
    EXPECT_TRUE(body->item(0)->text().startsWith(QStringLiteral("Chapter One\nChapter · Manuscript · Starts on page ")))
        << body->item(0)->text().toStdString();

    // Step 1 has no live preview, so the panel that steps 2 and 3 share must disappear.
    window->navigate_step(1);
    EXPECT_FALSE(panel->isVisible());
    // The window is closed down through retire() while the session that opened it still exists.
    window->retire();
}

}  // namespace
}  // namespace evrelle::format_workspace
