/*
 * Fills the registry's ReaderScreens hooks with functions that open, refresh and reset the reader
 * feedback windows of a controller. The inbox and the account notifications window are created on
 * first use, remembered in the controller's dialog pointers and reused afterwards. Both reach the
 * controller through a ControllerHost, which a HostHolder child keeps alive as long as the window.
 * The refresh and reset hooks act only on windows that already exist, so a background pass never
 * opens one.
 */
#include "reader_integration/ui/screens_install.h"

#include "author_hub/catalog.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/pages/top_bar.h"
#include "common/registry.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/ui/inbox.h"
#include "reader_integration/ui/notification_panel.h"
#include "reader_integration/ui/open_comment.h"
#include "reader_integration/ui/popups.h"
#include "reader_integration/ui/reader_controller.h"
#include "reader_integration/ui/reader_screens.h"
#include "reader_integration/ui/reader_sync.h"
#include "reader_integration/ui/screen_host.h"
#include "shell/author_hub_hooks.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/reader_review.h"
#include "theme/author_theme.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::reader {

namespace {

// Null when the window has no hub bridge or the bridge holds no hub; every caller here tests for
// it.
author_hub::AuthorHub* hub_of(shell::MainWindow& window) {
    const author_hub::WindowBridge* held = author_hub::bridge(window);
    return held ? held->hub : nullptr;
}

// The screens' view of one window's reader controller.
class ControllerHost : public ScreenHost {
public:
    // Holds only a reference, so the controller must outlive each screen that was given this host.
    explicit ControllerHost(ReaderController& controller) : controller_(controller) {}

