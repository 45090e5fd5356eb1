#pragma once
// The main window's help owner, a child of the window found by its type: the help articles, one
// help centre per parent window, the F1 resolver and the field wrapper of the window's dialogs.

#include "help/content/help_content.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <map>

class QAction;
class QMenu;
class QWidget;

namespace evrelle {
class Registry;
}

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::help {

class BugReportDialog;
class ContextHelp;
class HelpCenter;
class SupportDialog;

class HelpService : public QObject {
    Q_OBJECT
public:
    // A child of the window; reads the articles of `directory` (the shipped folder by default).
    explicit HelpService(shell::MainWindow& window, const QString& directory = resource_directory());

    shell::MainWindow& window() const { return window_; }
    const HelpContent& content() const { return content_; }
    ContextHelp& context() const { return *context_; }
    // The help centres by the identity of their parent window; a centre is forgotten when its
    // parent is destroyed.
    const std::map<const QObject*, HelpCenter*>& centers() const { return centers_; }

    // Shows the help centre of `parent` at `ident`, made on first use, and returns it. Without a
    // parent: the active modal dialog, else the main window. A help centre as parent is used itself.
    HelpCenter* open(const QString& ident = QStringLiteral("welcome"), QWidget* parent = nullptr);
    // The field wrapper of the window's dialogs (`with_help` with this service).
    QWidget* field(QWidget* control, const QString& ident);
    // Opens or raises the one problem-report window and returns it.
    BugReportDialog* report();
    // Opens or raises the one voluntary-support window and returns it; null when the product
    // catalog has no support products (the author is told so).
    SupportDialog* support();

    QMenu* menu() const { return menu_; }
    QAction* support_action() const { return support_action_; }
    // The open report and support windows, or null.
    BugReportDialog* report_dialog() const;
    SupportDialog* support_dialog() const;

private:
    void build_menu();

    shell::MainWindow& window_;
    const HelpContent content_;
    ContextHelp* context_ = nullptr;
    std::map<const QObject*, HelpCenter*> centers_;
    QMenu* menu_ = nullptr;
    QAction* support_action_ = nullptr;
    QPointer<BugReportDialog> report_dialog_;
    QPointer<SupportDialog> support_dialog_;
};

// What the author is told when the product catalog offers no support, also written to the error
// log; the program carries on.
void support_unavailable(QWidget* parent, const QString& sentence);

// The service of `window`, or null when it has none.
HelpService* help_service(const shell::MainWindow& window);

// Installs the help service as the window's help hooks: made while the window is built, and the
// "?" of the window's settings dialogs.
void install(Registry& registry);

}  // namespace evrelle::help
