#pragma once

#include <QByteArray>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QTextCursor>
#include <map>
#include <optional>
#include <vector>

class QPushButton;
class QToolButton;
class QWidget;

namespace evrelle::shell {
class DocumentSession;
class MainWindow;
}  // namespace evrelle::shell

namespace evrelle::panels {

// Full-screen writing around the same editors: the window's chrome is hidden and a small strip in
// the top right corner keeps formatting, the split view, the notes and the way out at hand.
// Nothing is rebuilt, and leaving puts every piece of chrome back exactly as it was.
class FocusMode : public QObject {
    Q_OBJECT
public:
    // A session's caret and scroll position.
    struct View {
        QPointer<shell::DocumentSession> session;
        QTextCursor cursor;
        int vertical = 0;
        int horizontal = 0;
    };
    using ViewState = std::vector<View>;

    // The chrome as it was on entry; a part the window does not have is absent.
    struct Chrome {
        Qt::WindowStates window;
        QByteArray geometry;
        bool menu = true;
        std::optional<bool> file;
        std::optional<bool> format;
        bool status = true;
        std::optional<bool> notes;
        bool navigation = false;
        std::optional<bool> toolbar_panel;
        std::map<const shell::DocumentSession*, bool> rulers;
    };

    // Builds the hidden strip and watches the whole application's keys.
    explicit FocusMode(shell::MainWindow& window);
    ~FocusMode() override;

    bool active() const { return active_; }
    const Chrome& previous() const { return previous_; }
    QWidget* controls() const { return controls_; }
    QToolButton* format_button() const { return format_button_; }
    QPushButton* notes() const { return notes_; }
    QPushButton* exit_button() const { return exit_button_; }

    void toggle();
    void enter();
    void leave();
    ViewState view_state() const;
    void restore_view(const ViewState& state);
    void position_controls();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_controls();
    // The panel that holds the command rows, when the window has one.
    QWidget* toolbar_panel() const;
    void lay_out_central();
    void set_checked(bool checked);

    shell::MainWindow& window_;
    bool active_ = false;
    // Counts entries and exits, so a deferred step of an earlier one stands down.
    int turn_ = 0;
    Chrome previous_;
    QFrame* controls_ = nullptr;
    QToolButton* format_button_ = nullptr;
    QPushButton* notes_ = nullptr;
    QPushButton* exit_button_ = nullptr;
};

}  // namespace evrelle::panels
