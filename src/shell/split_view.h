#pragma once

#include <QObject>

class QSplitter;

namespace evrelle::shell {

class DocumentSession;
class MainWindow;

// The side-by-side panes of the writing workspace: one pane per document session, at most two.
// The window's `sessions` lists exactly the sessions that have a pane, in pane order.
class SplitView : public QObject {
    Q_OBJECT
public:
    explicit SplitView(MainWindow& window);

    MainWindow& window;
    QSplitter* splitter = nullptr;

    // Puts the session's editor into the splitter and routes its changes to the window.
    void add_pane(DocumentSession* session);
    // Makes a session (one with a pane) the window's active session.
    void activate(DocumentSession* session);
};

}  // namespace evrelle::shell
