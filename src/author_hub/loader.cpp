/*
 * Runs the hub's account jobs on two single-thread workers and hands their results back as
 * futures. Each job makes its client on the worker and compares the signed-in account with the one
 * it was started for before it pushes, deletes or withdraws. The cloud reset repeats one request
 * under the same id until the service reports it complete, then reads the documents of its purge.
 * Failures leave the jobs as values: a sentence for the reset and for unpublishing, an empty
 * result for the profile push.
 */
#include "author_hub/loader.h"

#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/purges.h"
#include "author_hub/preferences.h"
#include "common/error.h"
#include "common/workers.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace evrelle::author_hub {

namespace {

// Separate from the library worker, so a profile push does not queue behind a long reset.
WorkerPool& profile_worker() {
    static WorkerPool* pool = new WorkerPool(QStringLiteral("evrelle-profile-save"), 1);
    return *pool;
}

// Called inside each job's try block, so a factory that throws is reported like any other failure.
accounts::EvrelleAccountClient make_client(const ClientFactory& factory) {
    return factory ? factory() : accounts::account_client();
}

}  // namespace

// Made once and kept for the life of the process; a load still running at exit is not waited for.
WorkerPool& library_worker() {
    static WorkerPool* pool = new WorkerPool(QStringLiteral("evrelle-author-library"), 1);
    return *pool;
}

