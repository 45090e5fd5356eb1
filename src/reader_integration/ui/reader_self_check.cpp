/*
 * Sends one manuscript snapshot and one reader comment through the window's own store, service and
 * controller, with only the cloud answered from memory. check() prepares a snapshot for a
 * synthetic reader, builds a comment event that quotes it, and lets the transport upload and sync
 * against SyntheticCloud. It then refreshes the controller and reads the results back from the
 * store, the bell and the controller's rows. The cloud keeps the last posted snapshot, and its
 * receipt answers are computed from it, so they depend on an earlier upload.
 */
#include "reader_integration/ui/reader_self_check.h"

#include "accounts/account_error.h"
#include "common/error.h"
#include "common/payload_hash.h"
#include "common/clock.h"
#include "common/ids.h"
#include "common/text.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/ui/bell.h"
#include "reader_integration/ui/open_comment.h"
#include "reader_integration/ui/reader_controller.h"
#include "reader_integration/validators.h"
#include "shell/main_window.h"

#include <QUrl>

namespace evrelle::reader {

namespace {

const char* const SYNTHETIC_ACCOUNT = "synthetic-author";
const char* const SYNTHETIC_READER = "packaged-reader@example.test";
const char* const SYNTHETIC_NAME = "Packaged Reader test";
// The emoji makes the ways of counting differ: the text has 36 code points, 37 UTF-16 units and 39
// UTF-8 bytes. It must be decoded with fromUtf8, since fromLatin1 would turn the emoji's four
// bytes into four characters.
const char* const SYNTHETIC_CONTENT = "A packaged snapshot with an emoji: 😀";
const char* const SYNTHETIC_SEQUENCE = "0000000000000001";

// The account service of the contract, answered from memory: no socket is ever opened. It keeps
// no credential vault, so the transport's session check always passes; its fixed refresh token
// only says that a login is there.
class SyntheticCloud : public BetaClient {
public:
    SyntheticCloud(QString snapshot_id, Json event) : snapshot_id_(std::move(snapshot_id)), event_(std::move(event)) {}

    QString endpoint() const override { return QStringLiteral("https://packaged-contract.invalid"); }
    QString bearer_token() override { return QStringLiteral("packaged-synthetic-token"); }
    std::optional<QString> refresh_token() const override { return QStringLiteral("packaged-synthetic-login"); }
    std::optional<Login> stored_login() override { return std::nullopt; }
    Json profile() override { return {{"account", account()}}; }
    std::optional<Json> cached_profile() override { return profile(); }
    // Goes through request() so that an invitation is answered by the same route table as
    // everything else.
    Json send_invitation(const OrderedJson& body, const QString& token) override {
        return request(endpoint() + QStringLiteral("/v1/invitations"), body, token, BETA_RESPONSE_CAP);
    }

    // Picks the answer from the path alone and ignores the host and the token. The presence of
    // data tells a post from a read where both share a path, as with receipts.
    Json request(const QString& url, const std::optional<OrderedJson>& data, const QString&, qint64) override {
        const QUrl address(url);
        // Taking the path without its query lets a paged address still match the suffix tests
        // below.
        const QString path = address.path();
        if (path == u"/v1/reader/purges") return {{"purges", Json::array()}};
        if (path == u"/v1/account") return account();
        if (path == u"/v1/invitations") return {{"invitationId", std::string(43, 'a')}};
        if (path.endsWith(u"/snapshots")) {
            // What the service keeps is the canonical text of what was posted, read back.
            const Json posted = data ? to_sorted(data->value("snapshot", OrderedJson())) : Json();
            // Text that does not parse back leaves this null, and check() then reports
            // readerCloudContract as false.
            uploaded = parse_json(payload_bytes(posted)).value_or(Json());
            const PayloadHash digest = payload_hash(uploaded);
            return {{"id", to_std(snapshot_id_)}, {"sha256", digest.sha256.toStdString()}, {"size", digest.size}};
        }
        // The first read, without a query, gets the one event; a read with any query gets an empty
        // page. The cursor is null both times, so paging ends here.
        if (path.endsWith(u"/events"))
            return {{"events", address.hasQuery() ? Json::array() : Json::array({event_})}, {"nextCursor", nullptr}};
        if (path.contains(u"/events/")) return event_;
        if (path.endsWith(u"/receipts")) {
            // A posted receipt is acknowledged with the hash it carried. A read instead reports
            // the reader's receipt for the uploaded snapshot, with an empty hash while nothing has
            // been uploaded.
            if (data) return {{"received", true}, {"sha256", data->value("sha256", std::string())}};
            const std::string sha = uploaded.is_null() ? std::string() : payload_hash(uploaded).sha256.toStdString();
            return {{"receipts", Json::array({Json{{"role", "reader"}, {"sha256", sha}}})}, {"nextCursor", nullptr}};
        }
        // A route the contract does not list fails loudly instead of getting an empty answer that
        // could pass for success.
        throw accounts::AccountError(QStringLiteral("Unexpected packaged contract route"));
    }

