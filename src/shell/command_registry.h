#pragma once

#include "common/slot_call.h"

#include <QString>
#include <type_traits>
#include <functional>
#include <map>
#include <set>
#include <utility>

class QAction;
class QMenu;
class QObject;

namespace evrelle::shell {

// What a command runs when triggered; it may take the action's checked state.
class CommandCallback {
public:
    CommandCallback() = default;
    template <class F>
        requires std::invocable<F&>
    CommandCallback(F callback) : run_([callback = std::move(callback)](bool) mutable { callback(); }) {}
    template <class F>
        requires(std::invocable<F&, bool> && !std::invocable<F&>)
    CommandCallback(F callback) : run_(std::move(callback)) {}

    explicit operator bool() const { return bool(run_); }
    void operator()(bool checked) const { run_(checked); }

private:
    std::function<void(bool)> run_;
};

// Every command of the window, registered once under its exact title ("&" of the mnemonic and the
// "…" of a dialog kept). Menus, rows and features look commands up by that title and share the
// one action, so enabling, checking, icons and shortcuts live in one place; later changes of the
// visible text never change the key.
class CommandRegistry {
public:
    // Actions are children of `owner`.
    explicit CommandRegistry(QObject& owner) : owner_(owner) {}

    // A new action with the text `title`, appended to `menu` (when given) and stored under
    // `title`, replacing an earlier entry (menus keep both actions). Its `triggered` runs the
    // callback inside the program's error guard, so a failing command is reported and never
    // unwinds through Qt's signal code. A command registered without a callback belongs to a
    // part of the program that is not there yet: it is disabled until that part wires it.
    // `shortcut` is a key-sequence text such as "Ctrl+Shift+N".
    QAction* action(QMenu* menu, const QString& title, CommandCallback callback = {},
                    const QString& shortcut = {});
    // A second key for a registered command.
    void alias(const QString& name, const QString& title);

    // The action under `title`, or null.
    QAction* find(const QString& title) const;
    // Like `find`, for titles that must be registered; throws std::out_of_range otherwise.
    QAction& at(const QString& title) const;
    const std::map<QString, QAction*>& actions() const { return actions_; }
    // Whether the action was registered with a callback.
    bool wired(const QAction* action) const { return wired_.count(action) > 0; }

private:
    QObject& owner_;
    std::map<QString, QAction*> actions_;
    std::set<const QAction*> wired_;
};

// Runs `step` inside the program's error guard: an error is reported as an unhandled error of
// the command `title` instead of propagating.
void run_guarded(const QString& title, const std::function<void()>& step);

// A slot that runs `step` inside the error guard: every signal the author can set off (a button,
// a timer, a dialog's field) is connected through it, so no exception reaches Qt's signal code.
// The signal's arguments reach `step` when it takes them all, and are dropped when it takes none.
template <class F>
auto guarded(QString title, F step) {
    return [title = std::move(title), step = std::move(step)]<class... Args>(Args&&... args) mutable {
        run_guarded(title, [&] { call_with_signal_arguments(step, std::forward<Args>(args)...); });
    };
}

// The same for a member function of `object`, handed as many of the signal's arguments as it takes.
template <class T, class M>
requires std::is_member_function_pointer_v<M>
auto guarded(QString title, T* object, M member) {
    return guarded(
        std::move(title),
        [ object, member ]<class... Args>(Args && ... args) requires std::is_invocable_v<M, T*, Args&&...> {
            std::invoke(member, object, std::forward<Args>(args)...);
        });
}

}  // namespace evrelle::shell
