#include "author_hub/loader.h"

#include "accounts/account_client.h"
#include "author_hub/catalog.h"
#include "author_hub/preferences.h"
#include "common/error.h"
#include "common/reading_edition.h"
#include "common/workers.h"

#include <set>

namespace evrelle::author_hub {

namespace {

// Made once and kept for the life of the process; a load still running at exit is not waited for.
WorkerPool& library_worker() {
    static WorkerPool* pool = new WorkerPool(QStringLiteral("evrelle-author-library"), 1);
    return *pool;
}

WorkerPool& profile_worker() {
    static WorkerPool* pool = new WorkerPool(QStringLiteral("evrelle-profile-save"), 1);
    return *pool;
}

accounts::EvrelleAccountClient make_client(const ClientFactory& factory) {
    return factory ? factory() : accounts::account_client();
}

Json object_or_empty(const Json& object, const char* key) {
    const Json& member = json_member(object, key, null_json());
    return member.is_object() ? member : Json::object();
}

Json summary_of(const Json& account) {
    const QString id = json_text(account, "accountId");
    Json summary = Json::object();
    summary["authorProfile"] = object_or_empty(account, "authorProfile");
    summary["accountId"] = id.toStdString();
    summary["authorName"] = preferences::dashboard_name(account).toStdString();
    summary["signedIn"] = !id.isEmpty();
    summary["email"] = json_text(account, "email").toStdString();
    summary["emailVerified"] = exactly_true(account, "emailVerified");
    summary["cloudReady"] = false;
    summary["administrative"] = exactly_true(account, "administrative");
    return summary;
}

// From the cached profile, which never grants administration.
Json offline_summary(accounts::EvrelleAccountClient* client) {
    if (!client || !client->signed_in()) return Json::object();
    std::optional<Json> cached;
    try {
        cached = client->cached_profile();
    } catch (const std::exception&) {
        return Json::object();
    }
    if (!cached || !cached->is_object()) return Json::object();
    Json account = object_or_empty(*cached, "account");
    const QString id = json_text(account, "accountId");
    if (id.isEmpty()) return Json::object();
    account["offline"] = true;
    Json summary = Json::object();
    summary["accountId"] = id.toStdString();
    summary["signedIn"] = true;
    summary["authorName"] = preferences::dashboard_name(account).toStdString();
    summary["displayName"] = json_text(account, "displayName").toStdString();
    summary["offline"] = true;
    summary["authorProfile"] = object_or_empty(account, "authorProfile");
    summary["cloudReady"] = false;
    return summary;
}

// Books of this computer that the account has published are listed as published, under their
// publication's id, so that managing one edits the listing the service holds.
void mark_published(Projects& projects, accounts::EvrelleAccountClient& client) {
    std::set<QString> live;
    try {
        for (const Json& row : client.author_publications())
            if (json_text(row, "status") == QLatin1String("published")) live.insert(json_text(row, "publicationId"));
    } catch (const std::exception&) {
        return;  // the local records are listed as they stand
    }
    for (ProjectPtr& record : projects) {
        if (!record || !record->remote_id.isEmpty() || record->kind != AuthorProjectKind::BOOK) continue;
        const QString id = reading_edition::publication_id(record->project_id);
        if (!live.count(id)) continue;
        auto marked = std::make_shared<AuthorProject>(*record);
        marked->remote_id = id;
        marked->status = AuthorProjectStatus::PUBLISHED;
        record = std::move(marked);
    }
}

}  // namespace

AuthorLibrary load_projects(const Projects& local_projects, const ClientFactory& client_factory) {
    std::optional<accounts::EvrelleAccountClient> client;
    try {
        client.emplace(make_client(client_factory));
        if (!client->signed_in()) {
            AuthorLibrary signed_out;
            signed_out.message = QString::fromLatin1(SIGN_IN_MESSAGE);
            signed_out.state = QStringLiteral("auth");
            return signed_out;
        }
        Json account = object_or_empty(client->profile(), "account");
        account["authorProfile"] = preferences::sync_profile(account, *client);
        AuthorLibrary library;
        library.projects = local_projects;
        library.account = summary_of(account);
        if (!exactly_true(account, "emailVerified")) {
            library.message = QString::fromLatin1(VERIFY_MESSAGE);
            library.state = QStringLiteral("auth");
            return library;
        }
        mark_published(library.projects, *client);
        return library;
    } catch (const std::exception&) {
        AuthorLibrary failed;
        failed.projects = local_projects;
        failed.account = offline_summary(client ? &*client : nullptr);
        failed.message = QString::fromLatin1(CLOUD_UNAVAILABLE_MESSAGE);
        failed.state = QStringLiteral("error");
        return failed;
    }
}

PendingLoad load_projects_async(const Projects& local_projects, const ClientFactory& client_factory) {
    PendingLoad pending;
    pending.dashboard_updates = std::make_shared<LibraryUpdates>();
    if (!catalog::current_owner().isEmpty()) pending.initial_projects = copy_projects(local_projects);
    pending.result = library_worker().submit([records = copy_projects(local_projects), updates = pending.dashboard_updates,
                                              client_factory]() {
        AuthorLibrary library = load_projects(records, client_factory);
        AuthorLibrary interim = library;
        interim.projects = copy_projects(library.projects);
        interim.beta_state = QStringLiteral("loading");
        updates->push(std::move(interim));
        // Cloud betas come only with cloud publications, which this load does not list yet.
        library.beta_state = QStringLiteral("partial");
        return library;
    });
    return pending;
}

QFuture<std::optional<Json>> sync_profile_async(const Json& account, const ClientFactory& client_factory) {
    const QString owner = json_text(account, "accountId");
    return profile_worker().submit([owner, client_factory]() -> std::optional<Json> {
        try {
            accounts::EvrelleAccountClient client = make_client(client_factory);
            if (!client.signed_in()) return std::nullopt;
            const Json signed_in_account = object_or_empty(client.profile(), "account");
            if (owner.isEmpty() || json_text(signed_in_account, "accountId") != owner) return std::nullopt;
            Json synced = preferences::sync_profile(signed_in_account, client);
            if (exactly_true(to_sorted(preferences::load(signed_in_account)), "profilePending")) return std::nullopt;
            return synced;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
}

void reset_cloud(accounts::EvrelleAccountClient& client, const QString& account_id, const QString& request_id) {
    const Json profile = client.profile();
    if (json_text(json_member(profile, "account", null_json()), "accountId") != account_id) {
        throw Error(QStringLiteral("Account changed. Sign in with the account that started the reset."));
    }
    const QString token = client._token();
    OrderedJson request = OrderedJson::object();
    request["confirmation"] = DEBUG_RESET_CONFIRMATION;
    request["requestId"] = request_id.toStdString();
    for (int sent = 0; sent < DEBUG_RESET_MAX_REQUESTS; ++sent) {
        const Json answer = client._json(client.endpoint + QString::fromLatin1(DEBUG_RESET_PATH), request, token, false, 60.0);
        const QString state = answer.is_object() ? json_text(answer, "state") : QString();
        if (!answer.is_object() || json_text(answer, "requestId") != request_id ||
            (state != u"running" && state != u"complete")) {
            throw Error(QStringLiteral("The cloud reset returned an invalid response."));
        }
        if (state == u"complete") return;
    }
    throw Error(QStringLiteral("The reset needs another attempt to finish. Use Delete all again to resume it."));
}

QFuture<QString> reset_cloud_async(const QString& account_id, const QString& request_id, const ClientFactory& client_factory) {
    return library_worker().submit([account_id, request_id, client_factory]() -> QString {
        try {
            accounts::EvrelleAccountClient client = make_client(client_factory);
            reset_cloud(client, account_id, request_id);
            return {};
        } catch (const std::exception& failure) {
            return error_text(failure);
        }
    });
}

QFuture<QString> unpublish_async(const QString& author_id, const QString& remote_id, const ClientFactory& client_factory) {
    return library_worker().submit([author_id, remote_id, client_factory]() -> QString {
        try {
            accounts::EvrelleAccountClient client = make_client(client_factory);
            const Json profile = client.profile();
            // The record was loaded for `author_id`; another login must not withdraw it.
            if (json_text(json_member(profile, "account", null_json()), "accountId") != author_id) {
                return QString::fromLatin1(ACCOUNT_CHANGED_REFRESH);
            }
            client.unpublish_publication(remote_id);
            return {};
        } catch (const std::exception& failure) {
            return error_text(failure);
        }
    });
}

}  // namespace evrelle::author_hub
