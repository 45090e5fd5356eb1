// The calls the accessibility guard answers itself instead of Qt's bridge, and the open menus the
// application lists. The guard on a real bus is checked by scripts/check-accessibility.
#include "shell/accessibility_guard.h"
#include "shell/described_menu_item.h"
#include "shell/menu_accessibility.h"
#include "support/answer_dialog.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <gtest/gtest.h>

using namespace evrelle::shell;

// Teaches the guard two descriptions and then asks it about a table of calls, each either refused
// with a D-Bus error name or left to the bridge.
TEST(AccessibilityGuard, RefusesCallsShortOfTheirArguments) {
    // The bridge describes an object as a run of interface elements, without a root element.
    AccessibilityCalls calls;
    // Only arguments with direction "in" count towards what a call must bring. GetChildAtIndex
    // lists two arguments but needs one; GetAccessibleAtPoint lists four and needs three.
    calls.learn(QStringLiteral(R"xml(
  <interface name="org.a11y.atspi.Accessible">
    <property access="read" type="s" name="Name"/>
    <method name="GetChildAtIndex">
      <arg direction="in" type="i" name="index"/>
      <arg direction="out" type="(so)"/>
    </method>
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
  </interface>
  <interface name="org.a11y.atspi.Component">
    <method name="GetAccessibleAtPoint">
      <arg direction="in" type="i" name="x"/><arg direction="in" type="i" name="y"/>
      <arg direction="in" type="u" name="coord_type"/><arg direction="out" type="(so)"/>
    </method>
  </interface>)xml"));
    // A whole introspection document reads the same.
    calls.learn(QStringLiteral(R"xml(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node><interface name="org.a11y.atspi.Action">
  <method name="DoAction"><arg direction="in" type="i" name="index"/><arg direction="out" type="b"/></method>
</interface></node>)xml"));
    // Component came with the first description, so this also shows that a second learn() adds to
    // what is known and doesn't replace it.
    EXPECT_TRUE(calls.knows("org.a11y.atspi.Component"));
    EXPECT_FALSE(calls.knows("org.a11y.atspi.Text"));

    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    struct Case {
        QString interface;
        const char* member;
        qsizetype arguments;
        const char* refusal;  // null: handed to the bridge
    };
    // The Properties interface is in neither description, yet its calls are still judged: Get
    // needs two arguments, Set three, and GetAll is refused whatever it brings. A member or
    // interface that was not described, such as NotDescribed or Text, goes to the bridge, as there
    // is no count to hold it to.
    const Case cases[] = {
        {properties, "GetAll", 1, "org.freedesktop.DBus.Error.NotSupported"},
        {properties, "GetAll", 0, "org.freedesktop.DBus.Error.NotSupported"},
        {properties, "Get", 2, nullptr},
        {properties, "Get", 1, "org.freedesktop.DBus.Error.InvalidArgs"},
        {properties, "Set", 3, nullptr},
        {properties, "Set", 2, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.a11y.atspi.Accessible", "GetChildAtIndex", 1, nullptr},
        {"org.a11y.atspi.Accessible", "GetChildAtIndex", 0, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.a11y.atspi.Accessible", "GetChildren", 0, nullptr},
        {"org.a11y.atspi.Component", "GetAccessibleAtPoint", 2, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.a11y.atspi.Component", "GetAccessibleAtPoint", 3, nullptr},
        {"org.a11y.atspi.Component", "NotDescribed", 0, nullptr},
        {"org.a11y.atspi.Action", "DoAction", 0, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.a11y.atspi.Text", "GetText", 0, nullptr},
    };
    for (const Case& c : cases) {
        const auto refusal = calls.refuse(c.interface, QString::fromLatin1(c.member), c.arguments);
        // No refusal and a null expectation both become an empty string, so one comparison covers
        // both outcomes and no std::string is built from a null pointer.
        EXPECT_EQ(refusal ? refusal->name.toStdString() : std::string(), c.refusal ? c.refusal : "")
            << c.interface.toStdString() << "." << c.member << "/" << c.arguments;
    }
}

// Opens menus in three ways, from a button, from the menu bar's own submenu and through the bar
// itself, and checks after each whether the application lists the menu as a child.
TEST(OpenMenus, AMenuOpenedFromAButtonIsAmongTheApplicationsChildrenWhileOpen) {
    list_open_menus_for_accessibility();
    lead_widget_entries_to_their_controls();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QMenuBar;
    layout->setMenuBar(bar);
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Open"));
    auto* button = new QPushButton(QStringLiteral("Manage Ana Ruiz"));
    layout->addWidget(button);
    auto* menu = new QMenu(button);
    QAction* feedback = menu->addAction(QStringLiteral("View Feedback"));
    menu->addAction(QStringLiteral("Pause deliveries"));
    // An entry made of a widget leads to the controls it shows.
    auto* panel = new QWidgetAction(menu);
    auto* choice = new QCheckBox(QStringLiteral("Show crutch words"));
    // The action takes ownership of the check box, which is why it was created without a parent.
    panel->setDefaultWidget(choice);
    menu->addAction(panel);
    window.show();
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return window.isVisible(); }));

    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    // Gives the menu's index among the application's children, or -1. It searches by object
    // because the position depends on what else is listed, and it skips children that come back
    // null.
    const auto listed = [application](QMenu* wanted) {
        for (int i = 0; i < application->childCount(); ++i)
            if (application->child(i) && application->child(i)->object() == wanted) return i;
        return -1;
    };
    EXPECT_EQ(listed(menu), -1) << "a closed menu is not listed";

    // popup() returns at once, where exec() would block, so the test can inspect the menu while it
    // is open.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return menu->isVisible(); }));
    const int at = listed(menu);
    // Has to stop the test on -1, because the index is used to fetch the child next.
    ASSERT_GE(at, 0);
    QAccessibleInterface* face = application->child(at);
    EXPECT_EQ(application->indexOfChild(face), at);
    EXPECT_EQ(face->parent()->object(), qApp) << "the tree reads the same both ways";
    // Two plain entries and the widget entry, which is therefore child 2 below.
    ASSERT_EQ(face->childCount(), 3);
    EXPECT_EQ(face->child(0)->text(QAccessible::Name), QStringLiteral("View Feedback"));
    ASSERT_EQ(face->child(2)->childCount(), 1);
    EXPECT_EQ(face->child(2)->child(0)->object(), choice);
    EXPECT_EQ(face->child(2)->child(0)->text(QAccessible::Name), QStringLiteral("Show crutch words"));
    // The spy must exist before the press. The count is read without turning the event loop, so
    // the action has to trigger within doAction().
    QSignalSpy pressed(feedback, &QAction::triggered);
    face->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed.count(), 1);
    menu->hide();
    EXPECT_EQ(listed(menu), -1);

    // A menu of the menu bar's opened from a button of its own is listed too.
    QMenu* exports = file->addMenu(QStringLiteral("Export"));
    exports->addAction(QStringLiteral("PDF…"));
    // The submenu belongs to the bar's File menu, but File itself stays closed. What decides the
    // listing is how a menu was opened, not whose it is.
    exports->popup(button->mapToGlobal(QPoint(0, button->height())));
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return exports->isVisible(); }));
    EXPECT_GE(listed(exports), 0);
    exports->hide();

    // A menu the menu bar opened is reached through the bar, not listed twice.
    bar->setActiveAction(file->menuAction());
    // Waits until the menu is visible, since a closed menu would give -1 as well and the check
    // below would prove nothing.
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return file->isVisible(); }));
    EXPECT_EQ(listed(file), -1);
    file->hide();
}

