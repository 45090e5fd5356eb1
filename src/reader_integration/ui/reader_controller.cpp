/*
 * Ties the reader service to the main window. A timer, and most author actions, lead to refresh(),
 * which polls delivery, runs pending beta removals on the worker and then brings the bell, the
 * inbox, the notes and the dashboard up to date. Comments are read again when the journal's
 * feedback token moves, ownership on each pass, and signatures keep unchanged views from being
 * repainted. Screens are optional hooks from the window's registry, tested before use. close()
 * must come before the members go, because the timer and the worker's jobs use this object and its
 * store.
 */
#include "reader_integration/ui/reader_controller.h"

#include "author_hub/catalog.h"
#include "common/error.h"
#include "common/paths.h"
#include "common/registry.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "reader_integration/cloud/notifications.h"
#include "reader_integration/document/comment_anchor.h"
#include "reader_integration/ui/bell.h"
#include "reader_integration/ui/feedback_support.h"
#include "reader_integration/ui/reader_plugins.h"
#include "reader_integration/ui/reader_screens.h"
#include "shell/author_hub_hooks.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/notes_panel.h"

#include <QAction>
#include <QDockWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <set>

namespace evrelle::reader {

namespace {

// A text member of a stored comment; empty when missing or not text.
QString comment_text(const OrderedJson& comment, const char* key) { return to_qstring(stored_text(comment, key)); }

// The rows of the notes panel as the window reads them.
Json note_rows_of(const ReaderService& service, const QString& project_id) {
    // Converting to the sorted form makes rows comparable by content, which reload_rows relies on
    // to tell a real change from a mere second read.
    Json rows = Json::array();
    for (const OrderedJson& row : service.note_rows(project_id)) rows.push_back(to_sorted(row));
    return rows;
}

// An id set as a JSON array, so that it can be part of a signature and be compared with ==.
Json sorted_ids(const IdSet& ids) {
    Json out = Json::array();
    for (const QString& id : ids) out.push_back(to_std(id));
    return out;
}

// The stored snapshot and the manuscript text it was cut from, straight from the journal.
std::optional<std::pair<OrderedJson, QString>> snapshot_source(const ReaderStore& store, const QString& snapshot_id) {
    // Gives no value for an unknown snapshot and also for a payload that does not parse or is not
    // an object; anchor() treats them alike, as a passage that cannot be placed.
    return store.read([&](SQLite::Database& database) -> std::optional<std::pair<OrderedJson, QString>> {
        SQLite::Statement query(database, "SELECT payload, source FROM snapshots WHERE id = ?");
        sqlite::bind_text(query, 1, snapshot_id);
        if (!query.executeStep()) return std::nullopt;
        std::optional<OrderedJson> payload = parse_ordered_json(query.getColumn(0).getString());
        if (!payload || !payload->is_object()) return std::nullopt;
        return std::pair{std::move(*payload), sqlite::text(query.getColumn(1))};
    });
}

}  // namespace

// service_ is built on *store_ and delivery_ on service_, so the class has to declare these
// members in that order: C++ initializes by declaration, not by this list.
ReaderController::ReaderController(shell::MainWindow& window, std::unique_ptr<ReaderStore> store,
                                   ReaderControllerOptions options)
    : window_(window), options_(std::move(options)), store_(std::move(store)), service_(*store_),
      delivery_(service_, options_.pass), worker_(QStringLiteral("reader-snapshot")) {
    // The window owns the timer, so it can outlive this controller; the lambda holds `this`, which
    // is why close() has to stop it.
    timer_ = new QTimer(&window_);
    timer_->setInterval(READER_POLL_MS);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { refresh(); });
    timer_->start();

