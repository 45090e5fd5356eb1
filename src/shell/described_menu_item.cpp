/*
 * Presents menu entries to assistive technology with their name, tool tip, shortcut, state and
 * screen position, and leads from an entry to what it holds. A factory hands out such a face for
 * actions marked by describe_menu_item and for entries made of a widget. The face stores nothing
 * but a guarded pointer to its action and works out the rest when asked, so changes to the action
 * or its menu need no update here.
 */
#include "shell/described_menu_item.h"

#include "shell/accessible_face.h"
#include "shell/accessible_text.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidgetAction>
#include <QWindow>

namespace evrelle::shell {

namespace {

// Name of the dynamic property that marks an action; describe_menu_item sets it and the factory
// reads it.
constexpr const char* DESCRIBED = "evrelleDescribedMenuItem";

// The menu or menu bar the entry stands in.
QWidget* owner_of(QAction& action) {
    // One action can stand in several widgets, a tool bar among them. The first menu or menu bar
    // in the list counts as the owner; an action that stands in neither has none.
    for (QObject* object : action.associatedObjects())
        if (qobject_cast<QMenu*>(object) || qobject_cast<QMenuBar*>(object)) return static_cast<QWidget*>(object);
    return nullptr;
}

class DescribedMenuItem final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit DescribedMenuItem(QAction& action) : action_(&action) {}

    // The action may be deleted, or taken out of its menu, while a client still holds this face.
    // Either makes it invalid, and the methods below check for the same two cases.
    bool isValid() const override { return action_ && owner(); }
    QObject* object() const override { return action_; }
    QWindow* window() const override {
        const QWidget* menu = owner();
        // Stays null until the menu's top-level widget has a native window.
        return menu ? menu->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner()); }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && inside() ? QAccessible::queryAccessibleInterface(inside()) : nullptr;
    }
    int childCount() const override { return inside() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && inside() && child->object() == inside() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (!action_) return {};
        switch (kind) {
        case QAccessible::Name:
            return without_mnemonics(action_->text());
        case QAccessible::Description: {
            const QString tip = action_->toolTip();
            // An action without a tool tip of its own answers with its text. Such a tip is left
            // out, or the name would be read twice.
            return tip == without_mnemonics(action_->text()) ? QString() : tip;
        }
        case QAccessible::Accelerator:
            return action_->shortcut().toString(QKeySequence::NativeText);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        QWidget* menu = owner();
        // Entry geometry is relative to the menu, while clients expect screen coordinates. A menu
        // whose corner is at (100, 200) with an entry at (0, 22) puts that entry at (100, 222).
        if (auto* bar = qobject_cast<QMenuBar*>(menu)) return bar->actionGeometry(action_).translated(bar->mapToGlobal(QPoint()));
        if (auto* list = qobject_cast<QMenu*>(menu)) return list->actionGeometry(action_).translated(list->mapToGlobal(QPoint()));
        return {};
    }
    QAccessible::Role role() const override {
        return action_ && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        QWidget* menu = owner();
        if (!action_ || !menu) return state;
        state.invisible = !menu->isVisible() || !action_->isVisible();
        if (auto* list = qobject_cast<QMenu*>(menu)) state.focused = list->activeAction() == action_;
        if (auto* bar = qobject_cast<QMenuBar*>(menu)) state.focused = bar->activeAction() == action_;
        // A separator counts as disabled even when its action is enabled, in keeping with
        // actionNames, which offers nothing for it.
        state.disabled = action_->isSeparator() || !action_->isEnabled();
        state.checkable = action_->isCheckable();
        state.checked = action_->isChecked();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast to the action base is needed before the pointer becomes void*: with two base
        // classes that part lies at another address than the object, and the caller reads the
        // pointer as exactly that type.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override {
        if (!action_ || action_->isSeparator()) return {};
        return {submenu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        // A client may ask late, when the entry has been disabled or deleted since it was listed;
        // the request is then dropped.
        if (!action_ || !action_->isEnabled()) return;
        if (name == pressAction()) {
            action_->trigger();
        } else if (name == showMenuAction()) {
            if (auto* bar = qobject_cast<QMenuBar*>(owner())) bar->setActiveAction(action_);
            if (auto* list = qobject_cast<QMenu*>(owner())) list->setActiveAction(action_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QWidget* owner() const { return action_ ? owner_of(*action_) : nullptr; }
    QMenu* submenu() const { return action_ ? action_->menu() : nullptr; }
    // What the entry holds: its submenu, or the controls an entry made of a widget shows.
    QWidget* inside() const {
        // A submenu goes before a widget. An ordinary entry holds neither, which gives it no
        // children.
        if (QMenu* menu = submenu()) return menu;
        const auto* widget_entry = qobject_cast<QWidgetAction*>(action_.data());
        return widget_entry ? widget_entry->defaultWidget() : nullptr;
    }

    QPointer<QAction> action_;
};

// The toolkit's entries made of a widget lead nowhere: the controls they show (a search's results, a
// notification, a panel of choices) were out of reach of assistive technology.
QAccessibleInterface* described_accessible(const QString&, QObject* object) {
    auto* action = qobject_cast<QAction*>(object);
    // Null for other objects lets Qt go on to its other factories. A face that is returned belongs
    // to Qt's accessibility cache, so nothing here deletes it.
    return action && (action->property(DESCRIBED).toBool() || qobject_cast<QWidgetAction*>(action))
               ? new DescribedMenuItem(*action)
               : nullptr;
}

}  // namespace

// From this call on, entries made of a widget need no mark of their own; plain actions still do.
void lead_widget_entries_to_their_controls() { install_face_factory<DescribedMenuItem>(described_accessible); }

void describe_menu_item(QAction& action) {
    // The mark has to be set first: for a plain action without it, described_accessible returns
    // null.
    action.setProperty(DESCRIBED, true);
    answer_with<DescribedMenuItem>(described_accessible, &action);
}

}  // namespace evrelle::shell
