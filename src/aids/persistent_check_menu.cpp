/*
 * Lets a menu stay open while several check entries are toggled: both handlers ask the same
 * predicate about the entry, trigger it themselves and skip the QMenu handler, which would close
 * the menu.
 */
#include "aids/persistent_check_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QMouseEvent>

namespace evrelle::aids {

namespace {

// Entries of an exclusive group are left out, so picking one of several alternatives closes the
// menu as usual. A null action gives false.
bool stays_open(const QAction* action) {
    return action && action->isEnabled() && action->isCheckable() && !action->isSeparator() && !action->menu() &&
           !(action->actionGroup() && action->actionGroup()->isExclusive());
}

}  // namespace

void PersistentCheckMenu::mouseReleaseEvent(QMouseEvent* event) {
    QAction* action = actionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && stays_open(action)) {
        action->trigger();
        event->accept();
        return;
    }
    QMenu::mouseReleaseEvent(event);
}

void PersistentCheckMenu::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && stays_open(activeAction())) {
        activeAction()->trigger();
        event->accept();
        return;
    }
    QMenu::keyPressEvent(event);
}

}  // namespace evrelle::aids

#include "moc_persistent_check_menu.cpp"