    const ReaderScreens& offered = screens();
    // An operation whose screen is not offered is left unset here, so the offer is decided once,
    // at construction.
    if (offered.push) operations_.push = [this] { push(); };
    if (offered.show_notifications)
        operations_.show_notifications = [this](const QString& selected) { show_notifications(selected); };
    if (offered.ask_reader) operations_.add_reader = [this] { add_reader(); };
    // No value means the project has no beta record. A deleted beta still has its state, with the
    // deletion reported beside it.
    operations_.beta_project = [this](const QString& project_id) -> std::optional<Json> {
        const std::optional<BetaProject> beta = store_->beta_project(project_id);
        if (!beta) return std::nullopt;
        return Json{{"state", to_std(beta->state)},
                    {"deleted", store_->deleted_beta_projects().count(project_id) > 0}};
    };
    operations_.reader_comments = [this] {
        Json comments = Json::array();
        for (const Notification& comment : store_->notifications())
            comments.push_back(Json{{"comment_id", to_std(comment_text(comment.annotation, "comment_id"))},
                                    {"document_id", to_std(comment_text(comment.annotation, "document_id"))},
                                    {"created_at", to_std(comment_text(comment.annotation, "created_at"))},
                                    {"unread", comment.unread}});
        return comments;
    };
    // No value means there is no account cache; an account without notifications gives its owner
    // and an empty list instead.
    operations_.account_notifications = [this]() -> std::optional<Json> {
        const std::optional<NotificationCache> cache = account_cache();
        if (!cache) return std::nullopt;
        Json rows = Json::array();
        for (const std::shared_ptr<const Json>& record : cache->rows()) {
            Json row = Json::object();
            // Copies the listed members that the record has. A missing one is left out of the row
            // rather than added as null.
            for (const char* key : {"id", "title", "body", "created_at", "type", "action_payload"})
                if (const auto found = record->find(key); found != record->end()) row[key] = *found;
            row["unread"] = NotificationCache::unread(*record);
            rows.push_back(std::move(row));
        }
        return Json{{"owner", to_std(cache->owner())}, {"rows", std::move(rows)}};
    };
    operations_.mark_account_notification_read = [this](const QString& id) {
        if (const std::optional<NotificationCache> cache = account_cache()) cache->state({id});
    };
    operations_.mark_comment_read = [this](const QString& comment_id) { store_->mark_read(comment_id); };
    if (offered.show_account_notifications)
        operations_.show_account_notifications = [this](const QString& identity) { show_account_notifications(identity); };
    operations_.request_sync = [this] { delivery_.start(); };
    // Forgets what was shown for the account. Emptying cached_rows_ also defeats the shortcut in
    // refresh_notes_signature, so the next pass reads the rows again even if the feedback token
    // has not moved. The bell stays at zero until that pass counts anew.
    operations_.reset_account_views = [this] {
        cached_rows_.clear();
        ++revision_;
        if (bell_) bell_->set_count(0);
        if (const auto& reset = screens().reset_account_views) reset(*this);
    };
}

ReaderController::~ReaderController() {
    // Timer, worker and delivery are stopped before any member is destroyed, since a job on the
    // worker may still be using *store_.
    close();
    // The bell calls this controller; it goes with it.
    delete bell_action_;
    delete bell_;
}

const ReaderScreens& ReaderController::screens() const { return window_.registry().get<ReaderScreens>(); }

// May be called more than once, and the destructor calls it again. The flag is set first, so a
// refresh() that arrives during shutdown returns at once instead of submitting new work.
void ReaderController::close() {
    if (closed_) return;
    closed_ = true;
    timer_->stop();
    worker_.shutdown();
    delivery_.stop();
}

// Empty when no session is active.
QString ReaderController::active_project_id() const {
    return window_.active_session() ? json_text(window_.project().manifest, "projectId") : QString();
}

void ReaderController::status(const QString& text, int milliseconds) const {
    if (QStatusBar* bar = window_.statusBar()) bar->showMessage(text, milliseconds);
}

// ---- rows and anchors ----

Json ReaderController::rows() {
    // Answers from the cache and reads on the first request for a project. The result is a copy,
    // so callers may keep it across a refresh.
    const QString project_id = active_project_id();
    if (const auto found = cached_rows_.find(project_id); found != cached_rows_.end()) return found->second;
    try {
        // The right side is evaluated before the entry is created, so a failed read leaves nothing
        // in the cache and the next call tries again.
        return cached_rows_[project_id] = note_rows_of(service_, project_id);
    } catch (const std::exception&) {
        return Json::array();
    }
}

// Reads the rows whether or not they are cached, and raises revision_ when they differ. The first
// read of a project counts as a change even with no rows, because a new entry is null and null
// differs from an empty array. The returned reference is to the cache entry and ends when
// cached_rows_ is cleared.
const Json& ReaderController::reload_rows(const QString& project_id) {
    Json rows = note_rows_of(service_, project_id);
    Json& cached = cached_rows_[project_id];
    if (cached != rows) {
        cached = std::move(rows);
        ++revision_;
    }
    return cached;
}

