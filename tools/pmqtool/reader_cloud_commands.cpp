// `pmqtool reader` operations of cloud delivery: the transport and its attempt journal, the
// delivery pass and status, reset purges and the notification cache, with clients from the
// account factory.
#include "reader_tool.h"

#include "common/error.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/cloud/cloud_delivery.h"
#include "reader_integration/cloud/cloud_purge.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/cloud/notifications.h"
#include "reader_integration/reader_service.h"

#include <memory>

namespace evrelle::pmqtool::reader_tool {

namespace {

using namespace evrelle::reader;

// The account the operation works for: `account` when given, else the cached profile's.
QString account_of(const OrderedJson& args, BetaClient& client) {
    // A named account is returned without asking the client, which lets the operations run on a
    // client that has no profile.
    if (optional_argument(args, "account")) return text_argument(args, "account");
    const std::optional<Json> profile = client.cached_profile();
    // A missing profile gives an empty account, so the one test below refuses both that and a
    // profile with an empty id.
    const QString account = profile ? json_text(json_member(*profile, "account", null_json()), "accountId") : QString();
    if (account.isEmpty()) throw Error("Please sign in first.");
    return account;
}

// The factory's client; with an account given, work on the journals alone still goes on when
// this build has no account service.
std::unique_ptr<BetaClient> client_for(const OrderedJson& args) {
    // Only an Error from the factory is handled; another kind of exception goes through.
    try {
        return account_beta_client();
    } catch (const Error&) {
        // Without a named account, account_of would need a profile from the client, so the
        // factory's own error is passed on unchanged.
        if (!optional_argument(args, "account")) throw;
        return std::make_unique<OfflineClient>();
    }
}

// Runs `body` with a transport of the account over the journal.
template <class Body>
OrderedJson with_transport(const OrderedJson& args, const ReaderStore* store, Body&& body) {
    // The order matters: the transport is built on the service and the client, and locals are
    // destroyed in reverse, so both outlive it. `body` must finish its work with the transport
    // before it returns, since all three end here.
    const ReaderService service(journal(store));
    const std::unique_ptr<BetaClient> client = client_for(args);
    CloudBetaTransport transport(service, *client, account_of(args, *client));
    return body(transport);
}

NotificationCache cache_of(const OrderedJson& args, const ReaderStore* store) {
    if (optional_argument(args, "account")) return NotificationCache(journal(store), text_argument(args, "account"));
    const std::unique_ptr<BetaClient> client = account_beta_client();
    return NotificationCache(journal(store), account_of(args, *client));
}

// A write without a status is listed with null, which keeps it apart from one with a status of 0.
OrderedJson rejected_rows(const std::vector<RejectedWrite>& rows) {
    OrderedJson list = OrderedJson::array();
    for (const RejectedWrite& row : rows)
        list.push_back({{"operation", json_of_text(row.operation)},
                        {"path", json_of_text(row.path)},
                        {"data", row.data},
                        {"status", row.status ? OrderedJson(*row.status) : OrderedJson()},
                        {"error", json_of_text(row.error)}});
    return list;
}

}  // namespace

// Maps each operation name to a function that takes the JSON arguments and the store. Operations
// run only for their effect return null, and failures leave as exceptions: BadArguments where a
// list argument has the wrong shape, Error where no account is signed in. Those that need the
// transport go through with_transport, which opens a new one for each call, so nothing is held in
// memory between two operations.
std::map<std::string, Operation> cloud_operations() {
    return {
        {"payload_hash",
         [](const OrderedJson& a, const ReaderStore*) {
             // Works on the argument alone and needs neither a store nor an account.
             const PayloadHash digest = payload_hash(argument(a, "value"));
             return OrderedJson{{"sha256", OrderedJson(digest.sha256.toStdString())}, {"size", digest.size}};
         }},
        {"queue_snapshot",
         [](const OrderedJson& a, const ReaderStore* s) {
             return with_transport(a, s, [&](CloudBetaTransport& transport) {
                 // The email and the invitation may be left out; the snapshot id is read as a
                 // required text.
                 transport.queue_snapshot(text_argument(a, "snapshot_id"), optional_text(a, "email"),
                                          optional_text(a, "invitation"));
                 return OrderedJson();
             });
         }},
        {"sync",
         [](const OrderedJson& a, const ReaderStore* s) {
             return with_transport(a, s, [&](CloudBetaTransport& transport) {
                 // Without `force` in the arguments this is an ordinary, unforced sync.
                 transport.sync(flag_argument(a, "force", false));
                 return OrderedJson();
             });
         }},
        {"cloud_pass",
         [](const OrderedJson&, const ReaderStore* s) {
             // Takes no arguments and names no account. The service is a temporary that lasts
             // until the pass has returned.
             cloud_pass(ReaderService(journal(s)));
             return OrderedJson();
         }},
        {"delivery_status",
         [](const OrderedJson&, const ReaderStore* s) {
             const ReaderService service(journal(s));
             OrderedJson rows = OrderedJson::array();
             // The callback is empty because only the status is asked for here. The rows are moved
             // out of the returned list instead of being copied.
             for (OrderedJson& row : CloudDelivery(service, [] {}).delivery_status()) rows.push_back(std::move(row));
             return rows;
         }},
        {"apply_purge",
         [](const OrderedJson& a, const ReaderStore* s) {
             return with_transport(a, s, [&](CloudBetaTransport& transport) {
                 // The arguments keep their keys in the order given, so the purge is first
                 // converted to the sorted form.
                 apply_purge(transport, to_sorted(argument(a, "purge")));
                 return OrderedJson();
             });
         }},
        {"rejected_writes",
         [](const OrderedJson& a, const ReaderStore* s) {
             // The rows are turned into JSON inside the body, while the transport that supplied
             // them still exists.
             return with_transport(a, s, [](CloudBetaTransport& transport) { return rejected_rows(transport.rejected_writes()); });
         }},
        {"retry_rejected",
         [](const OrderedJson& a, const ReaderStore* s) {
             return with_transport(a, s, [&](CloudBetaTransport& transport) {
                 // The write is picked by `operation`, a key that the rows of `rejected_writes`
                 // carry too.
                 transport.retry_rejected(text_argument(a, "operation"));
                 return OrderedJson();
             });
         }},
        {"discard_rejected",
         [](const OrderedJson& a, const ReaderStore* s) {
             return with_transport(a, s, [&](CloudBetaTransport& transport) {
                 transport.discard_rejected(text_argument(a, "operation"));
                 return OrderedJson();
             });
         }},
        {"notification_rows",
         [](const OrderedJson& a, const ReaderStore* s) {
             OrderedJson rows = OrderedJson::array();
             for (const auto& row : cache_of(a, s).rows()) rows.push_back(to_ordered(*row));
             return rows;
         }},
        {"notification_unread",
         [](const OrderedJson& a, const ReaderStore*) {
             // Judges the record given in the arguments and not one from the cache, so no account
             // is needed.
             return OrderedJson(NotificationCache::unread(to_sorted(argument(a, "record"))));
         }},
        {"notification_state",
         [](const OrderedJson& a, const ReaderStore* s) {
             QStringList ids;
             const OrderedJson& given = argument(a, "ids");
             if (!given.is_array()) throw BadArguments{};
             // Every id is checked before the cache is opened, so one that is not a string leaves
             // the cache unchanged even when it comes last. An empty list is accepted.
             for (const OrderedJson& id : given) {
                 if (!id.is_string()) throw BadArguments{};
                 ids.push_back(to_qstring(id.get_ref<const std::string&>()));
             }
             // The action is "read" unless the arguments name another.
             cache_of(a, s).state(ids, text_argument(a, "action", QStringLiteral("read")));
             return OrderedJson();
         }},
        {"notification_merge",
         [](const OrderedJson& a, const ReaderStore* s) {
             const OrderedJson& given = argument(a, "records");
             if (!given.is_array()) throw BadArguments{};
             std::vector<Json> records;
             for (const OrderedJson& record : given) records.push_back(to_sorted(record));
             // The account is settled by cache_of only after the records have been converted. The
             // checkpoint may be left out.
             cache_of(a, s).merge(records, optional_text(a, "checkpoint"));
             return OrderedJson();
         }},
        {"notification_sync",
         [](const OrderedJson&, const ReaderStore* s) {
             const ReaderService service(journal(s));
             const std::unique_ptr<BetaClient> client = account_beta_client();
             // The token has to be refreshed before the profile is requested; when that yields
             // nothing, the user is told to sign in and no sync is started.
             if (!client->refresh_token()) throw Error("Please sign in first.");
             const Json profile = client->profile();
             // Uses the account from the profile just requested, where notification_resolve makes
             // do with the cached one.
             NotificationSync(service, *client, json_member(profile, "account", null_json())).sync();
             return OrderedJson();
         }},
        {"notification_resolve",
         [](const OrderedJson& a, const ReaderStore* s) {
             const ReaderService service(journal(s));
             const std::unique_ptr<BetaClient> client = account_beta_client();
             const std::optional<Json> profile = client->cached_profile();
             // Being signed out is no error here: without a cached profile the account is an empty
             // object and resolve still runs. A profile that lacks the member gives null instead.
             const Json account = profile ? json_member(*profile, "account", null_json()) : Json::object();
             return to_ordered(NotificationSync(service, *client, account).resolve(text_argument(a, "id")));
         }},
    };
}

}  // namespace evrelle::pmqtool::reader_tool
