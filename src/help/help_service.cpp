#include "help/help_service.h"

#include "common/registry.h"
#include "help/context_help.h"
#include "help/help_center.h"
#include "shell/main_window.h"
#include "shell/settings_hooks.h"

#include <QApplication>

namespace evrelle::help {

HelpService::HelpService(shell::MainWindow& window, const QString& directory)
    : QObject(&window), window_(window), content_(directory) {
    context_ = new ContextHelp(*this);
}

HelpCenter* HelpService::open(const QString& ident, QWidget* parent) {
    if (!parent) parent = QApplication::activeModalWidget();
    if (!parent) parent = &window_;
    auto* center = qobject_cast<HelpCenter*>(parent);
    if (!center) {
        const auto found = centers_.find(parent);
        if (found != centers_.end()) {
            center = found->second;
        } else {
            // Problem reports come with their own dialog; until then the centre offers none.
            center = new HelpCenter(content_, {}, parent);
            centers_.emplace(parent, center);
            connect(parent, &QObject::destroyed, this, [this, parent] { centers_.erase(parent); });
        }
    }
    center->open_article(ident);
    center->show();
    center->raise();
    center->activateWindow();
    return center;
}

QWidget* HelpService::field(QWidget* control, const QString& ident) { return with_help(control, *this, ident); }

HelpService* help_service(const shell::MainWindow& window) { return qobject_cast<HelpService*>(window.help_system()); }

void install(Registry& registry) {
    shell::HelpHooks& hooks = registry.edit<shell::HelpHooks>();
    hooks.install = [](shell::MainWindow& window) -> QObject* { return new HelpService(window); };
    hooks.field = [](shell::MainWindow& window, QWidget* control, const QString& article) {
        if (HelpService* service = help_service(window)) return service->field(control, article);
        return shell::plain_help_field(control, article);
    };
}

}  // namespace evrelle::help

#include "moc_help_service.cpp"