// Finds the passage of a comment in the active editor. Results are kept per page layout and,
// within it, per row id, misses included, so an expensive resolve() runs once for each pair.
std::optional<QTextCursor> ReaderController::anchor(const Json& row) {
    editor::PagedEditor* editor = window_.editor();
    if (!editor) return std::nullopt;
    editor::EditingCore& core = editor->core();
    const quint64 key = core.page_layout().serial();
    auto cache = anchors_.find(key);
    if (cache == anchors_.end()) {
        // A layout seen for the first time is the moment to drop the others' leftovers. With
        // cursors kept for layouts 7 and 8 and open sessions holding 8 and 9, the entry for 7 is
        // erased and one for the new layout is added.
        std::set<quint64> held;
        for (const shell::DocumentSession* session : window_.sessions())
            if (!session->closed() && session->editor()) held.insert(session->editor()->core().page_layout().serial());
        std::erase_if(anchors_, [&held](const auto& entry) { return !held.count(entry.first); });
        cache = anchors_.emplace(key, AnchorCache{editor, {}}).first;
    }
    const QString id = json_text(row, "id");
    auto found = cache->second.cursors.find(id);
    if (found == cache->second.cursors.end()) {
        std::optional<QTextCursor> cursor;
        try {
            const Json& comment = json_member(row, "annotation", null_json());
            // Without a usable snapshot the cursor stays empty, and that miss is cached too.
            if (const auto snapshot = snapshot_source(*store_, json_text(comment, "snapshot_id"))) {
                QTextDocument& document = *core.document();
                cursor = resolve(document, to_ordered(comment), snapshot->first, snapshot->second,
                                 &live_text_.text(document));
            }
        } catch (const std::exception&) {
            // A passage that cannot be resolved is not looked for again with this layout.
            cursor.reset();
        }
        found = cache->second.cursors.emplace(id, std::move(cursor)).first;
    }
    // Tested on every call, not just when resolved: a QTextCursor follows later edits, and
    // deleting the passage collapses its selection. Such a comment then counts as having no place
    // in the text.
    if (found->second && found->second->hasSelection()) return found->second;
    return std::nullopt;
}

// Moves the editor to the comment's passage and tells whether there was one. The comment is marked
// read when the passage is found; otherwise that is left to the caller, as open_comment does.
bool ReaderController::navigate(const Json& row) {
    const std::optional<QTextCursor> cursor = anchor(row);
    if (cursor) {
        // anchor() gives no cursor without an editor, so the pointer can be followed here.
        editor::PagedEditor& editor = *window_.editor();
        editor.core().set_cursor(*cursor);
        editor.core().cursor_updated();
        editor.setFocus();
        store_->mark_read(json_text(row, "id"));
    }
    // Runs in both cases and after the mark, so the unread count already reflects it.
    refresh();
    return cursor.has_value();
}

void ReaderController::comment_window(const Json& row) {
    if (const auto& show = screens().comment_window) show(*this, row);
}

// ---- author actions ----

namespace {

// The id of the author reply the window has just stored for `comment_id` with `payload` as its
// text, newest first.
std::optional<QString> local_reply_id(const Json& settings, const QString& comment_id, const Json& payload) {
    // Walks settings, review, comment entry and replies; a level that is missing or of the wrong
    // type ends the search without a result.
    const Json& review = json_member(settings, "readerCommentReview", null_json());
    if (!review.is_object()) return std::nullopt;
    const Json& entry = json_member(review, to_std(comment_id), null_json());
    if (!entry.is_object()) return std::nullopt;
    const Json& replies = json_member(entry, "replies", null_json());
    if (!replies.is_array()) return std::nullopt;
    // Both texts are trimmed before they are compared, so a payload of " Thanks " matches a stored
    // "Thanks".
    const QString expected = (payload.is_string() ? json_text(payload) : QString()).trimmed();
    // The replies are walked from the end, so of two equal "Thanks" replies the one appended last
    // is taken.
    for (auto reply = replies.rbegin(); reply != replies.rend(); ++reply) {
        if (!reply->is_object()) continue;
        const QString role = json_text(*reply, "role");
        // Any of the three roles marks the author's side; a reader's reply with the same words is
        // passed over.
        if (role != u"author" && role != u"writer" && role != u"you") continue;
        if (json_text(*reply, "text").trimmed() != expected) continue;
        const QString id = json_text(*reply, "id");
        // A match without an id cannot be referred to, so the search goes on to older replies.
        if (!id.isEmpty()) return id;
    }
    return std::nullopt;
}

}  // namespace

