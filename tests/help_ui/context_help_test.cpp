// F1 and the "?" buttons in a window made as the program makes it: the topic of the focused
// control, the dialogs that name their own, windows that are not the main window's, a held key,
// quick help with Learn More, and the names a wrapped control keeps.
#include "editor/following_pages_dialog.h"
#include "help/context_help.h"
#include "help/help_center.h"
#include "help/help_service.h"
#include "help_window_fixture.h"
#include "shell/page_setup_dialog.h"
#include "shell/settings_hooks.h"
#include "shell/window_dialogs.h"

#include <QAccessible>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

namespace evrelle::help {
namespace {

void send_f1(QWidget* target, bool repeat = false) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(target, &press);
}

HelpCenter* center_of(const HelpService& service, const QObject* parent) {
    const auto found = service.centers().find(parent);
    return found == service.centers().end() ? nullptr : found->second;
}

QPushButton* help_button_beside(QWidget* control) {
    return control->parentWidget()->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
}

TEST_F(HelpWindowTest, F1InPageSetupOpensTheTopicOfTheFocusedField) {
    shell::MainWindow& window = make_window();
    window.show();
    HelpService& service = *help_service(window);
    bool ran = false;
    prompts->dialog = [&](QDialog& shown) {
        auto& dialog = dynamic_cast<shell::PageSetupDialog&>(shown);
        dialog.show();
        dialog.activateWindow();
        // The host took the control's place in the form; the control keeps the row's name.
        EXPECT_EQ(dialog.top->accessibleName(), "Top");
        EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog.top)->text(QAccessible::Name), "Top");
        EXPECT_EQ(dialog.margin_preset->accessibleName(), "Margin preset");
        QPushButton* question = help_button_beside(dialog.top);
        EXPECT_EQ(question->text(), "?");
        EXPECT_LE(question->maximumWidth(), 32);
        EXPECT_EQ(question->accessibleName(), "Help about Page margins");
        EXPECT_EQ(question->toolTip(), "Help about Page margins (F1)");

        dialog.top->setFocus();
        QTest::keyClick(dialog.top, Qt::Key_F1);
        HelpCenter* center = center_of(service, &dialog);
        EXPECT_TRUE(center && center->isVisible());
        EXPECT_EQ(center ? center->current_id() : std::nullopt, "margins");
        EXPECT_EQ(center ? center->parentWidget() : nullptr, &dialog);

        // Held down: the repeats open nothing more, so the centre stays where the author went.
        center->display(QStringLiteral("help_basics"));
        send_f1(dialog.top, true);
        EXPECT_EQ(center->current_id(), "help_basics");
        // F1 on the "?" and on the gutter field.
        send_f1(question);
        EXPECT_EQ(center->current_id(), "margins");
        if (dialog.gutter) {
            send_f1(dialog.gutter);
            EXPECT_EQ(center->current_id(), "gutter");
        }
        // F1 inside the centre opens its own welcome article, in the same centre.
        send_f1(center->search_field());
        EXPECT_EQ(center->current_id(), "welcome");
        EXPECT_EQ(service.centers().size(), 1u);

        // Quick help from the "?": title and summary, Learn More into a centre of its own.
        question->click();
        auto* quick = dialog.findChild<QuickHelp*>();
        EXPECT_NE(quick, nullptr);
        if (quick) {
            EXPECT_EQ(quick->windowTitle(), "Quick Help — Evrelle");
            EXPECT_FALSE(quick->isModal());
            EXPECT_EQ(quick->findChildren<QLabel*>().value(0)->text(), "Page margins");
            EXPECT_EQ(quick->findChildren<QLabel*>().value(0)->textFormat(), Qt::PlainText);
            quick->learn_more_button()->click();
            QPointer<HelpCenter> owned = center_of(service, quick);
            EXPECT_TRUE(owned && owned->current_id() == QStringLiteral("margins"));
            quick->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(owned.isNull());
            EXPECT_EQ(center_of(service, quick), nullptr);
        }
        ran = true;
        return int(QDialog::Rejected);
    };
    window.dialogs().page_setup();
    EXPECT_TRUE(ran);
    // The dialog's centre went with it.
    EXPECT_TRUE(service.centers().empty());
}

TEST_F(HelpWindowTest, F1FollowsTheDialogTheOwnerAndOnlyThisWindow) {
    shell::MainWindow& window = make_window();
    window.show();
    HelpService& service = *help_service(window);

    // Any control of "Set Up Following Pages" opens the dialog's own topic.
    editor::FollowingPagesDialog following(&window);
    following.show();
    send_f1(following.start());
    HelpCenter* center = center_of(service, &following);
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center->current_id(), "following_pages");
    // Closing only hides the centre: the next F1 finds it again with its history.
    center->close();
    send_f1(following.start());
    EXPECT_EQ(center_of(service, &following), center);
    EXPECT_TRUE(center->isVisible());
    EXPECT_EQ(center->history(), std::vector<QString>{"welcome"});

    // A dialog that names nothing, owned by the window, opens the welcome article.
    QDialog plain(&window);
    auto* field = new QLineEdit(&plain);
    plain.show();
    send_f1(field);
    ASSERT_NE(center_of(service, &plain), nullptr);
    EXPECT_EQ(center_of(service, &plain)->current_id(), "welcome");
    EXPECT_EQ(context_for(nullptr), "welcome");

    // A window of its own is none of this window's business: the key passes untouched.
    QWidget stranger;
    auto* other = new QLineEdit(&stranger);
    stranger.show();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    press.ignore();
    QApplication::sendEvent(other, &press);
    EXPECT_EQ(center_of(service, &stranger), nullptr);
    EXPECT_EQ(service.centers().size(), 2u);
}

// F1 while writing opens the article on writing and formatting text, not the welcome article.
TEST_F(HelpWindowTest, F1InTheEditorOpensTheWritingAndFormattingArticle) {
    shell::MainWindow& window = make_window();
    window.show();
    HelpService& service = *help_service(window);
    ASSERT_NE(window.editor(), nullptr);
    send_f1(window.editor());
    HelpCenter* center = center_of(service, &window);
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center->current_id(), "formatting_guide");
}

TEST_F(HelpWindowTest, AFieldWithoutAnArticleIsThisSetting) {
    shell::MainWindow& window = make_window();
    HelpService& service = *help_service(window);
    QDialog dialog(&window);
    auto* form = new QFormLayout(&dialog);
    auto* box = new QDoubleSpinBox;
    form->addRow(QStringLiteral("&Width"), shell::help_field(window, box, QStringLiteral("nothing.here")));
    dialog.show();
    EXPECT_EQ(box->accessibleName(), "Width");
    EXPECT_EQ(box->property(shell::HELP_CONTEXT).toString(), "nothing.here");
    QPushButton* question = help_button_beside(box);
    EXPECT_EQ(question->accessibleName(), "Help about this setting");
    question->click();
    auto* quick = dialog.findChild<QuickHelp*>();
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->findChild<QLabel*>()->text(), "This help topic is currently unavailable.");
    EXPECT_EQ(context_for(quick), "nothing.here");
    quick->learn_more_button()->click();
    HelpCenter* center = center_of(service, quick);
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center->article_view()->toPlainText(),
              "This help topic is currently unavailable. Choose Home or search for another topic.");
}

}  // namespace
}  // namespace evrelle::help
