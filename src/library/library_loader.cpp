/*
 * Builds the author's library from local projects, the publications the account service lists, and
 * beta records from a journal and the service. load_with does the account part and turns failures
 * into a message and state, so local projects survive a failed connection. load_projects_async
 * runs it on a worker, pushes an interim result, then adds the cloud betas with the same client.
 * Covers take a separate path: load_cover keeps one future per author, publication and version,
 * and the fetch falls back from the cover route to the published package.
 */
#include "library/library_loader.h"

#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/url_encoding.h"
#include "author_hub/catalog.h"
#include "author_hub/preferences.h"
#include "beta/records/beta_entries.h"
#include "common/base64.h"
#include "common/digest.h"
#include "common/error.h"
#include "library/covers.h"
#include "common/images/pictures.h"
#include "common/reading_edition.h"
#include "common/workers.h"
#include "library/books.h"
#include "library/library_text.h"
#include "library/works.h"
#include "reader_integration/reader_store.h"

#include <QDir>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace evrelle::library {

using author_hub::AuthorProjectKind;
using author_hub::AuthorProjectStatus;
using author_hub::exactly_true;

namespace {

accounts::EvrelleAccountClient make_client(const ClientFactory& factory) {
    return factory ? factory() : accounts::account_client();
}

// A missing or mistyped member reads as an empty object. The result is a copy, so changing it
// leaves `object` alone.
Json object_or_empty(const Json& object, const char* key) {
    const Json& member = json_member(object, key, null_json());
    return member.is_object() ? member : Json::object();
}

// A scalar as the service sent it, as text: texts as they are, numbers as JSON writes them.
QString scalar_text(const Json& value) {
    if (value.is_string()) return json_text(value);
    if (value.is_number()) return to_qstring(value.dump());
    return {};
}

Json summary_of(const Json& account) {
    const QString id = json_text(account, "accountId");
    Json summary = Json::object();
    summary["authorProfile"] = object_or_empty(account, "authorProfile");
    summary["accountId"] = id.toStdString();
    summary["authorName"] = author_hub::preferences::dashboard_name(account).toStdString();
    summary["signedIn"] = !id.isEmpty();
    summary["email"] = json_text(account, "email").toStdString();
    summary["emailVerified"] = exactly_true(account, "emailVerified");
    // Starts false; load_with raises it only once the publications have arrived, and
    // load_projects_async reads it before asking for cloud betas.
    summary["cloudReady"] = false;
    summary["administrative"] = exactly_true(account, "administrative");
    // The dashboard greets a new account differently from a returning one.
    summary["createdAt"] = json_text(account, "createdAt").toStdString();
    return summary;
}

// From the cached profile, which never grants administration.
Json offline_summary(accounts::EvrelleAccountClient* client) {
    if (!client || !client->signed_in()) return Json::object();
    std::optional<Json> cached;
    try {
        // This runs while load_with is handling a failure, so an unreadable cache must end in an
        // empty summary, not in a second exception that would lose the local projects.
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
    summary["authorName"] = author_hub::preferences::dashboard_name(account).toStdString();
    summary["displayName"] = json_text(account, "displayName").toStdString();
    summary["offline"] = true;
    summary["authorProfile"] = object_or_empty(account, "authorProfile");
    summary["cloudReady"] = false;
    return summary;
}

AuthorProjectStatus publication_status(const Json& record) {
    // A record without a status counts as published, but a status that is present and not a text,
    // null included, is unknown.
    if (!record.contains("status")) return AuthorProjectStatus::PUBLISHED;
    const Json& status = record["status"];
    if (!status.is_string()) return AuthorProjectStatus::UNKNOWN;
    const QString text = json_text(status);
    if (text.compare(QLatin1String("unpublished"), Qt::CaseInsensitive) == 0) return AuthorProjectStatus::PULLED;
    return author_hub::status_from_text(text).value_or(AuthorProjectStatus::UNKNOWN);
}

// `versionNumber` when it reads as a whole number above 0, as the service wrote it.
QString version_number(const Json& value) {
    // The number is only a test; the value is returned as sent. So 3 gives "3" and 2.5 gives
    // "2.5", while 0.5 truncates to 0 and gives an empty text, as does the text "3a". The 9e18
    // bound keeps the cast within the range of qint64.
    qint64 number = 0;
    if (value.is_number_integer()) number = value.get<qint64>();
    else if (value.is_number_float() && std::isfinite(value.get<double>()) && std::fabs(value.get<double>()) < 9e18)
        number = qint64(value.get<double>());
    else if (value.is_string()) number = json_text(value).trimmed().toLongLong();
    return number > 0 ? scalar_text(value) : QString();
}

QString version_text(const Json& record) {
    // A version number wins; otherwise the first 12 characters of currentVersion, or of version,
    // stand in. Number 3 with the state "on_hold" gives "Version 3 - on hold"; without a version
    // the state words stand alone.
    QString version = version_number(json_member(record, "versionNumber", null_json()));
    if (version.isEmpty()) {
        const QString current = json_text(record, "currentVersion");
        version = (current.isEmpty() ? json_text(record, "version") : current).left(12);
    }
    QString text = version.isEmpty() ? QString() : QStringLiteral("Version ") + version;
    const Json& lifecycle = json_member(record, "lifecycleState", null_json());
    if (lifecycle.is_string()) {
        const QString state = json_text(lifecycle);
        if (state != u"published" && state != u"unpublished" && state != u"draft") {
            const QString words = QString(state).replace(QLatin1Char('_'), QLatin1Char(' '));
            text = text.isEmpty() ? words : text + QStringLiteral(" - ") + words;
        }
    }
    return text;
}

bool limited_details(const Json& record) {
    // Only an explicit false limits the details; a missing metadataComplete does not.
    const Json& complete = json_member(record, "metadataComplete", null_json());
    return (complete.is_boolean() && !complete.get<bool>()) || publication_status(record) == AuthorProjectStatus::UNKNOWN;
}

// The part of the load that may fail; `client` is kept for the caller.
AuthorLibrary load_with(const Projects& local_projects, const ClientFactory& client_factory,
                        std::optional<accounts::EvrelleAccountClient>& client) {
    try {
        // Filling the caller's optional lets the client outlive this call for the beta step. If
        // the factory throws, it stays empty, which the handler below allows for.
        client.emplace(make_client(client_factory));
        if (!client->signed_in()) {
            // Signed out, the local projects passed in are left out, unlike in the unverified and
            // failed cases.
            AuthorLibrary signed_out;
            signed_out.message = QString::fromLatin1(author_hub::SIGN_IN_MESSAGE);
            signed_out.state = QStringLiteral("auth");
            return signed_out;
        }
        Json account = object_or_empty(client->profile(), "account");
        // The synced profile must be in place before summary_of copies it into the summary.
        account["authorProfile"] = author_hub::preferences::sync_profile(account, *client);
        AuthorLibrary library;
        library.projects = local_projects;
        library.account = summary_of(account);
        // An unverified account keeps its local projects but returns before publications are
        // requested; cloudReady stays false, so cloud betas are skipped too.
        if (!exactly_true(account, "emailVerified")) {
            library.message = QString::fromLatin1(author_hub::VERIFY_MESSAGE);
            library.state = QStringLiteral("auth");
            return library;
        }
        const Json publications = client->author_publications();
        library.account["authorName"] = author_hub::preferences::dashboard_name(account, publications).toStdString();
        library.account["cloudReady"] = true;
        Projects records;
        bool limited = false;
        for (const Json& row : publications) {
            records.push_back(publication_project(row));
            limited = limited || limited_details(row);
        }
        if (limited) library.message = QString::fromLatin1(LIMITED_DETAILS_MESSAGE);
        library.projects = merge_projects(records, local_projects);
        return library;
    } catch (const std::exception& error) {
        // A fresh library is built, so nothing fetched before the failure is carried over: even if
        // the publications had arrived, the answer holds the local projects alone.
        AuthorLibrary failed;
        failed.projects = local_projects;
        failed.account = offline_summary(client ? &*client : nullptr);
        failed.message = QString::fromLatin1(author_hub::CLOUD_UNAVAILABLE_MESSAGE);
        // A service on this computer that is not running is no matter of the connection: the
        // pages say what the beta pages say.
        if (error_text(error) == QString::fromUtf8(accounts::LOCAL_SERVICE_DOWN_MESSAGE))
            failed.message = QStringLiteral("Cloud publications are unavailable. ") + error_text(error);
        failed.state = QStringLiteral("error");
        return failed;
    }
}

WorkerPool& cover_pool() {
    // Created on first use and never deleted, so its destructor does not run while the process
    // shuts down.
    static WorkerPool* pool = new WorkerPool(QStringLiteral("evrelle-author-cover"), 2);
    return *pool;
}

QByteArray decoded_or(const QByteArray& bytes, const char* failure) {
    // Decoding is only a test: the picture is dropped and the original bytes are returned.
    if (bytes.isEmpty() || !pictures::decode_service_picture(bytes).ok()) throw Error(failure);
    return bytes;
}

QByteArray recovered_cover(accounts::EvrelleAccountClient& client, const author_hub::AuthorProject& project) {
    const QString checksum = extra_text(project, "packageSha256");
    // Checksum and version come from the service's record in `extra` and pin the expected package.
    // Without both there is nothing to compare a download with, so no request is made.
    QString expected = extra_text(project, "currentVersion");
    if (expected.isEmpty()) expected = extra_text(project, "version");
    if (checksum.isEmpty() || expected.isEmpty()) throw Error("Refresh the publication before recovering its cover.");
    const Json answer = client._json(client.endpoint + QStringLiteral("/v1/publications/") + accounts::percent_encoded(project.remote_id),
                                     std::nullopt, client._token(), false, accounts::DEFAULT_TIMEOUT_SECONDS, PACKAGE_RESPONSE_CAP);
    const Json& text = answer.is_object() ? json_member(answer, "package", null_json()) : null_json();
    if (!text.is_string() || qint64(text.get_ref<const std::string&>().size()) > PACKAGE_TEXT_CAP)
        throw Error("Invalid publication package size.");
    const std::optional<QByteArray> package = strict_base64(QByteArrayView(text.get_ref<const std::string&>()));
    if (!package) throw Error("Invalid publication package size.");
    // Compared before parsing, so validate_package only sees bytes that match the record. The
    // comparison is exact, letter case included.
    if (QString::fromLatin1(sha256_hex(*package)) != checksum) throw Error("Publication checksum mismatch.");
    const Json manifest = reading_edition::validate_package(*package);
    if (json_text(manifest, "publicationId") != project.remote_id || json_text(manifest, "version") != expected)
        throw Error("The published edition changed. Refresh before loading its cover.");
    for (const reading_edition::StoredEntry& entry : reading_edition::read_stored_entries(*package))
        if (entry.name == "cover.png")  // its own bytes: the entry only views the package, freed on return
            return decoded_or(QByteArray(entry.data.constData(), entry.data.size()),
                              "The stored publication cover could not be decoded.");
    throw Error("The stored publication cover could not be decoded.");
}

}  // namespace

ProjectPtr publication_project(const Json& record) {
    const QString publication = scalar_text(json_member(record, "publicationId", null_json()));
    const QString manuscript = json_text(record, "projectId");
    QString title = json_text(record, "title");
    if (title.isEmpty()) title = QStringLiteral("Untitled Book");
    // The manuscript id is the key when the record has one, else the publication id. remote_id
    // holds the publication id either way, and merge_projects matches on it.
    ProjectPtr project = author_hub::make_project(manuscript.isEmpty() ? publication : manuscript, title);
    project->remote_id = publication;
    project->subtitle = json_text(record, "subtitle");
    project->status = publication_status(record);
    const Json& price = json_member(record, "price", null_json());
    // A price of 4.5 with the currency "USD" reads "4.5 USD"; without a currency, trimming removes
    // the trailing space.
    if (!price.is_null()) project->price_text = (scalar_text(price) + QLatin1Char(' ') + json_text(record, "currency")).trimmed();
    project->version_text = version_text(record);
    project->updated_text = json_text(record, "updatedAt");
    if (project->updated_text.isEmpty()) project->updated_text = json_text(record, "publishedAt");
    // The whole record is kept because later steps look up members in it: projectId in
    // merge_projects, authorId and currentVersion in load_cover, packageSha256 in recovered_cover.
    project->extra = to_ordered(record);
    return project;
}

Projects merge_projects(const Projects& records, const Projects& local_projects) {
    // Publications come first, in the order given; each local project then updates its match or is
    // appended. Matches are changed in place, so the objects in `records` change as well.
    Projects merged;
    std::set<QString> taken;
    for (const ProjectPtr& record : records) {
        // The first record with a remote id wins. An empty id counts as one too, so at most one
        // record without an id is kept.
        if (!record || !taken.insert(record->remote_id).second) continue;
        merged.push_back(record);
    }
    for (const ProjectPtr& local : local_projects) {
        if (!local) continue;
        // A beta is appended without looking for a match, so it stays an entry of its own beside a
        // published book.
        if (local->kind == AuthorProjectKind::BETA) {
            merged.push_back(local);
            continue;
        }
        // A manuscript without a remote id gets the one derived from its project id, so it can
        // still meet its publication. The projectId test below covers records published under a
        // different id.
        const QString remote = local->remote_id.isEmpty() ? reading_edition::publication_id(local->project_id) : local->remote_id;
        ProjectPtr match;
        for (const ProjectPtr& held : merged) {
            if (held->remote_id == remote || extra_text(*held, "projectId") == local->project_id) {
                match = held;
                break;
            }
        }
        if (!match) {
            merged.push_back(local);
            continue;
        }
        // Path, availability, build state and cover come from the local project; title, status,
        // price and version stay as the service sent them.
        match->manuscript_path = local->manuscript_path;
        match->extra["local_available"] = !local->manuscript_path.isEmpty() || extra_true(*local, "local_available");
        match->extra["format_project"] = extra_true(*local, "format_project");
        // Whether the pages were built is known only from the manuscript, never from the service.
        if (const OrderedJson* built = extra_value(*local, "format_status")) match->extra["format_status"] = *built;
        match->cover_path = local->cover_path;
        const QString cover = extra_text(*local, "cover_bytes");
        // Copied only when present, so a local project without cover bytes does not wipe those
        // already held.
        if (!cover.isEmpty()) match->extra["cover_bytes"] = cover.toStdString();
    }
    return merged;
}

AuthorLibrary load_projects(const Projects& local_projects, const ClientFactory& client_factory) {
    std::optional<accounts::EvrelleAccountClient> client;
    return load_with(local_projects, client_factory, client);
}

BetaSources beta_sources(const std::optional<QString>& journal_directory) {
    BetaSources sources;
    // Without a directory `journal` stays unset and the load passes over that step; the cloud
    // functions are set either way.
    if (journal_directory) {
        // The journal's folder lies in the application data folder.
        QDir folder(*journal_directory);
        folder.cdUp();
        sources.location = folder.absolutePath();
        // The store is opened when the function is called, not here, and the directory is captured
        // by value because the argument may be gone by then.
        sources.journal = [directory = *journal_directory] { return beta::beta_projects(reader::ReaderStore(directory)); };
    }
    sources.cloud = [](accounts::EvrelleAccountClient& client) { return beta::cloud_beta_projects(client); };
    sources.merge = [](Projects& records, const Projects& cloud) { records = beta::merge_betas(std::move(records), cloud); };
    return sources;
}

PendingLoad load_projects_async(const Projects& local_projects, const BetaSources& betas, const ClientFactory& client_factory) {
    PendingLoad pending;
    pending.dashboard_updates = std::make_shared<author_hub::LibraryUpdates>();
    if (!author_hub::catalog::current_owner().isEmpty()) pending.initial_projects = author_hub::copy_projects(local_projects);
    // The job works on its own copies, since merging changes project objects in place while the
    // caller may still use the originals.
    pending.result = author_hub::library_worker().submit(
        [records = author_hub::copy_projects(local_projects), updates = pending.dashboard_updates, betas, client_factory]() {
            Projects local = hydrate_saved_projects(records);
            // Decoded here, the covers wait ready for the cards the result builds on the interface thread.
            for (const ProjectPtr& project : local)
                if (project) record_cover(*project);
            QString beta_state = QStringLiteral("ready");
            QStringList notes;
            if (betas.journal) {
                try {
                    const QString collection = QString::fromLatin1(author_hub::catalog::BETA_MANUSCRIPTS);
                    // Entries are gathered here first, so a failure halfway through the journal
                    // adds none of them.
                    Projects owned;
                    for (const ProjectPtr& entry : betas.journal())
                        if (entry && author_hub::catalog::owns(betas.location, entry->project_id, collection)) owned.push_back(entry);
                    local.insert(local.end(), owned.begin(), owned.end());
                } catch (const std::exception&) {
                    notes << QString::fromUtf8(LOCAL_BETA_NOTE);
                    beta_state = QStringLiteral("partial");
                }
            }
            std::optional<accounts::EvrelleAccountClient> client;
            AuthorLibrary library = load_with(local, client_factory, client);

            // Pushed before the cloud betas are requested, so a slow beta answer does not hold up
            // the publications. The projects are copied because betas.merge goes on to change
            // library.projects.
            AuthorLibrary interim = library;
            interim.projects = author_hub::copy_projects(library.projects);
            interim.beta_state = QStringLiteral("loading");
            updates->push(std::move(interim));

            // Signed-out, unverified and failed loads all end here as partial. Testing `client`
            // also guards the dereference below.
            if (!exactly_true(library.account, "cloudReady") || !betas.cloud || !betas.merge || !client) {
                beta_state = QStringLiteral("partial");
            } else {
                try {
                    betas.merge(library.projects, betas.cloud(*client));
                } catch (const std::exception&) {
                    // A failure here costs only the cloud betas; the state set by load_with is
                    // left as it is.
                    notes << QString::fromUtf8(CLOUD_BETA_NOTE);
                    beta_state = QStringLiteral("partial");
                }
            }
            library.beta_state = beta_state;
            QStringList message;
            // An empty message is left out, so the joined text does not start with a space.
            if (!library.message.isEmpty()) message << library.message;
            message << notes;
            library.message = message.join(QLatin1Char(' '));
            return library;
        });
    return pending;
}

QByteArray _fetch_cover(accounts::EvrelleAccountClient& client, const author_hub::AuthorProject& project) {
    try {
        // A failed request and bytes that do not decode both lead to the fallback, as decoded_or
        // throws for the latter. Errors from recovered_cover reach the caller.
        return decoded_or(client.publication_cover(project.remote_id), "The publication cover could not be decoded.");
    } catch (const std::exception&) {
        // The cover route has nothing usable: the published edition carries the same cover.
    }
    return recovered_cover(client, project);
}

QByteArray fetch_cover_for(const ClientFactory& client_factory, const QString& author_id,
                           const author_hub::AuthorProject& project) {
    accounts::EvrelleAccountClient client = make_client(client_factory);
    const Json profile = client.profile();
    // The account may have changed since the cover was requested, so the current profile must
    // still match its author. An empty author_id is refused, as it would otherwise match a profile
    // without an id.
    if (author_id.isEmpty() || json_text(json_member(profile, "account", null_json()), "accountId") != author_id)
        throw Error("Account changed");
    return _fetch_cover(client, project);
}

QFuture<QByteArray> load_cover(const author_hub::AuthorProject& project, const ClientFactory& client_factory) {
    // Editions never change, so a fetch that succeeded is never repeated in the process.
    static std::map<std::tuple<QString, QString, QString>, QFuture<QByteArray>> kept;
    QString version = extra_text(project, "currentVersion");
    if (version.isEmpty()) version = extra_text(project, "version");
    const QString author_id = extra_text(project, "authorId");
    // With the version in the key, a new edition gets its own fetch, and another author never
    // receives this one's future.
    const auto key = std::make_tuple(author_id, project.remote_id, version);
    const auto found = kept.find(key);
    if (found != kept.end()) {
        const QFuture<QByteArray>& held = found->second;
        bool failed = false;
        // A fetch still running is handed out as it is, so repeated requests share it. Testing
        // isFinished first keeps result() from blocking.
        if (held.isFinished()) {
            try {
                failed = held.isCanceled() || held.resultCount() == 0;
                // result() rethrows an exception stored by the worker. A failed entry is then
                // fetched anew and replaced in the map.
                if (!failed) held.result();
            } catch (...) {
                failed = true;
            }
        }
        if (!failed) return held;
    }
    // The project is copied into the job, because the caller's reference may not last until it
    // runs.
    QFuture<QByteArray> future = cover_pool().submit(
        [client_factory, author_id, record = author_hub::AuthorProject(project)]() { return fetch_cover_for(client_factory, author_id, record); });
    kept[key] = future;
    return future;
}

}  // namespace evrelle::library