// Prepares an author's action on a comment, starts sending it and returns its id. A reply has to
// be in the project settings before this is called, because its local id is looked up there; if
// none matches, the error is thrown before anything is prepared or sent.
QString ReaderController::comment_action(const QString& comment_id, const QString& action, const Json& payload) {
    std::optional<QString> reply_id;
    if (action == u"reply") {
        reply_id = local_reply_id(window_.project().settings, comment_id, payload);
        if (!reply_id)
            throw Error("Evrelle could not identify the local reply that was just created. "
                        "The manuscript reply was retained.");
    }
    // Preparation comes first because sending takes just the id of the prepared action.
    const CommentAction prepared = service_.prepare_comment_action(comment_id, action, to_ordered(payload), reply_id);
    delivery_.send_comment_action(prepared.action_id());
    refresh();
    return prepared.action_id();
}

// ---- the refresh pass ----

QString ReaderController::signed_in_owner() const {
    // A callback given in the options takes precedence over the catalog's owner.
    return options_.current_owner ? options_.current_owner() : author_hub::catalog::current_owner();
}

bool ReaderController::owned_by(const QString& owner, const QString& document) const {
    return author_hub::catalog::owns_for(owner, window_.location(), document,
                                         QLatin1String(author_hub::catalog::BETA_MANUSCRIPTS));
}

// Reads the comments from the store at each call and keeps those whose document the signed-in
// owner has; refresh() uses owned_in_pass instead, which reuses earlier reads.
std::vector<Notification> ReaderController::owned_comments() const {
    const QString owner = signed_in_owner();
    if (owner.isEmpty()) return {};
    std::vector<Notification> owned;
    std::map<QString, bool> owns;  // read once per document
    for (Notification& notification : store_->notifications()) {
        const QString document = comment_text(notification.annotation, "document_id");
        auto known = owns.find(document);
        if (known == owns.end()) known = owns.emplace(document, owned_by(owner, document)).first;
        if (known->second) owned.push_back(std::move(notification));
    }
    return owned;
}

// Works in two layers. The comments are kept while the feedback token stands, but ownership is
// looked up on each call, and the filtered list is rebuilt when the owner or an answer has
// changed. The result is never null; without a signed-in owner it is an empty list.
std::shared_ptr<const std::vector<Notification>> ReaderController::owned_in_pass(const std::optional<qint64>& token) {
    FeedbackRead& read = feedback_;
    // A missing token proves nothing about the journal, so it forces a read.
    if (!read.loaded || !token || read.token != token) {
        // Cleared before reading and set again at the end: if the store throws in between, the
        // next pass starts over instead of using a half-filled record.
        read.loaded = false;
        read.owned.reset();
        read.comments = store_->notifications();
        read.documents.clear();
        read.documents.reserve(read.comments.size());
        // Document ids are taken out once, in step with the comments; the filter below relies on
        // equal indexes.
        for (const Notification& notification : read.comments)
            read.documents.push_back(comment_text(notification.annotation, "document_id"));
        read.token = token;
        read.loaded = true;
    }
    const QString owner = signed_in_owner();
    if (owner.isEmpty()) {
        // The comments themselves are kept, so signing in again under an unchanged token needs no
        // new read of them.
        read.owned.reset();
        return std::make_shared<const std::vector<Notification>>();
    }
    // The catalog is not in the journal, so ownership is read again on every pass.
    std::map<QString, bool> owns;
    // One lookup per document, not per comment: forty comments on three manuscripts ask the
    // catalog three times.
    for (const QString& document : read.documents)
        if (!owns.count(document)) owns.emplace(document, owned_by(owner, document));
    if (!read.owned || read.owner != owner || read.owns != owns) {
        auto owned = std::make_shared<std::vector<Notification>>();
        for (size_t index = 0; index < read.comments.size(); ++index)
            if (owns[read.documents[index]]) owned->push_back(read.comments[index]);
        // A new list replaces the old one instead of being edited in place, so a caller still
        // holding the earlier pointer keeps a stable list.
        read.owned = std::move(owned);
        read.owner = owner;
        // The map is moved from, so this has to follow the filter loop that reads it.
        read.owns = std::move(owns);
    }
    return read.owned;
}

std::optional<NotificationCache> ReaderController::account_cache() const {
    return options_.current_cache ? options_.current_cache(*store_) : current_cache(*store_);
}

