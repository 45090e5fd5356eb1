/*
 * Builds the Help menu of a main window and opens the windows behind it: a help centre per parent
 * window, a problem-report dialog and a support dialog. Each is made on first request and raised
 * on later ones. That works because the QPointers to the two dialogs clear themselves when a
 * closed dialog is deleted, and a parent's destroyed signal removes its help centre from the map.
 * install() registers two hooks: one creates the service as a child of the window, the other finds
 * it again through that parentage.
 */
#include "help/help_service.h"

#include "common/registry.h"
#include "help/context_help.h"
#include "help/help_center.h"
#include "help/report_dialog.h"
#include "help/support_dialog.h"
#include "shell/error_log.h"
#include "shell/main_window.h"
#include "shell/settings_hooks.h"
#include "shell/window_hooks.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace evrelle::help {

HelpService::HelpService(shell::MainWindow& window, const QString& directory)
    : QObject(&window), window_(window), content_(directory) {
    context_ = new ContextHelp(*this);
    build_menu();
}

void HelpService::build_menu() {
    menu_ = window_.menuBar()->addMenu(QStringLiteral("&Help"));
    shell::CommandRegistry& commands = window_.commands();
    // The focus widget is looked up when the command runs, not when the menu is built, so F1 opens
    // the article for whatever has the keyboard at that moment.
    commands.action(menu_, QStringLiteral("Evrelle Help"), [this] { open(context_for(QApplication::focusWidget())); },
                    QStringLiteral("F1"));
    const std::pair<const char*, const char*> guides[] = {
        {"Getting Started", "welcome"},
        {"Formatting Guide", "formatting_guide"},
        {"Master Pages Guide", "master_pages_guide"},
        {"Keyboard Shortcuts", "keyboard_shortcuts"},
        {"Author Dashboard Guide", "author_dashboard"},
        {"Publishing Guide", "publish_workflow"},
        {"Device Sync Guide", "device_sync_help"},
    };
    // Each lambda carries its own QString, because it runs long after the local array and the loop
    // variables are gone.
    for (const auto& [title, ident] : guides)
        commands.action(menu_, QString::fromLatin1(title), [this, ident = QString::fromLatin1(ident)] { open(ident); });
    menu_->addSeparator();
    commands.action(menu_, QStringLiteral("Report a Problem"), [this] { report(); });
    support_action_ = commands.action(menu_, QStringLiteral("Support Evrelle…"), [this] { support(); });
}

BugReportDialog* HelpService::report_dialog() const { return report_dialog_; }

SupportDialog* HelpService::support_dialog() const { return support_dialog_; }

BugReportDialog* HelpService::report() {
    // The pointer is null before the first report and again once a closed dialog has been deleted,
    // so a non-null value is a dialog that can be raised.
    if (report_dialog_) {
        report_dialog_->show();
        report_dialog_->raise();
        report_dialog_->activateWindow();
        return report_dialog_;
    }
    // A modal dialog blocks input to windows that are not its children, so while one is open the
    // report has to be parented to it to be usable.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    if (!parent) parent = &window_;
    const shell::Appearance* appearance = window_.appearance();
    auto* dialog = new BugReportDialog(parent, appearance ? appearance->theme() : QStringLiteral("System"),
                                       appearance && appearance->night(),
                                       QDir(window_.location()).filePath(QStringLiteral("feedback/draft.json")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    report_dialog_ = dialog;
    dialog->show();
    return dialog;
}

SupportDialog* HelpService::support() {
    if (support_dialog_) {
        support_dialog_->show();
        support_dialog_->raise();
        support_dialog_->activateWindow();
        return support_dialog_;
    }
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = &window_;
    // The policy is fetched before any dialog exists, so a refusal leaves support_dialog_ empty
    // and the next call tries again from the start.
    const SupportPolicy* policy = nullptr;
    try {
        policy = &support_policy();
    } catch (const Error& refusal) {
        support_unavailable(parent, refusal.message());
        return nullptr;
    }
    auto* dialog = new SupportDialog(parent, *policy, std::make_shared<SupportPaymentService>(optional_account_id(window_)));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    support_dialog_ = dialog;
    dialog->show();
    return dialog;
}

void support_unavailable(QWidget* parent, const QString& sentence) {
    // Logged before the box is shown, because exec() does not return until the author has
    // answered.
    shell::append_log_record(QStringLiteral("application-error.log"),
                             shell::log_record(QStringLiteral("Support Evrelle unavailable"), {},
                                               QStringLiteral("evrelle::ValueError"), sentence));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Support Evrelle"), sentence, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

HelpCenter* HelpService::open(const QString& ident, QWidget* parent) {
    if (!parent) parent = QApplication::activeModalWidget();
    if (!parent) parent = &window_;
    // A help centre given as parent, or found as the active modal dialog, shows the article itself
    // and gets no entry in centers_.
    auto* center = qobject_cast<HelpCenter*>(parent);
    if (!center) {
        const auto found = centers_.find(parent);
        if (found != centers_.end()) {
            center = found->second;
        } else {
            center = new HelpCenter(content_, [this] { report(); }, parent);
            centers_.emplace(parent, center);
            // The entry must go with its parent, or a later window allocated at the same address
            // would be given the old centre. The lambda uses the parent only as a key, since its
            // QWidget part is already destroyed when the signal arrives.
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

HelpService* help_service(const shell::MainWindow& window) {
    // Direct children are enough, because the constructor parents the service to the window
    // itself.
    return window.findChild<HelpService*>(QString(), Qt::FindDirectChildrenOnly);
}

void install(Registry& registry) {
    shell::HelpHooks& hooks = registry.edit<shell::HelpHooks>();
    // The window owns the new service as its QObject parent, so no pointer is kept here.
    hooks.install = [](shell::MainWindow& window) { new HelpService(window); };
    hooks.field = [](shell::MainWindow& window, QWidget* control, const QString& article) {
        if (HelpService* service = help_service(window)) return service->field(control, article);
        return shell::plain_help_field(control, article);
    };
}

}  // namespace evrelle::help

#include "moc_help_service.cpp"
