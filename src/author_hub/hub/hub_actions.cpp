// What the hub's cards and buttons do in the window: open a card's manuscript first and go on only
// when it is the card's project, then Publish, Format, unpublish, delete a draft, beta reading and
// signing out.
#include "author_hub/hub/hub_actions.h"

#include "accounts/account_client.h"
#include "author_hub/catalog.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/loader.h"
#include "common/error.h"
#include "common/registry.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "format_workspace/format_workspace.h"
#include "publish/draft_rules.h"
#include "publish/publish_hooks.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/notes_panel.h"
#include "shell/prompts.h"
#include "shell/reader_controller.h"
#include "shell/saved_manuscript_gate.h"

#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <map>
#include <set>

namespace evrelle::author_hub {

namespace {

// Shows one message through the window's prompts. Notices from this file's actions take this path,
// while questions go through ask().
void tell(shell::MainWindow& window, QMessageBox::Icon icon, const QString& title, const QString& text) {
    shell::Message message;
    message.icon = icon;
    message.title = title;
    message.text = text;
    window.prompts().message(&window, message);
}

// Asks a Yes/No question through the same prompts. Any answer other than Yes counts as a refusal,
// so callers can simply return on false.
bool ask(shell::MainWindow& window, const QString& title, const QString& text) {
    shell::Message question;
    question.icon = QMessageBox::Question;
    question.title = title;
    question.text = text;
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    return window.prompts().message(&window, question) == QMessageBox::Yes;
}

// Takes the id from the active session's manifest, not from a path or a card. Without a session it
// is empty, which cannot match a card that has a real id.
QString active_project_id(const shell::MainWindow& window) {
    const shell::DocumentSession* session = window.active_session();
    return session ? json_text(session->project().manifest, "projectId") : QString();
}

bool same_file(const QString& one, const QString& other) {
    // Canonical paths resolve links and relative parts, so two spellings of one file compare
    // equal. Qt gives an empty canonical path for a file that does not exist. The check for empty
    // therefore keeps two missing files from counting as the same one.
    const QString left = QFileInfo(one).canonicalFilePath();
    return !left.isEmpty() && left == QFileInfo(other).canonicalFilePath();
}

// The registry entry always comes back as a reference, but its functions may be empty. Test each
// one before calling it.
const BetaHubHooks& beta_hooks(const shell::MainWindow& window) { return window.registry().get<BetaHubHooks>(); }

// Null when the window has no reader controller or the controller offers no operations. Callers
// need two checks: this pointer, then the member function they want, since that may be empty as
// well.
const shell::ReaderHubOperations* reader_operations(const shell::MainWindow& window) {
    const shell::ReaderController* controller = window.reader_integration();
    return controller ? controller->hub_operations() : nullptr;
}

void refresh_hub(shell::MainWindow& window) {
    if (WindowBridge* held = bridge(window)) held->hub->refresh();
}

// The beta record of a review as the session keeps it, and back.
Json review_state(const AuthorProject& beta, int scroll) {
    // The keys written here are the ones review_record() reads back, so change both together. The
    // status travels as text and `extra` in sorted form. `scroll` belongs to the page rather than
    // the record, so return_to_beta_review() reads it itself.
    return Json{{"projectId", beta.project_id.toStdString()},
                {"title", beta.title.toStdString()},
                {"remoteId", beta.remote_id.toStdString()},
                {"manuscriptPath", beta.manuscript_path.toStdString()},
                {"status", status_text(beta.status).toStdString()},
                {"extra", to_sorted(beta.extra)},
                {"scroll", scroll}};
}

ProjectPtr review_record(const Json& state) {
    ProjectPtr beta = make_project(json_text(state, "projectId"), json_text(state, "title"));
    beta->kind = AuthorProjectKind::BETA;
    beta->remote_id = json_text(state, "remoteId");
    beta->manuscript_path = json_text(state, "manuscriptPath");
    // A status text that no longer parses becomes UNKNOWN, so the review can still be left and its
    // dashboard shown.
    beta->status = status_from_text(json_text(state, "status")).value_or(AuthorProjectStatus::UNKNOWN);
    const Json& extra = json_member(state, "extra", null_json());
    // Anything but an object is passed over, leaving `extra` as make_project() set it.
    if (extra.is_object()) beta->extra = to_ordered(extra);
    return beta;
}

void remove_file(const QString& path) {
    QFile file(path);
    // A file that is already gone counts as deleted. A draft without a cover therefore goes
    // through without an error.
    if (!file.exists()) return;
    // A failed removal is an error only if the file is still there. If something else deleted it
    // in between, the wanted result has been reached.
    if (!file.remove() && QFile::exists(path)) {
        throw Error(QStringLiteral("Could not delete %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    }
}

}  // namespace

QString publish_drafts_folder(shell::MainWindow& window) {
    const auto& hooks = window.registry().get<publish::PublishHooks>();
    // An installed Publish hook decides the folder alone. The path built below from the bridge's
    // account is used only while that hook is empty.
    if (hooks._publish_state_directory) return hooks._publish_state_directory(window);
    const WindowBridge* held = bridge(window);
    const QString account = held ? held->publish_account_id : QString();
    // An empty account id is passed on as no account at all, not as an account with an empty name.
    return publish::publish_state_directory(window.location(), account.isEmpty() ? std::nullopt : std::optional(account));
}

bool opened_as_card(shell::MainWindow& window, const ProjectPtr& project) {
    // The order matters: the manuscript is opened first, and the active project id is read only
    // afterwards. A file at the card's path that holds another project passes the first test and
    // fails the second.
    return author_hub_open_in_write(window, project) && active_project_id(window) == project->project_id;
}

// Judges success by what the window holds afterwards, not by whether an open was requested. The
// two exits use different tests: a card without a path, or one already open, is checked by project
// id, and a newly opened file by its path. Callers that need the project id in both cases use
// opened_as_card().
bool author_hub_open_in_write(shell::MainWindow& window, const ProjectPtr& project, bool reveal) {
    if (!project) return false;
    const QString target = project->manuscript_path;
    if (reveal) window.show_write_workspace();
    shell::DocumentSession* session = window.active_session();
    if (!session) return false;
    // A manuscript that was never saved has no path, so it gets an empty string here and can match
    // only a card without a path.
    const QString current = session->path().value_or(QString());
    if (target.isEmpty() || (!current.isEmpty() && same_file(current, target))) {
        return active_project_id(window) == project->project_id;
    }
    // A path that no longer leads to a regular file ends here, before the window is asked to open
    // it.
    if (!QFileInfo(target).isFile()) return false;
    window.open_file(target);
    // The session is fetched again because opening may have changed the active one, or may have
    // been refused. The pointer taken above says nothing about the outcome.
    const std::optional<QString>& now = window.active_session()->path();
    return now && same_file(*now, target);
}

void author_hub_new_book(shell::MainWindow& window) {
    window.new_book();
    window.show_write_workspace();
}

void author_hub_locate_manuscript(shell::MainWindow& window, const ProjectPtr&) {
    window.show_write_workspace();
    window.open_file();
    refresh_hub(window);
}

void author_hub_publish_project(shell::MainWindow& window, const ProjectPtr& project) {
    if (!opened_as_card(window, project)) return;
    // Opening the card switched the window to the writing workspace, so Author has to be shown
    // again before Publish starts.
    show_author_workspace(window);
    start_publish(window);
    refresh_hub(window);
}

namespace {

// An action the account is not ready for opens the account dialog, which says what is missing,
// rather than doing nothing; true once the account is ready.
bool account_ready_or_explained(shell::MainWindow& window) {
    // Runs first so that the check below sees the state after the dialog. An account made ready
    // there lets the action continue without a second click.
    ask_for_missing_step(window);
    return author_access_ready(window);
}

}  // namespace

void author_hub_open_formatter(shell::MainWindow& window, const ProjectPtr& project) {
    if (!account_ready_or_explained(window)) return;
    // A null project is valid here and means the manuscript already open. Only a given card has to
    // open as its own project first.
    if (project && !opened_as_card(window, project)) return;
    show_author_workspace(window);
    format_workspace::open_formatter(window);
}

void author_hub_manage_publication(shell::MainWindow& window, const ProjectPtr& project) {
    // The manuscript is not opened for this action. The listing page is built from the card's own
    // ids and title, so it also works for a book whose file is elsewhere.
    if (!project || !account_ready_or_explained(window)) return;
    const auto& open_listing = window.registry().get<publish::PublishHooks>().open_listing;
    auto* hub = qobject_cast<AuthorHub*>(window.author_hub());
    // Without the listing hook or a hub to hold the page there is nothing to show, so the action
    // ends quietly.
    if (!open_listing || !hub) return;
    const publish::ListingBook book{project->project_id, project->title, project->remote_id,
                                    json_text(to_sorted(project->extra), "authorId")};
    hub->show_transient(TransientSlot::LISTING, open_listing(window, book));
}

void author_hub_view_as_reader(shell::MainWindow& window, const ProjectPtr&) {
    tell(window, QMessageBox::Information, QStringLiteral("View as Reader"),
         QStringLiteral("Open Evrelle Read, sign in with the same account, and refresh My Test Publications to download "
                        "and read this edition."));
}

void author_hub_unpublish(shell::MainWindow& window, const ProjectPtr& project, const ClientFactory& client_factory) {
    WindowBridge* held = bridge(window);
    // Only a card with a remote id has a publication to withdraw. Cards without one are turned
    // away before the question is asked.
    if (!held || !project || project->remote_id.isEmpty()) return;
    const QString title = QStringLiteral("Unpublish Book");
    if (!ask(window, title,
             QStringLiteral("Unpublish “%1” from Evrelle Read? Its edition and listing will be retained.").arg(project->title))) {
        return;
    }
    const QString author_id = json_text(to_sorted(project->extra), "authorId");
    // The job runs away from the interface thread and its result is a sentence: empty for success,
    // otherwise the failure to show. It is polled by a timer, so the window stays usable
    // meanwhile.
    const QFuture<QString> job = unpublish_async(author_id, project->remote_id, client_factory);
    // The bridge owns the timer and is also the context of its connection. When the bridge goes,
    // polling ends with it and the callback cannot run against a window that is being torn down.
    auto* timer = new QTimer(held);
    // With a tick every 100 ms, a job that takes 250 ms is noticed on the third tick, at about 300
    // ms.
    timer->setInterval(100);
    // The future and title are captured by value because this function returns long before the job
    // ends. The copied future shares the same result.
    QObject::connect(timer, &QTimer::timeout, held, shell::guarded(title, [&window, timer, job, title] {
                         if (!job.isFinished()) return;
                         // Stop before showing any message: a message box that runs its own event
                         // loop would otherwise let the timer fire again and report the same
                         // failure repeatedly. deleteLater() is needed because this code runs
                         // inside the timer's own signal.
                         timer->stop();
                         timer->deleteLater();
                         const QString failure = job.result();
                         if (failure.isEmpty()) {
                             refresh_hub(window);
                         } else {
                             tell(window, QMessageBox::Warning, title, failure);
                         }
                     }));
    timer->start();
}

void author_hub_delete_draft(shell::MainWindow& window, const ProjectPtr& project) {
    // A draft is a card with no remote id whose `publishing_setup` is exactly true. Anything
    // already in the cloud is refused here and goes through author_hub_unpublish() instead.
    if (!project || !project->remote_id.isEmpty() || !exactly_true(to_sorted(project->extra), "publishing_setup")) return;
    if (!ask(window, QStringLiteral("Delete Publication Draft"),
             QStringLiteral("Delete publishing progress for “%1”? Your manuscript will be kept.").arg(project->title))) {
        return;
    }
    try {
        // Finding the folder may throw too, so it sits inside the try with the two removals. The
        // JSON goes first; if that fails, the cover is left alone, the author sees the reason and
        // neither the reset nor the refresh below runs.
        const QString folder = publish_drafts_folder(window);
        remove_file(publish::draft_file_path(folder, project->project_id));
        remove_file(publish::draft_cover_path(folder, project->project_id));
    } catch (const std::exception& error) {
        tell(window, QMessageBox::Warning, QStringLiteral("Delete Draft"), error_text(error));
        return;
    }
    // The reset hook works on the window, not on a given project, so it runs only when the deleted
    // draft belongs to the active manuscript. Deleting another book's draft leaves the open one's
    // publication state as it was.
    if (active_project_id(window) == project->project_id) {
        if (const auto& reset = window.registry().get<publish::PublishHooks>()._reset_publication_state) reset(window);
    }
    refresh_hub(window);
}

// The silent form of the check, suited to deciding whether something is available.
// author_hub_beta_access_explained() is the one that may open a message.
bool author_hub_beta_access_ready(const shell::MainWindow& window) {
    return author_access_ready(window) && reader_operations(window) != nullptr;
}

bool author_hub_beta_access_explained(shell::MainWindow& window) {
    // No message for this case: the actions here call account_ready_or_explained() first, and that
    // has already opened the account dialog.
    if (!author_access_ready(window)) return false;
    if (reader_operations(window)) return true;
    // Without the journal nothing of a beta read can be kept; a button that does nothing would
    // leave the author guessing.
    tell(window, QMessageBox::Information, QStringLiteral("Beta Reading"),
         QStringLiteral("Beta reads are unavailable because the local reader journal could not be opened. Restart "
                        "Evrelle to try again; your manuscripts are not affected."));
    return false;
}

void author_hub_create_beta(shell::MainWindow& window) {
    // The account comes first and the journal second, so the author hears about one obstacle at a
    // time.
    if (!account_ready_or_explained(window) || !author_hub_beta_access_explained(window)) return;
    shell::DocumentSession* session = window.active_session();
    // Text made only of spaces and line breaks counts as empty, because it is trimmed before the
    // test.
    if (!session || session->read_only() || session->editor()->core().document()->toPlainText().trimmed().isEmpty()) {
        tell(window, QMessageBox::Information, QStringLiteral("New Beta Project"),
             QStringLiteral("Open or write the manuscript you want to share before creating its beta project."));
        return;
    }
    // The beta is looked up by the manuscript's project id, so the manuscript has to pass the
    // saved check before that id is read.
    if (!shell::require_saved_manuscript(window, QStringLiteral("Beta Reading"))) return;
    const QString id = active_project_id(window);
    const shell::ReaderHubOperations* operations = reader_operations(window);
    // A missing operation and a project without a beta both give nullopt, and both lead to the
    // setup page at the end.
    const std::optional<Json> beta = operations && operations->beta_project ? operations->beta_project(id) : std::nullopt;
    const BetaHubHooks& hooks = beta_hooks(window);
    if (beta) {
        // Ownership is checked only when a beta record exists, since that record may have been
        // made under another account on this computer. A manuscript without one goes straight to
        // setup.
        if (!catalog::owns(window.location(), id, QString::fromLatin1(catalog::BETA_MANUSCRIPTS))) {
            tell(window, QMessageBox::Information, QStringLiteral("Beta Reading"),
                 QStringLiteral("Open a manuscript belonging to this author account."));
            return;
        }
        // Only a beta past its draft state and not deleted has a dashboard. For example, a state
        // of "draft" goes on to setup, and so does any other state with `deleted` true.
        if (json_text(*beta, "state") != QLatin1String("draft") && !exactly_true(*beta, "deleted")) {
            if (hooks.show_beta_of) hooks.show_beta_of(window, id);
            return;
        }
    }
    if (hooks.show_beta_setup) hooks.show_beta_setup(window, id, false);
}

void author_hub_start_beta(shell::MainWindow& window, const ProjectPtr& project) {
    // The checks run from left to right, and opening the manuscript comes last. A missing account
    // or journal therefore leaves the author's current manuscript in place.
    if (!project || !account_ready_or_explained(window) || !author_hub_beta_access_explained(window) ||
        !opened_as_card(window, project))
        return;
    if (const shell::ReaderHubOperations* operations = reader_operations(window); operations && operations->push) {
        operations->push();
    }
    refresh_hub(window);
}

void author_hub_manage_beta(shell::MainWindow& window, const ProjectPtr& project) {
    if (!project || !account_ready_or_explained(window) || !author_hub_beta_access_ready(window)) return;
    const BetaHubHooks& hooks = beta_hooks(window);
    // The choice uses `beta_state` from the card's extra data, not a fresh look into the journal.
    // "draft" opens setup in its not-yet-running mode; any other value, or none, opens the
    // dashboard.
    if (json_text(to_sorted(project->extra), "beta_state") == QLatin1String("draft")) {
        if (hooks.show_beta_setup) hooks.show_beta_setup(window, project->project_id, false);
    } else if (hooks.show_beta) {
        hooks.show_beta(window, project);
    }
}

bool author_hub_review_beta(shell::MainWindow& window, const ProjectPtr& book, const ProjectPtr& beta, int scroll) {
    if (!book || !beta || !author_hub_open_in_write(window, book)) return false;
    // Opening was judged against the book, but the review belongs to the beta. The open manuscript
    // must carry the beta's project id, or its comments would be shown beside the wrong text.
    if (active_project_id(window) != beta->project_id) return false;
    // Stored on the session only after both checks, because return_to_beta_review() takes its
    // presence as the sign that a review is under way.
    window.active_session()->beta_review() = review_state(*beta, scroll);
    shell::NotesPanel& notes = window.notes();
    // The notes panel is set to reader feedback and made visible before the refresh, so the
    // refresh fills it with the right notes.
    notes.select_filter(QStringLiteral("reader"));
    if (notes.notes_dock) notes.notes_dock->show();
    window.refresh_notes();
    return true;
}

void return_to_beta_review(shell::MainWindow& window) {
    shell::DocumentSession* session = window.active_session();
    if (!session || !session->beta_review()) return;
    // This must be a copy: the reset below destroys the stored state, while the record and scroll
    // position are still needed afterwards.
    const Json state = *session->beta_review();
    session->autosave();
    // Ends the review, so a second call returns at the check above instead of opening the
    // dashboard again.
    session->beta_review().reset();
    show_author_workspace(window);
    const BetaHubHooks& hooks = beta_hooks(window);
    if (hooks.show_beta) hooks.show_beta(window, review_record(state));
    const Json& stored_scroll = json_member(state, "scroll", null_json());
    // A missing or non-integer position means the top of the page.
    const int scroll = stored_scroll.is_number_integer() ? stored_scroll.get<int>() : 0;
    if (hooks.scroll_beta_page) {
        // The page lays itself out first; its scroll range exists only then.
        QTimer::singleShot(0, bridge(window), shell::guarded(QStringLiteral("Beta Reading"), [&window, scroll] {
                               // The hook is looked up again when the call runs, so nothing is
                               // held from this function's locals. The bridge is the timer's
                               // context, so the call is dropped if the bridge goes first.
                               if (const auto& place = beta_hooks(window).scroll_beta_page) place(window, scroll);
                           }));
    }
    window.refresh_notes();
}

namespace {

// The rows of the signed-in account's notification cache, when the cache is that account's; none
// otherwise. Reads the stored login and the journal, never the network.
std::optional<Json> owner_account_rows(const shell::ReaderHubOperations& operations, const QString& owner) {
    // nullopt means the cache cannot speak for this account: nobody is signed in, there is no
    // cache, or it belongs to another owner. A cache that is the owner's but has no usable rows
    // gives an empty array instead.
    if (owner.isEmpty() || !operations.account_notifications) return std::nullopt;
    const std::optional<Json> cache = operations.account_notifications();
    if (!cache || json_text(*cache, "owner") != owner) return std::nullopt;
    const Json& rows = json_member(*cache, "rows", null_json());
    return rows.is_array() ? rows : Json::array();
}

// Decides where a notification id belongs. An id found in the account's rows is an account
// notification; any other is treated as a reader comment in the journal. Reading and opening both
// rely on this split.
bool holds_row(const std::optional<Json>& rows, const QString& id) {
    if (!rows || id.isEmpty()) return false;
    return std::any_of(rows->begin(), rows->end(), [&id](const Json& row) { return json_text(row, "id") == id; });
}

}  // namespace

// Joins two sources into one list of the same shape: first the account's cached notifications,
// then local reader comments that no account notification covers. Without a journal, its comment
// list or a signed-in owner, the list is empty.
Json author_notifications(shell::MainWindow& window) {
    Json summaries = Json::array();
    const shell::ReaderHubOperations* operations = reader_operations(window);
    if (!operations || !operations->reader_comments) return summaries;
    const QString owner = catalog::current_owner();
    if (owner.isEmpty()) return summaries;
    std::map<QString, QString> known;  // project id → title, of the projects the hub shows
    if (const WindowBridge* held = bridge(window))
        for (const ProjectPtr& project : held->hub->projects()) known.emplace(project->project_id, project->title);

    std::set<QString> grouped;  // betas whose comments arrive as account notifications
    if (const std::optional<Json> rows = owner_account_rows(*operations, owner)) {
        for (const Json& row : *rows) {
            summaries.push_back(Json{{"id", to_std(json_text(row, "id"))},
                                     {"title", to_std(json_text(row, "title"))},
                                     {"detail", to_std(json_text(row, "body"))},
                                     {"unread", exactly_true(row, "unread")},
                                     {"timestamp", to_std(json_text(row, "created_at"))}});
            if (json_text(row, "type") == QLatin1String("beta_comment_received"))
                grouped.insert(json_text(json_member(row, "action_payload", null_json()), "project_id"));
        }
    }
    for (const Json& comment : operations->reader_comments()) {
        const QString document = json_text(comment, "document_id");
        const auto project = known.find(document);
        // A comment's document id is matched against the project ids. Comments on projects the hub
        // does not show are skipped, and so are those already covered by an account row.
        if (project == known.end() || grouped.count(document)) continue;
        summaries.push_back(Json{{"id", to_std(json_text(comment, "comment_id"))},
                                 {"title", "New reader feedback"},
                                 {"detail", to_std(project->second)},
                                 {"unread", exactly_true(comment, "unread")},
                                 {"timestamp", to_std(json_text(comment, "created_at"))}});
    }
    return summaries;
}

void author_mark_notification_read(shell::MainWindow& window, const QString& id) {
    const shell::ReaderHubOperations* operations = reader_operations(window);
    if (!operations) return;  // no reader journal
    // The rows are read again at this moment, so the id is sorted by the current account and not
    // by the one signed in when the list was drawn.
    if (holds_row(owner_account_rows(*operations, catalog::current_owner()), id)) {
        if (operations->mark_account_notification_read) operations->mark_account_notification_read(id);
    } else if (operations->mark_comment_read) {
        operations->mark_comment_read(id);
    }
}

void author_sync_notifications(shell::MainWindow& window) {
    const shell::ReaderHubOperations* operations = reader_operations(window);
    if (operations && operations->request_sync) operations->request_sync();
}

void author_open_notification(shell::MainWindow& window, const Json& notification) {
    const shell::ReaderHubOperations* operations = reader_operations(window);
    if (!operations) return;
    const QString id = json_text(notification, "id");
    // Uses the same test as author_mark_notification_read(), so a notification is opened in the
    // same place where it is marked as read.
    if (holds_row(owner_account_rows(*operations, catalog::current_owner()), id)) {
        if (operations->show_account_notifications) operations->show_account_notifications(id);
    } else if (operations->show_notifications) {
        operations->show_notifications(id);
    }
}

void author_sign_out(shell::MainWindow& window, const ClientFactory& client_factory) {
    WindowBridge* held = bridge(window);
    if (!held) return;
    try {
        // An empty factory means the program's normal account client. Creating it may throw as
        // well, so it stays inside the try.
        accounts::EvrelleAccountClient client = client_factory ? client_factory() : accounts::account_client();
        client.sign_out();
    } catch (const std::exception&) {
        // No usable account configuration holds no login to forget; the window forgets the account.
    }
    const HubPage& settings = held->hub->page(AuthorHub::PAGE_SETTINGS);
    // An empty object stands for no account. The settings page gets it first, then the window's
    // access state, and the hub is redrawn last so that it shows the result of both.
    if (settings.set_account) settings.set_account(Json::object());
    refresh_author_access(window, Json::object());
    held->hub->refresh();
}

}  // namespace evrelle::author_hub
