// The window's view of the active editor: the three page arrangements and the stepped zoom.
#include "editor/paged_editor.h"
#include "shell/main_window.h"
#include "shell/menus.h"

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>
#include <cmath>

namespace evrelle::shell {

QString MainWindow::current_document_view() const {
    const editor::PagedEditor* active = editor();
    if (active->multiple_pages()) return QStringLiteral("multiple");
    if (active->gap() == editor::PagedEditor::WRITING_GAP) return QStringLiteral("writing");
    return QStringLiteral("print");
}

void MainWindow::sync_view_mode_controls() {
    const QString mode = current_document_view();
    if (const auto it = menus_.view_mode_actions.find(mode); it != menus_.view_mode_actions.end())
        it->second->setChecked(true);
}

void MainWindow::set_document_view(const QString& mode) {
    editor::PagedEditor* active = editor();
    if (mode == QLatin1String("multiple")) {
        active->set_writing_view(false);
        active->set_multiple_pages(true);
    } else if (mode == QLatin1String("writing")) {
        active->set_multiple_pages(false);
        active->set_writing_view(true);
    } else {
        active->set_multiple_pages(false);
        active->set_writing_view(false);
        const int percent = active->fit_print_page();
        if (QComboBox* zoom = formatting_.zoom_box) {
            const QSignalBlocker blocker(zoom);
            int index = zoom->findData(percent);
            if (index < 0) {
                index = 0;
                while (index < zoom->count() && zoom->itemData(index).toInt() <= percent) ++index;
                zoom->insertItem(index, QString::number(percent) + u'%', percent);
            }
            zoom->setCurrentIndex(index);
        }
    }
    sync_view_mode_controls();
}

void MainWindow::step_zoom(int direction) {
    if (QComboBox* zoom = formatting_.zoom_box)
        step_zoom_list(*zoom, direction, int(std::lround(editor()->zoom() * 100)));
}

}  // namespace evrelle::shell
