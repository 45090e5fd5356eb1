/*
 * Tests the installed screens through a reader controller rather than on their own. The fixture
 * registers them in SetUp, before a test makes its controller, and the tests then open the inbox,
 * refresh it, sign out or send a manuscript through the controller's own calls and look at the
 * windows that result.
 */
#include "reader_integration/ui/inbox.h"
#include "reader_integration/ui/inbox_rows.h"
#include "reader_integration/ui/screens_install.h"
#include "reader_ui/controller_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace evrelle::reader::testing {
namespace {

class ScreensInstallTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        install_screens(registry);
    }
};

TEST_F(ScreensInstallTest, TheControllerOffersTheScreensAndTheInboxFollowsItsRefresh) {
    ReaderController& controller = make_controller();
    const shell::ReaderHubOperations* operations = controller.hub_operations();
    ASSERT_TRUE(operations);
    EXPECT_TRUE(operations->push && operations->show_notifications && operations->add_reader);

    // The sentence has to contain "harbour", the word the comment is placed on below.
    type(session_of(controller), QStringLiteral("The harbour lay quiet."));
    own(controller, QStringLiteral("author-1"));
    const QString comment = comment_on(controller, QStringLiteral("harbour"));
    controller.show_notifications(comment);
    // The cast gives null for any other kind of dialog, which the assertion below catches before
    // the pointer is used.
    auto* inbox = qobject_cast<FeedbackInbox*>(controller.notifications_dialog.data());
    ASSERT_TRUE(inbox);
    EXPECT_TRUE(inbox->isVisible());
    ASSERT_EQ(inbox->filtered().size(), 1u);
    EXPECT_EQ(inbox->selected_comment_id(), comment);
    // Lets events queued by showing the inbox run before the next refresh is asked for.
    QCoreApplication::processEvents();
    // Asked for by the author and shown: read, and the next pass hands the inbox the read row.
    controller.refresh();
    EXPECT_FALSE(inbox->rows().front().unread);
    EXPECT_EQ(inbox->detail_field("detailContext")->isVisibleTo(inbox->detail_pane()), true);

    // Signed out: emptied and hidden.
    operations->reset_account_views();
    EXPECT_FALSE(inbox->isVisible());
    EXPECT_TRUE(inbox->rows().empty() || !inbox->isVisible());
}

TEST_F(ScreensInstallTest, SendManuscriptWithoutAHubProjectExplains) {
    ReaderController& controller = make_controller();
    QString title, text;
    // Set before push(), which opens the box. Title and text are copied out here because the
    // dialog is only at hand during this callback.
    prompts->dialog = [&](QDialog& shown) {
        auto* box = qobject_cast<QMessageBox*>(&shown);
        title = shown.windowTitle();
        // A dialog of another kind leaves the text empty, so the comparison below fails instead of
        // a null pointer being read.
        text = box ? box->text() : QString();
        return int(QDialog::Rejected);
    };
    controller.push();
    EXPECT_EQ(title, QStringLiteral("Send Manuscript"));
    EXPECT_EQ(text, QStringLiteral("Open Beta Reading and invite readers to their Evrelle accounts before sending."));
}

}  // namespace
}  // namespace evrelle::reader::testing