    const ReaderService& service() const override { return controller_.service(); }
    CloudDelivery& transport() override { return controller_.transport(); }
    WorkerPool& worker() override { return controller_.worker(); }
    std::unique_ptr<BetaClient> client() const override {
        // A factory in the options takes precedence over the account's own client. Each call hands
        // the caller a client to own.
        const ClientFactory& clients = controller_.options().clients;
        return clients ? clients() : account_beta_client();
    }
    void refresh() override { controller_.refresh(); }
    void show_publication_status() override {
        if (author_hub::AuthorHub* hub = hub_of(controller_.window())) {
            // Reloads first, so that the page is shown with current books.
            hub->refresh();
            hub->show_page(author_hub::AuthorHub::PAGE_BOOKS);
        }
    }
    bool manage_beta(const QString& project_id) override {
        author_hub::AuthorHub* hub = hub_of(controller_.window());
        if (!hub) return false;
        for (const author_hub::ProjectPtr& project : hub->projects()) {
            if (project->project_id != project_id) continue;
            // Project ids are compared exactly, and the first match ends the search.
            author_hub::author_hub_manage_beta(controller_.window(), project);
            return true;
        }
        return false;
    }
    std::optional<QString> current_owner() override {
        // The options can replace the catalog's answer. Either source reports being signed out as
        // an empty id, which becomes nullopt here so that callers cannot take it for an account.
        const auto& owner = controller_.options().current_owner;
        const QString id = owner ? owner() : author_hub::catalog::current_owner();
        return id.isEmpty() ? std::nullopt : std::optional(id);
    }
    bool owns(const QString& owner, const QString& document_id) override {
        return author_hub::catalog::owns_for(owner, controller_.window().location(), document_id,
                                             QLatin1String(author_hub::catalog::BETA_MANUSCRIPTS));
    }
    Json hub_projects() override {
        // Stays an empty array when there is no hub, so callers can loop over it without a test.
        Json projects = Json::array();
        if (author_hub::AuthorHub* hub = hub_of(controller_.window()))
            for (const author_hub::ProjectPtr& project : hub->projects())
                projects.push_back(Json{{"project_id", to_std(project->project_id)},
                                        {"title", to_std(project->title)},
                                        {"cover_path", to_std(project->cover_path)},
                                        {"extra", to_sorted(project->extra)}});
        return projects;
    }
    QString comment_action(const QString& comment_id, const QString& action) override {
        return controller_.comment_action(comment_id, action, Json());
    }
    // The qualified name is needed: inside the class, a plain open_comment would find this member
    // and not the free function.
    bool open_comment(const Json& comment) override { return reader::open_comment(controller_, comment); }
    void refresh_notifications() override {
        author_hub::AuthorHub* hub = hub_of(controller_.window());
        // The cast covers a missing widget as well as a top bar of another type; in both cases
        // nothing is refreshed.
        if (auto* bar = hub ? qobject_cast<author_hub::AuthorTopBar*>(hub->top_bar().widget) : nullptr)
            bar->refresh_notifications();
    }
    void record_review(const QString& document_id, const QString& comment_id, const QString& status,
                       const Json& reviewed_reply) override {
        // The same document can be open in several sessions, so the loop goes on after a match and
        // updates each one.
        for (shell::DocumentSession* session : controller_.window().sessions()) {
            if (session->closed() || session->read_only()) continue;
            if (json_text(session->project().manifest, "projectId") != document_id) continue;
            // A reference into the session's own settings, so the two assignments below write
            // straight into its notes record.
            Json& entry = shell::reader_review_entry(session->notes_record().settings, comment_id);
            entry["status"] = to_std(status);
            entry["reviewedReaderReply"] = reviewed_reply;
            // Called after both fields are set, so the session never reacts to a half-written
            // review.
            session->on_change();
        }
    }

private:
    ReaderController& controller_;
};

// Keeps a screen's host for as long as the screen lives.
class HostHolder : public QObject {
public:
    // Becomes a child of the screen, so Qt deletes it, and the host with it, when the screen is
    // destroyed. No other code has to free the host.
    HostHolder(std::unique_ptr<ScreenHost> host, QObject* screen) : QObject(screen), host_(std::move(host)) {}

private:
    std::unique_ptr<ScreenHost> host_;
};

// Null when no inbox is held or the stored dialog is of another type.
FeedbackInbox* inbox_of(ReaderController& controller) {
    return qobject_cast<FeedbackInbox*>(controller.notifications_dialog.data());
}

// The panel sits inside a plain window, so it is searched for among the window's children.
NotificationPanel* panel_of(ReaderController& controller) {
    QWidget* window = controller.account_notifications_dialog.data();
    return window ? window->findChild<NotificationPanel*>() : nullptr;
}

// Sends nothing itself: it leads the author to the page for the open book, or explains what to do
// when there is no such book in the hub.
void push(ReaderController& controller) {
    shell::MainWindow& window = controller.window();
    // The manifest is read only when a session is active. Otherwise the id stays empty and the
    // message below is shown.
    const QString active = window.active_session() ? json_text(window.project().manifest, "projectId") : QString();
    author_hub::AuthorHub* hub = hub_of(window);
    if (hub && !active.isEmpty()) {
        for (const author_hub::ProjectPtr& project : hub->projects()) {
            if (project->project_id != active) continue;
            // The book's beta dashboard once the beta pages are installed; until then Beta Reading.
            if (const auto& show = window.registry().get<author_hub::BetaHubHooks>().show_beta_of) {
                show(window, active);
            } else if (const auto& page = window.registry().get<shell::AuthorHubHooks>().show_page) {
                page(window, shell::AuthorHubHooks::PAGE_BETAS);
            }
            // A book known to the hub ends here even if neither hook is set, so the message box is
            // kept for a missing hub, session or project.
            return;
        }
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Send Manuscript"),
                    QStringLiteral("Open Beta Reading and invite readers to their Evrelle accounts before sending."),
                    QMessageBox::Ok, &window);
    // Keeps Qt from guessing at rich text in the message.
    box.setTextFormat(Qt::PlainText);
    shell::exec_workflow(&window, box);
}

// Brings up the one inbox of this controller, creating it on the first call, and selects a comment
// if an id is given.
void show_notifications(ReaderController& controller, const QString& selected) {
    shell::MainWindow& window = controller.window();
    FeedbackInbox* inbox = inbox_of(controller);
    if (!inbox) {
        auto host = std::make_unique<ControllerHost>(controller);
        inbox = new FeedbackInbox(*host, &window);
        // The inbox has the main window as parent, so without this flag it would be embedded there
        // as a child widget.
        inbox->setWindowFlag(Qt::Window);
        // Moving the pointer leaves the host at the same address, so the reference given to the
        // inbox above stays valid. The holder needs no variable, since the inbox owns it.
        new HostHolder(std::move(host), inbox);
        controller.notifications_dialog = inbox;
    }
    if (!selected.isEmpty()) inbox->select_comment(selected);
    // Comes after notifications_dialog is set, as refresh_inbox finds the inbox only through that
    // pointer.
    controller.refresh();
    const shell::AuthorHubHooks& hub_hooks = window.registry().get<shell::AuthorHubHooks>();
    // The hook is optional and may be unset, and calling an empty std::function would throw.
    if (hub_hooks.show_author_workspace) hub_hooks.show_author_workspace(window);
    // Lifts any minimum size, so that the inbox can be fitted into a smaller space.
    inbox->setMinimumSize(0, 0);
    author_hub::AuthorHub::set_page_entry(*inbox, author_hub::AuthorHub::ENTRY_FEEDBACK);
    shell::show_workflow(*inbox, &window);
}

// Creates the window once and reuses it. An empty identity just shows the list without selecting
// an entry.
void show_account_notifications(ReaderController& controller, const QString& identity) {
    QWidget* window = controller.account_notifications_dialog.data();
    if (!window) {
        auto host = std::make_unique<ControllerHost>(controller);
        window = new QWidget(&controller.window(), Qt::Window);
        window->setWindowTitle(QStringLiteral("Account notifications"));
        window->resize(600, 380);
        auto* layout = new QVBoxLayout(window);
        layout->addWidget(new QLabel(QStringLiteral("Account notifications"), window));
        layout->addWidget(new NotificationPanel(*host, window), 1);
        auto* close = new QPushButton(QStringLiteral("Close"), window);
        // QWidget::close hides the window and deletes it only if WA_DeleteOnClose is set, which is
        // not done here, so the next call can show it again.
        QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
        layout->addWidget(close, 0, Qt::AlignRight);
        workspace::author_theme::apply_workflow_theme(window);
        new HostHolder(std::move(host), window);
        controller.account_notifications_dialog = window;
    }
    NotificationPanel* panel = window->findChild<NotificationPanel*>();
    // Refreshed before the selection, so that a notification which has just arrived has a row to
    // select.
    panel->refresh();
    if (!identity.isEmpty()) panel->select(identity);
    window->show();
    // show() alone does nothing for a window that is already open behind others, so it is raised
    // and activated as well.
    window->raise();
    window->activateWindow();
}

}  // namespace

