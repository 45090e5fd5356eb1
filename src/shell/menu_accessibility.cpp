#include "shell/menu_accessibility.h"

#include "shell/accessible_face.h"
#include "shell/accessible_text.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace evrelle::shell {

namespace {

// The open menu or menu bar that opened `menu` through the entry it holds for it, if any:
// assistive technology reaches the menu there.
QWidget* opened_from(const QMenu& menu) {
    const QAction* opener = menu.menuAction();
    for (QObject* holder : opener->associatedObjects()) {
        if (auto* list = qobject_cast<QMenu*>(holder); list && list->isVisible() && list->activeAction() == opener)
            return list;
        if (auto* bar = qobject_cast<QMenuBar*>(holder); bar && bar->isVisible() && bar->activeAction() == opener)
            return bar;
    }
    return nullptr;
}

// The open menu nothing else leads to, if any: one opened from a button, by a right click, or from
// a button that shares a menu of the menu bar. The toolkit keeps one chain of pop-ups open at a
// time, the active one last, so it is the root of that chain unless a menu bar opened it.
QMenu* loose_menu() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    while (menu) {
        QWidget* holder = opened_from(*menu);
        if (!holder) return menu->isVisible() ? menu : nullptr;
        menu = qobject_cast<QMenu*>(holder);  // a menu bar's chain: nothing loose
    }
    return nullptr;
}

class ApplicationWithMenus final : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + (loose_menu() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        QMenu* menu = loose_menu();
        return index == windows && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int window = QAccessibleApplication::indexOfChild(child);
        if (window >= 0 || !child) return window;
        QMenu* menu = loose_menu();
        return menu && child->object() == menu ? QAccessibleApplication::childCount() : -1;
    }
};

QAccessibleInterface* application_accessible(const QString&, QObject* object) {
    return object && object == qApp ? new ApplicationWithMenus : nullptr;
}

constexpr const char* OPENS_ON_PRESS = "evrelleMenuOpensOnPress";

// A button whose menu opens at once, as assistive technology needs it: named as the toolkit names
// buttons, and both its press and its show-menu actions open the menu.
class InstantMenuButton final : public QAccessibleWidget {
public:
    explicit InstantMenuButton(QToolButton& button) : QAccessibleWidget(&button, QAccessible::ButtonMenu) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !button()->accessibleName().isEmpty()) return QAccessibleWidget::text(kind);
        const QString name = without_mnemonics(button()->text());
        return name.isEmpty() ? button()->toolTip() : name;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.pressed = button()->isDown();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != pressAction() && name != showMenuAction()) return QAccessibleWidget::doAction(name);
        if (!button()->isEnabled() || !button()->menu()) return;
        // The menu runs its own loop until it closes: opened from here, the request that asked for
        // it would stay unanswered all that time.
        QTimer::singleShot(0, button(), [button = QPointer<QToolButton>(button())] {
            if (button) button->showMenu();
        });
    }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

QAccessibleInterface* menu_button_accessible(const QString&, QObject* object) {
    auto* button = qobject_cast<QToolButton*>(object);
    return button && button->property(OPENS_ON_PRESS).toBool() ? new InstantMenuButton(*button) : nullptr;
}

}  // namespace

void list_open_menus_for_accessibility() { answer_with<ApplicationWithMenus>(application_accessible, qApp); }

void open_menu_on_accessible_press(QToolButton& button) {
    button.setProperty(OPENS_ON_PRESS, true);
    answer_with<InstantMenuButton>(menu_button_accessible, &button);
}

}  // namespace evrelle::shell