    // Null until a snapshot is posted, and replaced by each later post. check() reads it after the
    // sync passes.
    Json uploaded;

private:
    static Json account() { return {{"accountId", SYNTHETIC_ACCOUNT}, {"emailVerified", true}}; }

    QString snapshot_id_;
    Json event_;
};

// Whether a scheduler could listen on a local socket: it would offer a `server`.
template <class Scheduler>
constexpr bool offers_server = requires(Scheduler& scheduler) { scheduler.server; };

}  // namespace

// Works on the journal behind the window's controller, and nothing here removes the reader or the
// snapshot again.
std::map<QString, bool> check(shell::MainWindow& window) {
    // The cast gives null both when no integration is installed and when it is of another type,
    // and both end in the error below.
    auto* controller = dynamic_cast<ReaderController*>(window.reader_integration());
    if (!controller) throw Error("The reader controller is not installed.");
    const ReaderService& service = controller->service();
    const ReaderStore& store = controller->store();

    const QString reader_id = store.add_reader(QString::fromLatin1(SYNTHETIC_READER), QString::fromLatin1(SYNTHETIC_NAME));
    const Json& manifest = window.project().manifest;
    PushPayload payload;
    payload.document_id = json_text(manifest, "projectId");
    payload.source_version = json_text(manifest, "revisionId");
    payload.title = QString::fromLatin1(SYNTHETIC_NAME);
    payload.content = QString::fromUtf8(SYNTHETIC_CONTENT);
    payload.push_type = QStringLiteral("whole");
    const std::vector<Snapshot> prepared = service.prepare(payload, {reader_id});
    if (prepared.empty()) throw Error("The packaged snapshot was not prepared.");
    const Snapshot& snapshot = prepared.front();

    const QString comment_id = uid();
    // The comment selects the whole text, so its range runs from 0 to the UTF-16 length, 37 for
    // the synthetic content, and there is no text before or after it.
    Json comment = {{"comment_id", to_std(comment_id)},
                    {"snapshot_id", to_std(snapshot.snapshot_id)},
                    {"document_id", to_std(snapshot.document_id)},
                    {"reader_id", to_std(snapshot.reader_id)},
                    {"selected_text", to_std(snapshot.content)},
                    {"start_offset", 0},
                    {"end_offset", utf16_length(snapshot.content)},
                    {"text_before", ""},
                    {"text_after", ""},
                    {"comment", "Synthetic cloud contract feedback"},
                    {"created_at", to_std(now())},
                    {"status", "submitted"}};
    // Taken once the comment is complete: a field changed after this would no longer match the
    // sha256 and size in the event.
    const PayloadHash digest = payload_hash(comment);
    const Json event = {{"id", to_std(comment_id)},
                        {"kind", "comment"},
                        {"sequence", SYNTHETIC_SEQUENCE},
                        {"sha256", digest.sha256.toStdString()},
                        {"size", digest.size},
                        {"payload", comment}};

    // Declared before the transport that is built on it, so it is destroyed after the transport.
    SyntheticCloud cloud(snapshot.snapshot_id, event);
    CloudBetaTransport transport(service, cloud, QString::fromLatin1(SYNTHETIC_ACCOUNT));
    transport.queue_snapshot(snapshot.snapshot_id, QString::fromLatin1(SYNTHETIC_READER));
    transport.sync();
    // A snapshot posted in the first pass is now in cloud.uploaded, so a receipts request gets its
    // real hash even if the first pass asked before uploading.
    transport.sync();

    controller->refresh();
    std::optional<Notification> notified;
    // Looks for the comment by its fresh id, so notifications already in the store cannot match.
    for (Notification& notification : store.notifications())
        if (notification.annotation.value("comment_id", std::string()) == to_std(comment_id)) notified = notification;
    const NotificationBell* bell = controller->bell();
    // The stored notification must be unread while the bell, if there is one, counts none. The
    // bell is read before open_comment() runs, so opening the comment cannot affect this result.
    const bool listed = notified && notified->unread && (!bell || bell->unread() == 0);
    const bool opened = notified && open_comment(*controller, to_sorted(notified->annotation));

    const std::optional<SnapshotRow> received = store.latest_received(reader_id, snapshot.document_id);
    bool noted = false;
    const Json rows = controller->rows();
    for (const Json& row : rows) noted = noted || json_text(row, "id") == comment_id;
    // Each optional is tested before it is read, so a missing notification or receipt gives false
    // instead of failing. Comparing the uploaded content with the prepared one also shows that the
    // emoji survived encoding and parsing.
    return {
        {QStringLiteral("readerCloudContract"),
         cloud.uploaded.is_object() && json_text(cloud.uploaded, "content") == snapshot.content},
        {QStringLiteral("readerNotifications"), listed && opened},
        {QStringLiteral("readerSnapshotReceipt"), received && received->id == snapshot.snapshot_id},
        {QStringLiteral("readerFeedbackNotes"), noted},
        // Delivery goes only through the account service: the scheduler has no server of its own.
        {QStringLiteral("readerNoLocalServer"), !offers_server<CloudDelivery>},
    };
}

}  // namespace evrelle::reader
