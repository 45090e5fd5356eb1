/*
 * Keeps the window's commands as shared Qt actions and runs their callbacks behind an error guard.
 * An action's trigger goes through run_guarded, which hands what the callback throws to
 * Application::report, so the event loop carries on. Lookups go by the registered title, not by
 * the action's current text.
 */
#include "shell/command_registry.h"

#include "shell/application.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <stdexcept>

namespace evrelle::shell {

void run_guarded(const QString& title, const std::function<void()>& step) {
    // Built only when something is caught, so a command that succeeds pays nothing for the text.
    const auto trace = [&title] { return QStringLiteral("  while running the command \"%1\"").arg(title); };
    try {
        step();
    } catch (const std::exception& error) {
        Application::report(error, trace());
    } catch (...) {
        // Something thrown that is no std::exception carries no message to read, so a stock error
        // stands in for it.
        Application::report(std::runtime_error("unknown error"), trace());
    }
}

QAction* CommandRegistry::action(QMenu* menu, const QString& title, CommandCallback callback,
                                 const QString& shortcut) {
    auto* created = new QAction(title, &owner_);
    if (callback) {
        QObject::connect(created, &QAction::triggered, created, [title, callback = std::move(callback)](bool checked) {
            run_guarded(title, [&] { callback(checked); });
        });
        wired_.insert(created);
    } else {
        created->setEnabled(false);
    }
    if (!shortcut.isEmpty()) created->setShortcut(QKeySequence(shortcut));
    if (menu) menu->addAction(created);
    actions_[title] = created;
    return created;
}

// The title is looked up before the new key is made, so an unknown title throws and leaves no
// empty entry. The alias holds the action itself: registering the title again later does not move
// it.
void CommandRegistry::alias(const QString& name, const QString& title) { actions_[name] = &at(title); }

QAction* CommandRegistry::find(const QString& title) const {
    const auto found = actions_.find(title);
    return found == actions_.end() ? nullptr : found->second;
}

QAction& CommandRegistry::at(const QString& title) const {
    QAction* found = find(title);
    if (!found) throw std::out_of_range("no command registered as \"" + title.toStdString() + "\"");
    return *found;
}

}  // namespace evrelle::shell
