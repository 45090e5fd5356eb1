#include "workspace/workspace_self_check.h"

#include "shell/document_session.h"
#include "shell/main_window.h"
#include "workspace/command_rows.h"
#include "workspace/page_appearance.h"
#include "workspace/workspace_background.h"

#include <QEventLoop>
#include <QTimer>
#include <QToolBar>

namespace evrelle::workspace {

bool background_check(shell::DocumentSession& session, const QString& picture) {
    auto* background = dynamic_cast<WritingWorkspaceBackground*>(session.workspace_background());
    if (!background) return false;
    background->choose_image(picture);
    if (background->pending()) {
        // The picture is prepared on the background's worker; a loaded machine may need a while.
        QEventLoop loop;
        QObject::connect(background, &WritingWorkspaceBackground::changed, &loop, [&] {
            if (!background->pending()) loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return background->frames().size() == 11 && !background->shadow().isNull();
}

bool primary_rows_check(const shell::MainWindow& window) {
    const CommandRows* rows = command_rows(window);
    if (!rows) return false;
    for (const QToolBar* row : {rows->file_toolbar, rows->toolbar})
        if (!row || !row->isVisible() || row->actions().isEmpty()) return false;
    return true;
}

void select_night_mode(shell::MainWindow& window) {
    if (auto* appearance = dynamic_cast<PageAppearance*>(window.appearance()))
        appearance->set_preset(QStringLiteral("Night Mode"));
}

}  // namespace evrelle::workspace