void install_screens(Registry& registry) {
    ReaderScreens& screens = registry.edit<ReaderScreens>();
    screens.push = push;
    // The controller's own client factory is passed on, so the dialog reads refused writes through
    // the same account as the other screens.
    screens.deliveries = [](ReaderController& controller) {
        deliveries(&controller.window(), controller.service(), controller.transport(), controller.options().clients);
    };
    screens.show_notifications = show_notifications;
    screens.show_account_notifications = show_account_notifications;
    screens.comment_window = [](ReaderController& controller, const Json& row) {
        // The callback captures the controller by reference, so the controller must still exist
        // whenever the comment window calls it.
        reader_comment_window(&controller.window(), controller.store(), row, [&controller] { controller.refresh(); });
    };
    screens.ask_reader = [](ReaderController& controller) -> std::optional<NewReader> {
        const ReaderInput input = _evrelle_reader_input(&controller.window());
        // A cancelled dialog gives nullopt, which keeps it apart from an accepted one with empty
        // fields.
        if (!input.accepted) return std::nullopt;
        return NewReader{input.email, input.name};
    };
    screens.warning = [](ReaderController& controller, const QString& title, const QString& text) {
        _evrelle_message(&controller.window(), title, text, false, QStringLiteral("warning"));
    };
    screens.refresh_account_notifications = [](ReaderController& controller) {
        QWidget* window = controller.account_notifications_dialog.data();
        // A hidden panel is skipped, and nothing is lost by that, because
        // show_account_notifications() refreshes it before showing it.
        if (window && window->isVisible())
            if (NotificationPanel* panel = panel_of(controller)) panel->refresh();
    };
    screens.refresh_inbox = [](ReaderController& controller, const std::vector<Notification>& owned) {
        // Does nothing until the inbox has been opened once.
        if (FeedbackInbox* inbox = inbox_of(controller)) inbox->refresh(owned);
    };
    // Clears what the screens show of an account. The inbox is emptied before it is hidden, since
    // the same object is reused and would otherwise still hold the former account's rows when next
    // opened.
    screens.reset_account_views = [](ReaderController& controller) {
        if (QWidget* window = controller.account_notifications_dialog.data()) window->close();
        if (FeedbackInbox* inbox = inbox_of(controller)) {
            inbox->refresh({});
            inbox->hide();
        }
    };
}

}  // namespace evrelle::reader
