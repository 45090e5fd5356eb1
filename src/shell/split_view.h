#pragma once

#include <QList>
#include <QObject>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QToolButton;
class QWidget;

namespace evrelle::model {
struct HistoryVersion;
struct ProjectRecord;
}

namespace evrelle::shell {

class DocumentSession;
struct HistoricalVersion;
class MainWindow;

// The side-by-side panes of the writing workspace: one pane per document session, at most two.
// The window's `sessions` lists exactly the sessions that have a pane, in pane order, and the
// active session always has one. A second pane holds another manuscript or, read-only, a stored
// revision of the active one.
class SplitView : public QObject {
    Q_OBJECT
public:
    // The widgets of one pane.
    struct Pane {
        QWidget* pane = nullptr;
        QWidget* header = nullptr;
        QLabel* title = nullptr;
        QToolButton* menu_button = nullptr;
        QToolButton* close = nullptr;
        QAction* save = nullptr;
        QAction* save_as = nullptr;
        QAction* editable_copy = nullptr;
    };

    explicit SplitView(MainWindow& window);

    MainWindow& window;
    QSplitter* splitter = nullptr;
    // In pane order.
    std::vector<std::pair<DocumentSession*, Pane>> panes;
    bool linked = false;
    // Set while this view moves the other pane's scroll bar.
    bool scrolling = false;
    QList<int> ratio{1, 1};
    QMenu* menu = nullptr;
    QAction* link_action = nullptr;
    QAction* close_action = nullptr;

    // The "Split View" submenu of the View menu; its commands stay out of the command registry.
    void install_menu();
    // Builds the session's pane, lists the session with the window and lays the panes out.
    void add_pane(DocumentSession* session);
    // The pane of a session, or null.
    const Pane* pane_of(const DocumentSession* session) const;
    // Makes a session with a pane the window's active session and brings the shared chrome in line.
    void activate(DocumentSession* session);
    void refresh_headers();
    // Enables the shared editing commands exactly when the active session takes edits.
    void sync_editability();
    void remember_ratio();
    void set_linked(bool enabled);
    // Moves the other pane to the same relative scroll position.
    void scroll_from(DocumentSession* session);
    // Opens another file into the session's pane.
    void replace(DocumentSession* session);
    void open_another();
    // Opens a file into a second pane; the file is read before any pane changes. Null when nothing
    // was opened.
    DocumentSession* open_document(const QString& filename);
    // The second session and its pane (closing the inactive pane first when two exist), not yet
    // active; null when the author kept the inactive pane.
    DocumentSession* prepare_secondary();
    // Shows a stored revision of the active manuscript beside it: the newest one that differs from
    // the text (`previous`), or one the author picks.
    void open_version(bool previous);
    // A read-only pane showing `project`, a stored revision; null when no pane could be made.
    DocumentSession* show_history(const model::ProjectRecord& project, const HistoricalVersion& version);
    // Turns a read-only historical pane into an unsaved, editable manuscript of its own.
    void editable_copy(DocumentSession* session);
    // Closes one of two panes after its unsaved-writing question; false when it stayed.
    bool close_pane(DocumentSession* session);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DocumentSession* session_at(QObject* object) const;
    void apply_editability(bool editable);

    std::optional<bool> applied_editability_;
    // The enabled state of each shared control before a read-only pane disabled it.
    std::vector<std::pair<QObject*, bool>> held_enabled_;
};

// The historical entry text of a stored version: its local creation time, its name (or
// "Automatic draft"), its words and its 1-based place in the list.
QString version_entry(const model::HistoryVersion& version, int position);
// The label of a stored version in a pane header: its name, else its local creation time.
QString version_label(const model::HistoryVersion& version);

}  // namespace evrelle::shell
