// The window's view of the active editor: the three page arrangements and the stepped zoom.
#include "editor/paged_editor.h"
#include "shell/main_window.h"
#include "shell/document_session.h"
#include "shell/menus.h"
#include "shell/workspace_preferences.h"

#include <QAction>
#include <QComboBox>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <algorithm>
#include <cmath>

namespace evrelle::shell {

// Needs an active editor. Multiple pages is tested first, so it wins whatever the gap is;
// otherwise the gap alone tells writing from print. The names returned are also the keys of
// `view_mode_actions` and the values stored under "view/mode".
QString MainWindow::current_document_view() const {
    const editor::PagedEditor* active = editor();
    if (active->multiple_pages()) return QStringLiteral("multiple");
    if (active->gap() == editor::PagedEditor::WRITING_GAP) return QStringLiteral("writing");
    return QStringLiteral("print");
}

void MainWindow::sync_view_mode_controls() {
    const QString mode = current_document_view();
    // The actions share an exclusive group, so checking this one clears the other two.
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
        // Any name other than "multiple" and "writing" lands here, so an unknown mode gives print
        // layout.
        active->set_multiple_pages(false);
        active->set_writing_view(false);
        const int percent = active->fit_print_page();
        if (QComboBox* zoom = formatting_.zoom_box) {
            // The editor is already fitted, and inserting an entry or selecting it would emit
            // `currentIndexChanged`, whose handler sets the zoom again. The blocker therefore
            // covers both steps.
            const QSignalBlocker blocker(zoom);
            int index = zoom->findData(percent);
            if (index < 0) {
                // Finds the first larger entry so that the list stays ascending: a fit of 87 in a
                // list with 75 and 100 goes between them.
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

void MainWindow::load_view_preferences() {
    QSettings& settings = active_session_->preferences().settings();
    const bool ruler = read_boolean(settings, QStringLiteral("view/ruler"), true);
    const bool marks = read_boolean(settings, QStringLiteral("view/marks"), true);
    editor()->set_ruler_visible(ruler);
    editor()->set_markers(marks);
    if (menus_.ruler_action) menus_.ruler_action->setChecked(ruler);
    if (menus_.markers_action) menus_.markers_action->setChecked(marks);
    QString mode;
    const QVariant stored = settings.value(QStringLiteral("view/mode"));
    if (stored.typeId() == QMetaType::QString) mode = stored.toString();
    // A missing, non-string or unknown mode falls back to the "view/writing" flag, and without
    // that to print.
    if (mode != QLatin1String("print") && mode != QLatin1String("multiple") && mode != QLatin1String("writing"))
        mode = read_boolean(settings, QStringLiteral("view/writing"), false) ? QStringLiteral("writing")
                                                                            : QStringLiteral("print");
    // The mode comes before the zoom because print layout selects its fitted percent in the zoom
    // box, which would otherwise replace the stored one.
    set_document_view(mode);
    if (QComboBox* zoom = formatting_.zoom_box) {
        const int index = zoom->findData(read_integer(settings, QStringLiteral("view/zoom"), 100));
        // A percent with no entry selects the fourth one, or the last of a shorter list; an empty
        // list gives -1, no selection.
        zoom->setCurrentIndex(index >= 0 ? index : std::min(3, zoom->count() - 1));
    }
    // The notes panel and the navigation pane keep only their state until they exist.
    if (menus_.notes_action)
        menus_.notes_action->setChecked(read_boolean(settings, QStringLiteral("view/notes"), true));
    navigation_width_ = std::clamp(read_integer(settings, QStringLiteral("view/navigationWidth"), 250), 180, 420);
    if (menus_.navigation_action)
        menus_.navigation_action->setChecked(read_boolean(settings, QStringLiteral("view/navigation"), false));
    if (const QString note = WorkspacePreferences::take_note(); !note.isEmpty()) statusBar()->showMessage(note, 10000);
}

void MainWindow::save_view_preferences() {
    WorkspacePreferences& preferences = active_session_->preferences();
    QSettings& settings = preferences.settings();
    const QString mode = current_document_view();
    settings.setValue(QStringLiteral("view/ruler"), editor()->ruler_visible());
    settings.setValue(QStringLiteral("view/writing"), mode == QLatin1String("writing"));
    settings.setValue(QStringLiteral("view/mode"), mode);
    // Rounded because the product can fall just short: 1.15 * 100 is 114.999… in binary floating
    // point and would truncate to 114.
    settings.setValue(QStringLiteral("view/zoom"), int(std::lround(editor()->zoom() * 100)));
    settings.setValue(QStringLiteral("view/notes"), menus_.notes_action && menus_.notes_action->isChecked());
    settings.setValue(QStringLiteral("view/marks"), editor()->markers());
    settings.setValue(QStringLiteral("view/navigation"),
                      menus_.navigation_action && menus_.navigation_action->isChecked());
    settings.setValue(QStringLiteral("view/navigationWidth"), navigation_width_);
    preferences.sync();
}

}  // namespace evrelle::shell
