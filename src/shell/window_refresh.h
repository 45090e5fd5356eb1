#pragma once

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

namespace evrelle::shell {

// What may have changed since the window's last refresh pass. A part of the window names the
// changes it depends on and is brought up to date only when one of them happened.
enum class Change : unsigned {
    document = 1u << 0,   // the active manuscript's text or formatting
    caret = 1u << 1,      // the caret moved
    selection = 1u << 2,  // the selection grew, shrank or went
    format = 1u << 3,     // the format at the caret (a formatting command ran)
    styles = 1u << 4,     // the document's style registry or the personal style library
    settings = 1u << 5,   // the manuscript's settings (page setup, headers, goals, view)
    notes = 1u << 6,      // notes were added, edited, resolved or removed
    pane = 1u << 7,       // another pane became active, or the active pane holds another manuscript
    status = 1u << 8,     // a session's save state, title or word count (any pane)
    view = 1u << 9,       // what is visible: scrolling, zoom, the page grid
};
Q_DECLARE_FLAGS(Changes, Change)
Q_DECLARE_OPERATORS_FOR_FLAGS(Changes)

// Every change a part could depend on.
inline constexpr Changes ALL_CHANGES = Changes::fromInt(0x3ff);

// The window's one coalesced refresh: changes are recorded as they happen and one pass after the
// current event brings each subscribed part up to date for the changes it depends on, in the order
// the parts subscribed. However many edits, caret moves and reports an event causes, the parts run
// at most once for it.
class WindowRefresh : public QObject {
    Q_OBJECT
public:
    using Part = std::function<void(Changes what)>;

    WindowRefresh();

    // `part` runs in a pass that follows any of `on`, with the changes it saw. With an `owner`
    // it stops running once the owner is destroyed.
    void subscribe(Changes on, Part part, QObject* owner = nullptr);
    // Records changes; the pass follows once control returns to the event loop.
    void mark(Changes what);
    // Runs the pass now when changes are waiting (tests and code that reads the chrome at once).
    void run();
    bool pending() const { return pending_ != Changes(); }
    // How many passes ran (benchmarks count them per keystroke).
    long long passes() const { return passes_; }
    // Holds the passes back while the window is still being built.
    void set_enabled(bool enabled);

private:
    struct Subscriber {
        Changes on;
        Part part;
        QPointer<QObject> owner;
        bool owned = false;
    };
    std::vector<Subscriber> parts_;
    Changes pending_;
    QTimer timer_;
    long long passes_ = 0;
    bool enabled_ = true;
    bool running_ = false;
};

}  // namespace evrelle::shell