// Runs both accessible actions, press and show menu, through the same steps: the call returns
// first, then the menu opens under the button and is closed again.
TEST(OpenMenus, AnInstantPopupButtonOpensItsMenuUnderItThroughItsAccessibleActions) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QToolButton;
    // The ampersand marks the mnemonic; the accessible name checked below must come without it.
    button->setText(QStringLiteral("E&xport"));
    auto* menu = new QMenu(button);
    menu->addAction(QStringLiteral("PDF…"));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    layout->addWidget(button);
    window.show();
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return window.isVisible(); }));
    // Made known to assistive technology before it is marked, as a button shown while a screen
    // reader runs is.
    ASSERT_NE(QAccessible::queryAccessibleInterface(button), nullptr);
    open_menu_on_accessible_press(*button);

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Export"));
    EXPECT_TRUE(face->state().hasPopup);
    const QStringList actions = face->actionInterface()->actionNames();
    // The menu runs its own loop while open: it is read and closed from inside that loop.
    QRect opened_at;
    // Stays in force for both rounds of the loop. The geometry is recorded before close(), while
    // the menu is still in place, and opened_at is declared first so that it outlives this object.
    const evrelle::testing::MenuAnswers answer([&](QMenu& shown) {
        opened_at = shown.geometry();
        shown.close();
    });
    for (const QString& name : {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()}) {
        SCOPED_TRACE(name.toStdString());
        // An action name the button doesn't offer stops the test here rather than running into the
        // wait below.
        ASSERT_TRUE(actions.contains(name));
        // A default QRect is invalid, so the second round can't pass on the rectangle left by the
        // first.
        opened_at = QRect();
        face->actionInterface()->doAction(name);
        // The request is answered before the menu runs.
        EXPECT_FALSE(menu->isVisible());
        // Both halves are needed: a valid rectangle shows that the menu did open, and the hidden
        // menu shows that its loop has been told to end before the next round starts.
        ASSERT_TRUE(evrelle::testing::wait_until([&] { return opened_at.isValid() && !menu->isVisible(); }));
        // Both values are global coordinates. With the button's lower edge at y = 100, a menu top
        // from 98 to 102 passes.
        EXPECT_LE(qAbs(opened_at.top() - button->mapToGlobal(QPoint(0, button->height())).y()), 2);
    }
}