void ReaderController::refresh_bell(const std::vector<Notification>& owned) {
    if (bell_action_) bell_action_->setVisible(true);
    // The bell opens the feedback inbox, so it counts the inbox's unread comments; the account's
    // notifications have the hub's bell and their own window.
    const auto count = std::count_if(owned.begin(), owned.end(), [](const Notification& comment) { return comment.unread; });
    // Needs bell_ to exist; refresh() tests that before calling.
    bell_->set_count(int(count));
}

void ReaderController::refresh_notes_signature(const QString& project_id, const std::optional<qint64>& token) {
    // Rows and addressed comments come only from the journal's feedback: while its token stands,
    // the signature made from them stands too.
    if (token && notes_token_ == token && notes_project_ == project_id && cached_rows_.count(project_id)) return;
    // Forgotten until the reads below succeed. If one throws, no token is on record and the next
    // pass tries again.
    notes_token_.reset();
    const Json& rows = reload_rows(project_id);
    Json replies = Json::array();
    // Takes the row's id and its latest reader reply, so a new reply on a known comment changes
    // the signature although the set of comments is the same.
    for (const Json& row : rows) replies.push_back(Json::array({row.value("id", Json()), row.value("latestReaderReply", Json())}));
    Json signature = Json::array({to_std(project_id), std::move(replies), sorted_ids(store_->addressed_comments(project_id))});
    notes_token_ = token;
    notes_project_ = project_id;
    if (last_ids_ == signature) return;
    // Stored before the repaint, so a pass set off from within refresh_notes() finds the signature
    // already current.
    last_ids_ = std::move(signature);
    window_.refresh_notes();
    // Reached after a change alone, so a dock the author has hidden stays hidden while the
    // feedback is unchanged.
    if (!rows.empty())
        if (QDockWidget* dock = window_.notes().notes_dock) dock->show();
}

// Renders the visible dashboard when its comments, their replies or the addressed set differ from
// what it last showed.
void ReaderController::refresh_dashboard(const std::vector<Notification>& owned) {
    const auto& visible = window_.registry().get<BetaHooks>().visible_dashboard;
    FeedbackDashboard* dashboard = visible ? visible(window_) : nullptr;
    if (!dashboard) return;
    Json comments = Json::array();
    for (const Notification& comment : owned) {
        const auto replies = comment.annotation.find("replies");
        comments.push_back(Json::array({to_std(comment_text(comment.annotation, "comment_id")),
                                        replies == comment.annotation.end() ? Json() : to_sorted(*replies)}));
    }
    Json signature = Json::array({std::move(comments), sorted_ids(store_->addressed_comments(dashboard->project_id()))});
    // The signature lives in the dashboard, not here, so one dashboard's state is not mistaken for
    // another's.
    std::optional<Json>& kept = dashboard->feedback_signature();
    if (kept == signature) return;
    kept = std::move(signature);
    dashboard->render();
}

// One pass over everything that can have changed, called by the timer and after actions. Failures
// of delivery and of the removal job are reported and the pass goes on; any other exception ends
// this pass with a status message, and the timer brings the next one.
void ReaderController::refresh() {
    if (closed_) return;
    try {
        try {
            // Has its own catch, so trouble with syncing still lets the feedback already stored be
            // shown.
            delivery_.poll(worker_);
        } catch (const std::exception& failure) {
            status(QStringLiteral("Reader sync needs retry: ") + error_text(failure), READER_STATUS_MS);
        }
        // Compares a counter instead of an event: if several passes ended since the last look, the
        // hub is told once.
        if (delivery_.passes_ended() != passes_seen_) {
            passes_seen_ = delivery_.passes_ended();
            if (const auto& changed = window_.registry().get<shell::AuthorHubHooks>().notifications_changed) changed(window_);
        }
        if (removal_job_ && removal_job_->isFinished()) {
            // The job is taken out before its result is read. A result that throws is thus
            // reported once, and the slot is free for another job.
            const QFuture<std::vector<QString>> finished = *removal_job_;
            removal_job_.reset();
            try {
                // An empty result means no project was removed, and the hub need not be redrawn.
                if (!future_result(finished).empty())
                    if (const auto& refresh_hub = window_.registry().get<shell::AuthorHubHooks>().refresh_hub)
                        refresh_hub(window_);
            } catch (const std::exception& failure) {
                status(QStringLiteral("Beta removal is waiting: ") + error_text(failure), READER_STATUS_MS);
            }
        }
        // One removal job at a time, started when the sync generation moves. The generation is
        // recorded at submission, so a move during a running job is not lost: if it goes from 4 to
        // 6 meanwhile, one further job is submitted after the first has ended.
        if (!removal_job_ && delivery_.sync_generation() != removal_generation_) {
            removal_generation_ = delivery_.sync_generation();
            if (const auto& finish = window_.registry().get<BetaHooks>().finish_pending_removals) {
                const ReaderStore& store = *store_;
                // The hook is copied into the job, while the store is held by reference and must
                // outlive it; close() shuts the worker down for that reason.
                removal_job_ = worker_.submit([finish, &store] { return finish(store); });
            }
        }
        // Read before the comments. If feedback arrives between the two reads, the older token is
        // kept with the newer comments, and the next pass sees a difference and reads again; the
        // other order could hide the arrival.
        const std::optional<qint64> token = store_->feedback_token();
        // Holds the list for the whole pass, since a nested refresh() from one of the hooks may
        // replace the one in feedback_.
        const std::shared_ptr<const std::vector<Notification>> kept = owned_in_pass(token);
        const std::vector<Notification>& owned = *kept;
        if (bell_) refresh_bell(owned);
        const ReaderScreens& offered = screens();
        if (offered.refresh_account_notifications) offered.refresh_account_notifications(*this);
        if (offered.refresh_inbox) offered.refresh_inbox(*this, owned);
        refresh_notes_signature(active_project_id(), token);
        refresh_dashboard(owned);
    } catch (const std::exception& failure) {
        status(QStringLiteral("Reader feedback unavailable: ") + error_text(failure), READER_STATUS_MS);
    }
}

