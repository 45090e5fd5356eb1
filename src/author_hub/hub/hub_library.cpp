// The hub's library load (future, interim queue, 100 ms poll), the rendering of its results, the
// administrator role and the profile sync.
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_style.h"

#include "author_hub/preferences.h"
#include "shell/command_registry.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <set>

namespace evrelle::author_hub {

namespace {

// Only a real JSON true counts. A missing key, the string "true" or the number 1 all read as
// false, and nothing throws.
bool flag(const OrderedJson& extra, const char* key) {
    const auto found = extra.find(key);
    return found != extra.end() && found->is_boolean() && found->get<bool>();
}

// The cloud keys the author removed from the dashboard while testing.
std::set<QString> removed_cloud_keys(const Json& account) {
    // A set, so a key stored twice counts once and the lookup for each record in _render_projects
    // stays cheap.
    std::set<QString> keys;
    const OrderedJson stored = preferences::load(account);
    const auto found = stored.find("debugRemovedCloudProjects");
    if (found == stored.end() || !found->is_array()) return keys;
    for (const OrderedJson& key : *found) {
        // The type is tested first because get<std::string>() throws on any other JSON type, and
        // one odd entry would then lose the whole list.
        if (key.is_string()) keys.insert(QString::fromStdString(key.get<std::string>()));
    }
    return keys;
}

}  // namespace

// The beta flag wins over the remote id. With project_id "p1" and remote_id "r9", a flagged record
// gives "beta:p1" and an unflagged one "publication:r9". A record with neither has an empty key,
// which the removal filter in _render_projects takes to mean a purely local record that it must
// keep.
QString cloud_key(const AuthorProject& record) {
    if (flag(record.extra, "cloud_beta")) return QStringLiteral("beta:") + record.project_id;
    if (!record.remote_id.isEmpty()) return QStringLiteral("publication:") + record.remote_id;
    return {};
}

// ---- reload ----

void AuthorHub::refresh() {
    // This call starts a load of its own, so a reload put off earlier is met by it.
    reload_owed_ = false;
    library_state_ = QStringLiteral("loading");
    // The role does not survive a refresh: it returns only when a render with authorize set finds
    // it confirmed in the account.
    withdraw_role();
    beta_state_ = QStringLiteral("loading");

    if (pages_[PAGE_INSIGHTS].clear_test) pages_[PAGE_INSIGHTS].clear_test();
    if (callbacks_.clear_insights_context) callbacks_.clear_insights_context();

    // A QPointer turns null when its page is deleted elsewhere, so such entries are skipped. A
    // page on show is left for Home first; otherwise the stack would pick the next current page
    // itself. deleteLater lets a page whose own button led here finish its handler before it is
    // destroyed.
    for (QPointer<QWidget>& page : transient_) {
        if (!page) continue;
        if (stack_->currentWidget() == page) {
            stack_->setCurrentIndex(PAGE_HOME);
            check_only(PAGE_HOME);
        }
        stack_->removeWidget(page);
        page->deleteLater();
        page = nullptr;
    }

    // The old load must go before a new one begins, or poll_load could still lay its older result
    // over the new records.
    cancel_load();
    if (!callbacks_.load_projects) {
        apply_list({});
        return;
    }
    try {
        ProjectsLoad loaded = callbacks_.load_projects();
        if (auto* pending = std::get_if<PendingLoad>(&loaded)) {
            // The interim records are drawn at once with the account already held. Counts are
            // filled in before the render, since beta_state_ is still "loading", and authorize is
            // false because nothing loaded yet confirms the role. From here the timer drives
            // poll_load.
            projects_ = pending->initial_projects;
            keep_beta_counts(false);
            show_notice(QString::fromUtf8(LOADING_NOTICE));
            _render_projects(account(), false);
            pending_load_ = std::move(*pending);
            load_timer_->start();
        } else {
            apply_list(std::get<Projects>(loaded));
        }
    } catch (const std::exception&) {
        // The try also covers the rendering above, so a page that throws while it is drawn ends in
        // the failed state as well.
        load_failed();
    }
}

// The quiet counterpart of refresh: it keeps the role, the transient pages and the state texts
// while it loads. True means that a load was started or its result applied; false means that
// nothing new is coming from this call, though a reload may now be owed.
bool AuthorHub::reload_library() {
    const int page = current_page();
    if (!callbacks_.load_projects) return false;
    if (pending_load_ || !isVisible() || (page != PAGE_HOME && page != PAGE_BOOKS && page != PAGE_BETAS)) {
        // A load that runs already may have started before the sync ended.
        reload_owed_ = true;
        return false;
    }
    reload_owed_ = false;
    try {
        ProjectsLoad loaded = callbacks_.load_projects();
        if (auto* pending = std::get_if<PendingLoad>(&loaded)) {
            // The shown records stay until the whole library is in: interim ones would flicker.
            pending->dashboard_updates.reset();
            pending_load_ = std::move(*pending);
            load_timer_->start();
        } else {
            apply_list(std::get<Projects>(loaded));
        }
    } catch (const std::exception&) {
        // The page keeps what it shows; the next reload tries again.
        return false;
    }
    return true;
}

void AuthorHub::cancel_load() {
    // A load already running finishes on its worker; its result and queued updates go unread.
    if (pending_load_) pending_load_->result.cancel();
    pending_load_.reset();
    if (load_timer_) load_timer_->stop();
}

// Queued partial libraries are applied first, in order, and the final result last, so the complete
// library has the last word.
void AuthorHub::poll_load() {
    if (!pending_load_) {
        load_timer_->stop();
        return;
    }
    // The local shared pointer keeps the queue alive even if apply_library leads to a refresh that
    // drops pending_load_. It also serves as the load's identity in the check inside the loop.
    if (const std::shared_ptr<LibraryUpdates> updates = pending_load_->dashboard_updates) {
        while (std::optional<AuthorLibrary> update = updates->take()) {
            apply_library(std::move(*update));
            // A page that reloaded the hub meanwhile started another load; this one is forgotten.
            if (!pending_load_ || pending_load_->dashboard_updates != updates) return;
        }
    }
    if (!pending_load_->result.isFinished()) return;
    load_timer_->stop();
    // The future is copied out and pending_load_ emptied before the result is applied. If a page
    // starts a new load during the render, resetting afterwards would throw that new load away.
    const QFuture<AuthorLibrary> done = pending_load_->result;
    pending_load_.reset();
    try {
        // result() may only be called when there is a result, so a cancelled or empty future is
        // turned into the same failure path as an exception that the worker stored, which result()
        // rethrows.
        if (done.isCanceled() || done.resultCount() == 0) throw std::runtime_error("no library result");
        apply_library(done.result());
    } catch (...) {
        load_failed();
    }
    // If the render above already began another load, reload_library finds it pending and leaves
    // the reload owed for the end of that one.
    if (reload_owed_) reload_library();
}

void AuthorHub::apply_library(AuthorLibrary library) {
    // Both states are set before keep_beta_counts and the render, which read them. An empty beta
    // state counts as "ready".
    library_state_ = library.state;
    beta_state_ = library.beta_state.isEmpty() ? QStringLiteral("ready") : library.beta_state;
    projects_ = library.projects;
    // Signed out (or another author), the counts known are no one's to show; signed in, a partial
    // beta load means the service did not answer.
    if (library_state_ == QLatin1String("auth")) beta_counts_.clear();
    // With beta state "partial", library state "ready" and cloudReady true, the counts are marked
    // unavailable. With cloudReady missing they are not, and with beta state "ready" the argument
    // is false whatever the account says.
    keep_beta_counts(beta_state_ == QLatin1String("partial") &&
                     (library_state_ == QLatin1String("error") || exactly_true(library.account, "cloudReady")));
    show_notice(library.message);
    Json shown = library.account;
    // After an error without account data the account already held is shown, so a failed load does
    // not look like a sign-out. In any other state a missing account is rendered as an empty
    // object.
    if (!shown.is_object() || shown.empty()) shown = library.state == QLatin1String("error") ? account() : Json::object();
    _render_projects(shown, library.state != QLatin1String("error"));
}

// The direct path, for a loader that returns plain records or for no loader at all. Both states
// become "ready", so remembered counts of betas listed without any are forgotten.
void AuthorHub::apply_list(const Projects& projects) {
    projects_ = projects;
    library_state_ = QStringLiteral("ready");
    beta_state_ = QStringLiteral("ready");
    keep_beta_counts(false);
    if (notice_.clear) notice_.clear();
    Json shown = Json::object();
    // A summary that throws or is not an object costs only the account details; the projects are
    // still listed.
    if (callbacks_.account_summary) {
        try {
            shown = callbacks_.account_summary();
        } catch (const std::exception&) {
            shown = Json::object();
        }
        if (!shown.is_object()) shown = Json::object();
    }
    _render_projects(shown);
}

void AuthorHub::load_failed() {
    library_state_ = QStringLiteral("error");
    beta_state_ = QStringLiteral("partial");
    // Only records that live purely on this computer stay: null entries and those with a remote id
    // or the beta flag go, as their cloud side cannot be confirmed. This runs before the counts
    // are restored, so only remaining betas are marked.
    projects_.erase(std::remove_if(projects_.begin(), projects_.end(),
                                   [](const ProjectPtr& record) {
                                       return !record || !record->remote_id.isEmpty() || flag(record->extra, "cloud_beta");
                                   }),
                    projects_.end());
    keep_beta_counts(true);
    show_notice(QString::fromUtf8(FAILURE_NOTICE));
    _render_projects(account(), false);
}

// Remembers the invitation counts of each beta between loads. The records are held by pointer, so
// counts are written into the record itself, before the render that shows them.
void AuthorHub::keep_beta_counts(bool unreachable) {
    static constexpr const char* COUNTS[] = {"invited_count", "accepted_count", "declined_count"};
    const bool settled = beta_state_ == QLatin1String("ready");
    for (const ProjectPtr& record : projects_) {
        if (!record || record->kind != AuthorProjectKind::BETA) continue;
        OrderedJson& extra = record->extra;
        // A record marked unavailable carries restored counts, which must not be learned again as
        // fresh ones. Example: a beta arrives with 5 invited and 2 accepted, and both are
        // remembered. The next load is partial and brings none, so 5 and 2 are put back and, if
        // unreachable is true, the mark is set.
        if (extra.contains("invited_count") && !flag(extra, INVITATIONS_UNAVAILABLE)) {
            OrderedJson counts = OrderedJson::object();
            for (const char* key : COUNTS)
                if (const auto found = extra.find(key); found != extra.end()) counts[key] = *found;
            beta_counts_[record->project_id] = std::move(counts);
            continue;
        }
        // The service answered and lists no invitation of it any more.
        if (settled) {
            beta_counts_.erase(record->project_id);
            continue;
        }
        // Still loading, or not answered: never "0 invited" for a beta read that has readers.
        if (const auto known = beta_counts_.find(record->project_id); known != beta_counts_.end())
            for (auto item = known->second.begin(); item != known->second.end(); ++item) extra[item.key()] = item.value();
        if (unreachable) extra[INVITATIONS_UNAVAILABLE] = true;
    }
}

void AuthorHub::show_notice(const QString& message) {
    if (notice_.set_text) notice_.set_text(message);
}

QString AuthorHub::cloud_state_text() const {
    if (library_state_ == QLatin1String("loading")) return QStringLiteral("Loading cloud publications…");
    if (library_state_ == QLatin1String("auth")) return QStringLiteral("Sign in with a verified account to see cloud publications.");
    if (library_state_ == QLatin1String("error")) return QStringLiteral("Cloud publications are unavailable. Refresh to retry.");
    return {};
}

// ---- render ----

void AuthorHub::_render_projects(const Json& account, bool authorize) {
    const std::set<QString> removed = removed_cloud_keys(account);
    if (!removed.empty()) {
        // The records are erased from projects_ itself, not merely hidden, so every page drawn
        // from that list below leaves them out.
        projects_.erase(std::remove_if(projects_.begin(), projects_.end(),
                                       [&](const ProjectPtr& record) {
                                           if (!record) return true;
                                           const QString key = cloud_key(*record);
                                           return !key.isEmpty() && removed.count(key) > 0;
                                       }),
                        projects_.end());
    }

    // The flag is set before the account is handed on, so the top bar shows the role at once.
    if (authorize && exactly_true(account, "administrative")) {
        admin_authorized_ = true;
        nav_buttons_[PAGE_ADMIN]->show();
        admin_role_timer_->start(ADMIN_ROLE_MS);
    } else if (admin_authorized_) {
        withdraw_role();
    }

    if (pages_[PAGE_SETTINGS].set_account) pages_[PAGE_SETTINGS].set_account(account);

    const bool message = notice_.main_message && !notice_.main_message().isEmpty();
    // The loading text is set but stays hidden while the library state is "loading". Unlike the
    // optional hooks around it, the widget is used unchecked, so it must exist before the first
    // render.
    notice_.widget->setVisible(message && library_state_ != QLatin1String("loading"));
    if (notice_.set_compact) notice_.set_compact(current_page() == PAGE_ADMIN);

    for (int index : {PAGE_HOME, PAGE_BOOKS}) {
        if (pages_[index].refresh_content) pages_[index].refresh_content(projects_, account);
    }
    if (pages_[PAGE_BETAS].rebuild) pages_[PAGE_BETAS].rebuild();
    // Insights is rebuilt only while it is the page on show; the pages above are redrawn even when
    // hidden.
    if (current_page() == PAGE_INSIGHTS && pages_[PAGE_INSIGHTS].rebuild) pages_[PAGE_INSIGHTS].rebuild();

    format_page_->launch_button->setEnabled(bool(callbacks_.open_formatter));
    publish_page_->launch_button->setEnabled(bool(callbacks_.new_publication));
    query_page_->launch_button->setEnabled(bool(callbacks_.open_query));
}

// ---- administrator role ----

void AuthorHub::withdraw_role() {
    // Can be called without the role held, as refresh does. The flag falls first, then the page's
    // content is cleared, and an author standing on that page is moved to Home.
    admin_authorized_ = false;
    admin_role_timer_->stop();
    nav_buttons_[PAGE_ADMIN]->hide();
    nav_buttons_[PAGE_ADMIN]->setChecked(false);
    if (pages_[PAGE_ADMIN].clear) pages_[PAGE_ADMIN].clear();
    if (current_page() == PAGE_ADMIN) {
        stack_->setCurrentIndex(PAGE_HOME);
        check_only(PAGE_HOME);
        if (notice_.set_compact) notice_.set_compact(false);
    }
}

void AuthorHub::expire_admin() {
    withdraw_role();
    // No render follows an expiry, so the top bar has to be told here or it would go on showing
    // the role.
    if (top_bar_.set_account) top_bar_.set_account(account());
}

// ---- profile sync ----

void AuthorHub::refresh_profile(bool sync) {
    const Json held = account();
    if (pages_[PAGE_SETTINGS].set_account) pages_[PAGE_SETTINGS].set_account(held);
    if (!sync || !signed_in(held) || !callbacks_.sync_profile) return;
    // One sync runs at a time. However many requests arrive meanwhile, they set the same flag and
    // lead to a single further sync.
    if (pending_sync_) {
        sync_again_ = true;
        return;
    }
    start_profile_sync(held);
}

void AuthorHub::start_profile_sync(const Json& account) {
    // Account id and epoch are noted before the sync starts; poll_profile_sync compares them to
    // tell whether the result still belongs to the current identity.
    sync_account_id_ = json_text(account, "accountId");
    sync_epoch_ = profile_identity_epoch_;
    try {
        pending_sync_ = callbacks_.sync_profile(Json(account));
    } catch (const std::exception&) {
        // pending_sync_ is still empty here and the timer untouched, so the next request can start
        // a sync afresh.
        return;
    }
    if (!sync_timer_) {
        sync_timer_ = new QTimer(this);
        sync_timer_->setInterval(POLL_MS);
        connect(sync_timer_, &QTimer::timeout, this, shell::guarded(QStringLiteral("Author"), [this] { poll_profile_sync(); }));
    }
    sync_timer_->start();
}

void AuthorHub::poll_profile_sync() {
    if (!pending_sync_) {
        sync_timer_->stop();
        return;
    }
    if (!pending_sync_->isFinished()) return;
    sync_timer_->stop();
    // Emptied before refresh_profile is called below; with a sync still pending, that call would
    // only set sync_again_ and start nothing.
    const QFuture<std::optional<Json>> done = *pending_sync_;
    pending_sync_.reset();
    const bool again = sync_again_;
    sync_again_ = false;

    Json held = account();
    if (json_text(held, "accountId") != sync_account_id_ || profile_identity_epoch_ != sync_epoch_) {
        // Started for another account or identity: its result must not touch this one.
        if (again) refresh_profile(true);
        return;
    }
    std::optional<Json> profile;
    try {
        // A cancelled, empty or failed sync leaves the profile as it was.
        if (!done.isCanceled() && done.resultCount() > 0) profile = done.result();
    } catch (...) {
        profile.reset();
    }
    if (profile) {
        held["authorProfile"] = *profile;
        if (pages_[PAGE_SETTINGS].set_account) pages_[PAGE_SETTINGS].set_account(held);
    }
    // With again false this only hands the held account to the settings page once more; with true
    // it also starts the sync asked for meanwhile.
    refresh_profile(again);
}

}  // namespace evrelle::author_hub
