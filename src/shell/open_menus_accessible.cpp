/*
 * Swaps Qt's accessible object of the application for one that lists the loose open menus behind
 * its windows. The installing function registers a factory, then drops an interface made earlier,
 * so that the next query goes through the factory. Child count, lookup and index share one
 * numbering, windows first and menus after them. The menus are gathered anew at each call, so an
 * index holds only while the same windows and menus stay open.
 */
#include "shell/open_menus_accessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QMenu>

namespace evrelle::shell {

namespace {

// The open menus whose accessible parent is the application itself: a menu of a menu bar or of
// another menu is reached through the entry that opened it.
QList<QMenu*> loose_menus() {
    QList<QMenu*> menus;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu || !menu->isVisible()) continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
        QAccessibleInterface* parent = face ? face->parent() : nullptr;
        if (parent && parent->object() == qApp) menus.append(menu);
    }
    return menus;
}

class ApplicationWithMenus final : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(loose_menus().size()); }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        const QList<QMenu*> menus = loose_menus();
        // With two windows and one loose menu, index 2 gives menus[0] and index 3 gives null.
        return index - windows < menus.size() ? QAccessible::queryAccessibleInterface(menus[index - windows]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int window = QAccessibleApplication::indexOfChild(child);
        // A null child leaves here, before its object is read below.
        if (window >= 0 || !child) return window;
        const qsizetype menu = loose_menus().indexOf(qobject_cast<QMenu*>(child->object()));
        return menu < 0 ? -1 : QAccessibleApplication::childCount() + int(menu);
    }
};

QAccessibleInterface* application_accessible(const QString&, QObject* object) {
    return object && object == qApp ? new ApplicationWithMenus : nullptr;
}

}  // namespace

void list_open_menus_for_accessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(application_accessible);
        return true;
    }();
    (void)installed;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(qApp);
    if (face && !dynamic_cast<ApplicationWithMenus*>(face)) {
        // Qt answers from its cache before it asks a factory, so the old interface has to go
        // before the new query.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
        QAccessible::queryAccessibleInterface(qApp);
    }
}

}  // namespace evrelle::shell