QFuture<std::optional<Json>> sync_profile_async(const Json& account, const ClientFactory& client_factory) {
    const QString owner = json_text(account, "accountId");
    return profile_worker().submit([owner, client_factory]() -> std::optional<Json> {
        try {
            accounts::EvrelleAccountClient client = make_client(client_factory);
            if (!client.signed_in()) return std::nullopt;
            const Json signed_in_account = json_member(client.profile(), "account", null_json());
            // An empty owner is refused first, since it would equal an account id that also reads
            // as empty.
            if (owner.isEmpty() || json_text(signed_in_account, "accountId") != owner) return std::nullopt;
            Json synced = preferences::sync_profile(signed_in_account, client);
            // The preferences are read again after the sync, because the stored flag tells whether
            // the push is still pending.
            if (exactly_true(to_sorted(preferences::load(signed_in_account)), "profilePending")) return std::nullopt;
            return synced;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
}

ResetPacing real_pacing() {
    const auto started = std::chrono::steady_clock::now();
    // Seconds count from the call of real_pacing, so only differences between two readings mean
    // anything.
    return {[started] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); },
            [](double seconds) {
                // In short slices, so a program that quits never waits out a pause.
                const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
                while (std::chrono::steady_clock::now() < until) {
                    // Checked before each slice, so a quitting program is noticed after about 50
                    // ms.
                    if (QCoreApplication::closingDown() || !QCoreApplication::instance()) return false;
                    QThread::msleep(50);
                }
                return true;
            }};
}

double reset_pause(int waits_in_a_row, std::optional<double> retry_after) {
    // A Retry-After of 0 asks again at once; a negative one falls through to the doubling.
    if (retry_after && *retry_after >= 0) return std::min(*retry_after, 60.0);
    // Counts 0 to 4 give 0.25, 0.5, 1, 2 and 4 s; count 5 would give 8 s and is held at 5.
    return std::min(0.25 * std::pow(2.0, std::max(0, waits_in_a_row)), 5.0);
}

namespace {

// The documents the service lists for the purge of `request_id`: asked for that reset alone, and
// read page by page should a service list more.
QStringList purge_documents(accounts::EvrelleAccountClient& client, const QString& token, const QString& request_id) {
    const QString invalid = QStringLiteral("The cloud reset returned an invalid response.");
    QStringList documents;
    const auto fetch = [&](const QString& path) { return client._json(client.endpoint + path, std::nullopt, token); };
    accounts::read_purges(fetch, [&](const Json& purge) {
        if (!purge.is_object() || json_text(purge, "requestId").compare(request_id, Qt::CaseInsensitive) != 0) return;
        const Json& ids = json_member(purge, "documentIds", null_json());
        // A matching purge without a list of ids fails the whole reading, so the caller does not
        // take a partial list for the full one.
        if (!ids.is_array()) throw Error(invalid);
        for (const Json& id : ids)
            if (id.is_string() && !documents.contains(json_text(id))) documents << json_text(id);
    }, invalid, request_id);
    return documents;
}

}  // namespace

QStringList reset_cloud(accounts::EvrelleAccountClient& client, const QString& account_id, const QString& request_id,
                        const ResetPacing& pacing) {
    // The account is checked before the first reset request, so a changed login deletes nothing.
    const Json profile = client.profile();
    if (json_text(json_member(profile, "account", null_json()), "accountId") != account_id) {
        throw Error(QStringLiteral("Account changed. Sign in with the account that started the reset."));
    }
    QString token = client._token();
    double token_taken = pacing.now();
    // A long reset outlives one token: a refused token would sign the administrator out, so a new
    // one is taken well before the old one ends.
    const auto fresh_token = [&]() -> const QString& {
        if (client.token_lifetime) {
            const double lifetime = *client.token_lifetime;
            // The margin is 60 s or half the lifetime, whichever is less: a token of 3600 s is
            // replaced after 3540 s, one of 90 s after 45 s. Without a known lifetime the first
            // token stays in use.
            if (pacing.now() - token_taken >= lifetime - std::min(60.0, lifetime / 2)) {
                token = client._token();
                token_taken = pacing.now();
            }
        }
        return token;
    };
    OrderedJson request = OrderedJson::object();
    request["confirmation"] = DEBUG_RESET_CONFIRMATION;
    request["requestId"] = request_id.toStdString();
    const auto quitting = [] { return Error(QStringLiteral("The reset was interrupted. Use Delete all again to resume it.")); };
    int running = 0;
    int busy = 0;
    // Busy answers use up a turn as well, because `continue` also advances `sent`.
    for (int sent = 0; sent < DEBUG_RESET_MAX_REQUESTS; ++sent) {
        Json answer;
        try {
            answer = client._json(client.endpoint + QString::fromLatin1(DEBUG_RESET_PATH), request, fresh_token(), false, 60.0);
        } catch (const accounts::AccountError& failure) {
            const bool waitable = failure.status == 429 || failure.status == 503;
            // Five busy answers in a row are waited out; the sixth rethrows the service's own
            // error. Any status other than 429 and 503 is rethrown at once.
            if (!waitable || busy >= DEBUG_RESET_BUSY_RETRIES) throw;
            if (!pacing.wait(reset_pause(busy++, failure.retry_after))) throw quitting();
            continue;
        }
        // An accepted answer ends the busy run, while `running` keeps growing, so long resets
        // settle at a 5 s pause unless the service names its own.
        busy = 0;
        const QString state = answer.is_object() ? json_text(answer, "state") : QString();
        if (!answer.is_object() || json_text(answer, "requestId") != request_id ||
            (state != u"running" && state != u"complete")) {
            throw Error(QStringLiteral("The cloud reset returned an invalid response."));
        }
        if (state == u"complete") return purge_documents(client, fresh_token(), request_id);
        if (!pacing.wait(reset_pause(running++, client.last_retry_after))) throw quitting();
    }
    throw Error(QStringLiteral("The reset needs another attempt to finish. Use Delete all again to resume it."));
}

QFuture<ResetOutcome> reset_cloud_async(const QString& account_id, const QString& request_id, const ClientFactory& client_factory) {
    // The ids and the factory are captured by value, because the caller's references may be gone
    // by the time the queued job starts.
    return library_worker().submit([account_id, request_id, client_factory]() -> ResetOutcome {
        try {
            accounts::EvrelleAccountClient client = make_client(client_factory);
            return {{}, reset_cloud(client, account_id, request_id)};
        } catch (const std::exception& failure) {
            return {error_text(failure), {}};
        }
    });
}

QFuture<QString> unpublish_async(const QString& author_id, const QString& remote_id, const ClientFactory& client_factory) {
    // A changed account and a failed request both come back as a sentence, so the caller has one
    // check: empty means withdrawn.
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
