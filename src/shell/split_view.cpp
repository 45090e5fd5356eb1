#include "shell/split_view.h"

#include "editor/paged_editor.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/window_hooks.h"

#include <QSplitter>
#include <algorithm>

namespace evrelle::shell {

SplitView::SplitView(MainWindow& owner) : QObject(&owner), window(owner) {
    splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(7);
}

void SplitView::add_pane(DocumentSession* session) {
    splitter->addWidget(session->editor());
    window.add_session(session);
    connect(session, &DocumentSession::changed, &window, [this, session] { window.session_changed(session); });
    // A pane added after the window was built takes the screen colours of the others.
    if (Appearance* appearance = window.appearance()) appearance->apply();
}

void SplitView::activate(DocumentSession* session) {
    if (!window.activate(session)) return;
    // Switching panes never shows or hides the notes panel.
    window.update_mode(false);
    window.session_changed(session);
}

}  // namespace evrelle::shell
