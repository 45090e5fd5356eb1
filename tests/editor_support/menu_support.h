#pragma once

#include "editor/paged_editor.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace evrelle::editor::testing {

// A menu as lines: "Title" for an enabled entry, " -" added when disabled, " *" when checked,
// "Title >" for a submenu, "---" for a separator.
inline QStringList menu_lines(const QMenu& menu) {
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("---");
            continue;
        }
        QString line = action->text();
        if (action->menu()) line += QStringLiteral(" >");
        if (!action->isEnabled()) line += QStringLiteral(" -");
        if (action->isChecked()) line += QStringLiteral(" *");
        lines << line;
    }
    return lines;
}

// The entry at a path of titles ("Apply Style", "Heading 1"); null when there is none.
inline QAction* menu_action(const QMenu& menu, const QStringList& path) {
    const QMenu* level = &menu;
    for (qsizetype i = 0; i < path.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* action : level->actions())
            if (action->text() == path[i]) found = action;
        if (!found || i + 1 == path.size()) return found;
        if (!found->menu()) return nullptr;
        level = found->menu();
    }
    return nullptr;
}

// Sends a context-menu event as a right-click at a viewport point (or as the menu key, with the
// point in the editor's coordinates) and runs `with` on the menu once it is open; `with` must
// close it. False when no menu opened.
inline bool with_context_menu(PagedEditor& editor, const QPoint& point, const std::function<void(QMenu&)>& with,
                              QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse) {
    bool opened = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        poll.stop();
        opened = true;
        with(*menu);
        if (menu->isVisible()) menu->close();
    });
    poll.start();
    QWidget* target = reason == QContextMenuEvent::Mouse ? editor.viewport() : static_cast<QWidget*>(&editor);
    QContextMenuEvent event(reason, point, target->mapToGlobal(point));
    QApplication::sendEvent(target, &event);
    poll.stop();
    return opened;
}

// Opens the context menu at a viewport point and returns its lines.
inline QStringList context_menu_lines(PagedEditor& editor, const QPoint& point) {
    QStringList lines;
    with_context_menu(editor, point, [&](QMenu& menu) { lines = menu_lines(menu); });
    return lines;
}

// Opens the context menu at a viewport point and chooses the entry at `path`, as a click would:
// the menu closes, then the entry runs.
inline bool choose_from_context_menu(PagedEditor& editor, const QPoint& point, const QStringList& path) {
    bool chosen = false;
    with_context_menu(editor, point, [&](QMenu& menu) {
        QAction* action = menu_action(menu, path);
        menu.close();
        if (action && action->isEnabled()) {
            action->trigger();
            chosen = true;
        }
    });
    return chosen;
}

}  // namespace evrelle::editor::testing
