// How the author reaches the Format window from Rudiz and the author workspace, and how the
// workspace brings it back after the author went to the manuscript from a finding.
#include "aids/aids_plugins.h"
#include "aids/author_tools.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_workspace_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/service/data_folder.h"
#include "support/window/author_profile.h"
#include "support/window/window_test.h"
#include "workspace/workspace_plugins.h"

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <gtest/gtest.h>

namespace evrelle::format_workspace {
namespace {

using evrelle::testing::signed_in_profile;

class FormatReachTest : public test_support::WindowTest<> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        workspace::install(registry);
        aids::install(registry);
        author_hub::install(registry);
        install(registry);
    }

    evrelle::testing::ScopedDataFolder data_folder;
};

TEST_F(FormatReachTest, FormatBookShowsTheWindowAsAHubPageAndTheWorkspaceBringsItBack) {
    shell::MainWindow& window = make_window();
    aids::AuthorTools* tools = aids::author_tools(window);
    ASSERT_NE(tools, nullptr);
    EXPECT_FALSE(tools->format_book_action->isEnabled());
    author_hub::refresh_author_access(window, signed_in_profile());
    window.show();
    ASSERT_TRUE(tools->format_book_action->isEnabled());

    tools->format_book_action->trigger();
    shell::DocumentSession& session = *window.active_session();
    auto* format = qobject_cast<FormatterWindow*>(session.formatter_window.data());
    ASSERT_NE(format, nullptr);
    author_hub::AuthorHub& hub = *author_hub::bridge(window)->hub;
    EXPECT_EQ(hub.stack()->currentWidget(), format);
    EXPECT_TRUE(hub.nav_buttons()[author_hub::AuthorHub::PAGE_FORMAT]->isChecked());

    // The author goes to the manuscript from a finding; entering Author shows the same window.
    format->leave_for_manuscript();
    window.show_write_workspace();
    author_hub::show_author_workspace(window);
    EXPECT_EQ(hub.stack()->currentWidget(), format);
    EXPECT_FALSE(session.formatter_review);

    // A window retired meanwhile is skipped: it stays closed.
    format->leave_for_manuscript();
    window.show_write_workspace();
    format->retire();
    author_hub::show_author_workspace(window);
    EXPECT_FALSE(format->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(session.formatter_window);
}

}  // namespace
}  // namespace evrelle::format_workspace
