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
#include "support/window/window_test.h"

#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace evrelle::format_workspace {
namespace {

class DesignWindowTest : public test_support::WindowTest<> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        install(registry);
    }
    evrelle::testing::ScopedDataFolder data_folder;
};

TEST_F(DesignWindowTest, ResumesOnDesignWithTheLivePreviewBeside) {
    model::ProjectRecord project = evrelle::testing::line_manuscript(
        {"# Chapter One", "It began on a grey morning.", "# Chapter Two", "Nobody came to the door."});
    Json record = {{"version", publishing::METADATA_VERSION}, {"currentStep", 2}};
    project.settings["publishing"] = record;
    shell::MainWindow& main = make_window();
    shell::DocumentSession& session = *main.active_session();
    session.install_project(project, std::nullopt);
    open_formatter(main);
    auto* window = qobject_cast<FormatterWindow*>(session.formatter_window.data());
    ASSERT_NE(window, nullptr);
    window->show();

    ASSERT_TRUE(QTest::qWaitFor([&] { return window->current_step() == 2; }, 60000));
    auto* panel = window->findChild<QWidget*>(QStringLiteral("LivePreviewPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    auto* note = window->findChild<QLabel*>(QStringLiteral("LiveNote"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return note->text() == QStringLiteral("Complete interior · draft preview"); }, 60000))
        << note->text().toStdString();

    window->navigate_step(3);
    EXPECT_TRUE(panel->isVisible());
    auto* body = window->findChild<QListWidget*>(QStringLiteral("MatterList_body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->count(), 2);
    // The lists count pages from the live pages as of their last refresh.
    window->refresh_matter();
    EXPECT_TRUE(body->item(0)->text().startsWith(QStringLiteral("Chapter One\nChapter · Manuscript · Starts on page ")))
        << body->item(0)->text().toStdString();

    window->navigate_step(1);
    EXPECT_FALSE(panel->isVisible());
    window->retire();
}

}  // namespace
}  // namespace evrelle::format_workspace
