/*
 * Connects the reader to the shell through registry hooks. The registry overload only stores
 * callbacks and installs the screens; the journal is opened later, when the install hook is called
 * with a main window. That call returns a working controller with its first sync requested, or a
 * placeholder and a warning menu when the journal cannot be opened.
 */
#include "reader_integration/ui/reader_plugins.h"

#include "common/error.h"
#include "common/registry.h"
#include "reader_integration/cloud/cloud_purge.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/ui/reader_controller.h"
#include "reader_integration/ui/screens_install.h"
#include "reader_integration/ui/reader_self_check.h"
#include "shell/command_registry.h"
#include "shell/main_window.h"
#include "shell/reader_controller.h"
#include "shell/self_check.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

namespace evrelle::reader {

namespace {

const char* const UNAVAILABLE = "Reader unavailable";

// The menu is a child of the window because a menu bar does not take ownership of the menus added
// to it.
void add_unavailable_menu(shell::MainWindow& window, const QString& error) {
    QMenuBar* bar = window.menuBar();
    auto* menu = new QMenu(QStringLiteral("&Reader"), &window);
    QAction* help = nullptr;
    // The match is on the exact title, mnemonic included; without such a menu the new one goes
    // last.
    for (QAction* action : bar->actions())
        if (action->menu() && action->text() == u"&Help") help = action;
    if (help)
        bar->insertMenu(help, menu);
    else
        bar->addMenu(menu);
    // The error text is captured by copy, since the command can run long after this function has
    // returned.
    window.commands().action(menu, QString::fromLatin1(UNAVAILABLE), [&window, error] {
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(UNAVAILABLE),
                        QStringLiteral("Reader storage could not be opened. Existing data is retained.\n") + error,
                        QMessageBox::Ok, &window);
        // Plain text keeps an error message containing angle brackets from being shown as rich
        // text.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
    window.statusBar()->showMessage(QStringLiteral("Reader unavailable; manuscript editing remains available."),
                                    READER_UNAVAILABLE_STATUS_MS);
}

}  // namespace

// Only opening the store is guarded; an exception from building the controller passes on to the
// caller.
std::unique_ptr<shell::ReaderController> install(shell::MainWindow& window) {
    std::unique_ptr<ReaderStore> store;
    try {
        store = std::make_unique<ReaderStore>(QDir(window.location()).filePath(QStringLiteral("reader")));
    } catch (const std::exception& failure) {
        // Nothing is repaired or replaced: the author's journal stays as it is for a later look.
        add_unavailable_menu(window, error_text(failure));
        // The caller still receives an object, so it need not handle a null controller.
        return std::make_unique<shell::PlaceholderReaderController>();
    }
    auto controller = std::make_unique<ReaderController>(window, std::move(store));
    // The first sync of the run; the controller's refresh submits it.
    controller->transport().start();
    return controller;
}

// Must run before a window asks for its reader controller, because the hook it calls is set here.
void install(Registry& registry) {
    shell::ReaderHooks& hooks = registry.edit<shell::ReaderHooks>();
    hooks.install = [](shell::MainWindow& window) { return install(window); };
    hooks.purge_local_workflows = [](const QString& location, const QString& account_id, const QString& request_id,
                                     const QStringList& listed) {
        return reset_reader_workflows(location, account_id, request_id, listed);
    };
    install_screens(registry);
    registry.edit<shell::SelfCheckHooks>().reader_check = [](shell::MainWindow& window) { return check(window); };
}

}  // namespace evrelle::reader