// ---- the bell and the screens ----

void ReaderController::install_notifications(QToolBar& toolbar) {
    // A second call changes nothing, so there is one bell per controller.
    if (bell_) return;
    bell_ = new NotificationBell;
    bell_action_ = toolbar.addWidget(bell_);
    QObject::connect(bell_, &QToolButton::clicked, bell_, [this] { bell_clicked(); });
    refresh();
    try {
        // Comment actions still awaiting delivery are reason enough to start a pass, even with
        // notifications turned off.
        if (store_->notifications_enabled() || !service_.comment_action_deliveries().empty()) delivery_.start();
    } catch (const std::exception& failure) {
        status(QStringLiteral("Reader connection unavailable: ") + error_text(failure), READER_UNAVAILABLE_STATUS_MS);
    }
}

void ReaderController::bell_clicked() {
    // Opening the bell is the moment the author wants news: a pass brings it.
    delivery_.start();
    try {
        if (screens().show_notifications) {
            show_notifications();
            return;
        }
        // Without the inbox, Reader Feedback is the Beta Reading page of Author.
        const shell::AuthorHubHooks& hub = window_.registry().get<shell::AuthorHubHooks>();
        // The workspace is brought up before the page inside it is chosen; either hook may be
        // absent.
        if (hub.show_author_workspace) hub.show_author_workspace(window_);
        if (hub.show_page) hub.show_page(window_, shell::AuthorHubHooks::PAGE_BETAS);
    } catch (const std::exception& failure) {
        status(QStringLiteral("Reader feedback unavailable: ") + error_text(failure), READER_STATUS_MS);
    }
}

void ReaderController::push() {
    if (const auto& show = screens().push) show(*this);
}

void ReaderController::deliveries() {
    if (const auto& show = screens().deliveries) show(*this);
}

void ReaderController::show_notifications(const QString& selected) {
    if (const auto& show = screens().show_notifications) show(*this, selected);
}

void ReaderController::show_account_notifications(const QString& identity) {
    if (const auto& show = screens().show_account_notifications) show(*this, identity);
}

void ReaderController::add_reader() {
    const ReaderScreens& offered = screens();
    if (!offered.ask_reader) return;
    // No value means the author backed out, and nothing is stored.
    const std::optional<NewReader> reader = offered.ask_reader(*this);
    if (!reader) return;
    try {
        store_->add_reader(reader->email, reader->name);
    } catch (const std::exception& failure) {
        // The store's refusal is shown through the optional warning hook, and the reader list is
        // not reloaded.
        if (offered.warning) offered.warning(*this, QStringLiteral("Unable to add reader"), error_text(failure));
        return;
    }
    if (const auto& reload = window_.registry().get<BetaHooks>().reload_readers) reload(window_);
}

void ReaderController::account() {
    if (const auto& show = window_.registry().get<shell::AccountHooks>().show_account)
        show(window_, resource_root(), false);
}

}  // namespace evrelle::reader
