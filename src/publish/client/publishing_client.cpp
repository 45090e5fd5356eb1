/*
 * Exchanges drafts, covers and finished packages with the publishing service through the account
 * client. Saving a draft strips what should stay on the device, uploads the cover if its checksum
 * is new, and only then sends the draft that refers to it. Publishing runs in a fixed order: check
 * the account, prepare, look once more if the server is still working, cancel if asked, activate,
 * and verify the returned record. Each save or publish reads its token once and uses it for all
 * its requests, and answers that do not fit are turned into exceptions.
 */
#include "publish/client/publishing_client.h"

#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/url_encoding.h"
#include "common/base64.h"
#include "common/digest.h"
#include "common/json_writer.h"

#include <QStringList>
#include <array>

namespace evrelle::publish {

using accounts::AccountError;
using accounts::EvrelleAccountClient;

namespace {

// Only changes under these keys alter draft_fingerprint. Adding a key here changes the fingerprint
// of every draft that contains it.
const std::array<const char*, 13> FINGERPRINT_KEYS{
    "book_id",    "edition_id", "projectId",   "authorProfile",      "workDetails", "contentDeclaration", "qualityCheck",
    "cover",      "readEdition", "bookDetails", "formatterCopyright", "pricing",     "rights"};

// The fields of the content check that save_draft sends; anything else in that section is left out
// of the upload.
const std::array<const char*, 10> CONTENT_CHECK_SUMMARY{
    "ran",           "method", "findings", "lexiconVersion", "youthReviewRequired", "interpretationVersion",
    "manuscriptFingerprint", "reviewPriorityVersion", "hardBlockPendingReview", "verificationRuleVersion"};

// Keys that describe this device, not the book: the manuscript's local path (often the author's
// user name) and the prepared operation, whose edition lives only here.
const std::array<const char*, 2> DEVICE_ONLY_KEYS{"manuscriptPath", "publishingOperation"};

const char* const TOKEN_CHANGED = "Your account changed. Reopen Publish before syncing this draft.";
const char* const OWNER_CHANGED = "Your account changed. The local draft is retained.";
const char* const PUBLISH_ACCOUNT_CHANGED = "Your account changed. Close publishing and sign in again.";
const char* const NOT_COMPLETED =
    "Publishing has not completed. Your current live edition is unchanged. Resume or retry this operation.";
const char* const NOT_CONFIRMED = "The server did not confirm activation. Keep this operation and check its status before retrying.";
const char* const COVER_UNVERIFIED = "The saved draft cover could not be verified.";

QString sha256_of(const QByteArray& bytes) { return QString::fromLatin1(sha256_hex(bytes)); }

// Keeps the members in the order given, which a request body built from a list of pairs relies on.
OrderedJson body_of(std::initializer_list<std::pair<const char*, Json>> members) {
    OrderedJson body = OrderedJson::object();
    for (const auto& [key, value] : members) append_member(body, key, to_ordered(value));
    return body;
}

// The `sub` claim of an ID token, or none when the token does not read as one.
std::optional<QString> token_subject(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() < 2) return std::nullopt;
    // The second part of the token holds the claims in the URL-safe Base64 alphabet. Without the
    // abort option Qt would skip invalid characters and return bytes from a damaged token.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const std::optional<Json> claims = parse_json(*decoded, 16);
    if (!claims || !claims->is_object()) return std::nullopt;
    const Json& subject = json_member(*claims, "sub", null_json());
    if (!subject.is_string()) return std::nullopt;
    return json_text(subject);
}

// An answer that is not an object gives an empty state, which matches none of the known ones, so
// publish ends in its failure branch.
QString state_of(const Json& operation) { return operation.is_object() ? json_text(operation, "state") : QString(); }

bool still_working(const QString& state) {
    return state == QLatin1String("validating") || state == QLatin1String("uploading") ||
           state == QLatin1String("processing");
}

// An empty string counts as absent, as null does; a value of any other type counts as present.
bool present(const Json& record, const char* key) {
    const Json& value = json_member(record, key, null_json());
    return value.is_string() ? !json_text(value).isEmpty() : !value.is_null();
}

}  // namespace

QString draft_fingerprint(const Json& draft) {
    Json content = Json::object();
    for (const char* key : FINGERPRINT_KEYS) {
        // A key the draft lacks is left out rather than written as null, so a missing value and an
        // explicit null give different fingerprints.
        if (draft.is_object() && draft.contains(key)) content[key] = draft[key];
    }
    // The hash covers the written bytes, so any change to this style would alter the fingerprint
    // of unchanged drafts.
    JsonStyle style;
    style.ensure_ascii = true;
    style.allow_nan = false;
    return sha256_of(QByteArray::fromStdString(write_json(content, style)));
}

// Only the id is encoded here. The action goes in as it is, so a caller must encode any variable
// part itself, as publish does with the operation id.
QString publication_url(const EvrelleAccountClient& client, const QString& publication_id, const QString& action) {
    return client.endpoint + QStringLiteral("/v1/publishing/") + accounts::percent_encoded(publication_id) +
           QLatin1Char('/') + action;
}

Json load_draft(EvrelleAccountClient& client, const QString& publication_id) {
    return client._json(publication_url(client, publication_id, QStringLiteral("draft")), std::nullopt, client._token());
}

// Works on a copy, so the caller's draft keeps its local keys and full content check. The new
// cover record reaches the caller through the returned answer.
Json save_draft(EvrelleAccountClient& client, const QString& publication_id, const Json& draft, const Json& revision,
                const Json& version, const std::optional<QByteArray>& cover, const std::optional<QString>& account_id) {
    const QString token = client._token();
    // A token that cannot be read has no subject, which also differs from the expected account and
    // stops the save before anything is sent. Without an account id the check is skipped.
    if (account_id && token_subject(token) != *account_id) throw AccountError(QString::fromUtf8(TOKEN_CHANGED));

    Json sent = draft.is_object() ? draft : Json::object();
    for (const char* key : DEVICE_ONLY_KEYS) sent.erase(key);
    // A cover that is missing or not an object becomes an empty object, so a storage record can be
    // added to it below.
    Json cover_section = json_member(sent, "cover", null_json()).is_object() ? sent["cover"] : Json::object();
    if (json_member(json_member(sent, "contentDeclaration", null_json()), "contentCheck", null_json()).is_object()) {
        Json& check = sent["contentDeclaration"]["contentCheck"];
        Json summary = Json::object();
        for (const char* key : CONTENT_CHECK_SUMMARY) {
            if (check.contains(key)) summary[key] = check[key];
        }
        check = std::move(summary);
    }

    // The cover goes first, so that the draft sent afterwards can already name the stored record.
    // If the upload fails, the draft is not sent.
    if (cover) {
        const QString checksum = sha256_of(*cover);
        const Json& storage = json_member(cover_section, "storage", null_json());
        // A cover whose checksum the draft already records is not uploaded again, so repeated
        // saves with the same picture send only the draft.
        if (checksum != json_text(storage, "checksum")) {
            const Json answer = client._json(publication_url(client, publication_id, QStringLiteral("cover")),
                                             body_of({{"cover", cover->toBase64().toStdString()}}), token, false,
                                             COVER_UPLOAD_TIMEOUT);
            const Json& stored = json_member(answer, "cover", null_json());
            // The stored record must name these bytes, or the draft would point at another cover.
            if (!stored.is_object() || json_text(stored, "checksum") != checksum) {
                throw AccountError(QString::fromUtf8(accounts::UNEXPECTED_RESPONSE_MESSAGE));
            }
            cover_section["storage"] = stored;
        }
    }
    sent["cover"] = cover_section;

    Json answer = client._json(publication_url(client, publication_id, QStringLiteral("draft")),
                               body_of({{"draft", sent}, {"baseRevision", revision}, {"baseVersion", version}}), token);
    if (!answer.is_object()) throw AccountError(QString::fromUtf8(accounts::UNEXPECTED_RESPONSE_MESSAGE));
    // This can only be checked once the server has answered, so when it throws, the draft request
    // has already been made.
    if (account_id && json_text(answer, "ownerUserId") != *account_id) throw AccountError(QString::fromUtf8(OWNER_CHANGED));
    // The caller gets back the cover section that was sent, with any new storage record, so a
    // later save built on it can skip the upload.
    answer["cover"] = cover_section;
    return answer;
}

QByteArray load_cover(EvrelleAccountClient& client, const QString& publication_id, const QString& checksum) {
    const QString url = publication_url(client, publication_id, QStringLiteral("cover")) + QLatin1Char('?') +
                        accounts::query_text({{QStringLiteral("checksum"), checksum}});
    const Json answer = client._json(url, std::nullopt, client._token(), false, accounts::DEFAULT_TIMEOUT_SECONDS,
                                     COVER_DOWNLOAD_CAP);
    const Json& text = json_member(answer, "cover", null_json());
    const std::optional<QByteArray> bytes =
        text.is_string() ? strict_base64(QByteArray::fromStdString(text.get<std::string>())) : std::nullopt;
    // A missing cover, one that is not text and one that is not strict Base64 all end here with a
    // ValueError; bytes that decode but have another checksum give an AccountError.
    if (!bytes) throw ValueError(QStringLiteral("The saved draft cover is not valid Base64."));
    if (sha256_of(*bytes) != checksum) throw AccountError(QString::fromUtf8(COVER_UNVERIFIED));
    return *bytes;
}

// Returns only a record that the server reports as published and that fits the manifest and the
// package; every other outcome throws.
Json publish(EvrelleAccountClient& client, const QString& account_id, const QByteArray& package, const Json& manifest,
             const Json& /*draft: required by the caller, never sent*/, const QString& operation_id, const Json& revision,
             const Json& base_version, qint64 base_number, const StageFunction& stage, const CancelledFunction& cancelled) {
    const QString token = client._token();
    const auto report = [&](const char* text) {
        if (stage) stage(QString::fromUtf8(text));
    };
    const Json account = client._json(client.endpoint + QStringLiteral("/v1/account"), std::nullopt, token);
    // The account is asked for before the package is sent. A missing emailVerified reads as null,
    // which is not true, and so refuses just as false does.
    if (json_text(account, "accountId") != account_id || json_member(account, "emailVerified", null_json()) != Json(true)) {
        throw AccountError(QString::fromUtf8(PUBLISH_ACCOUNT_CHANGED));
    }

    report(UPLOAD_STAGE);
    const QString publication_id = json_text(manifest, "publicationId");
    // Cancel and activate send the same body, so both act on the operation that prepare was given.
    const OrderedJson operation_body = body_of({{"operationId", operation_id.toStdString()}});
    Json operation = client._json(publication_url(client, publication_id, QStringLiteral("prepare")),
                                  body_of({{"operationId", operation_id.toStdString()},
                                           {"draftRevision", revision},
                                           {"baseVersion", base_version},
                                           {"baseNumber", base_number},
                                           {"package", package.toBase64().toStdString()}}),
                                  token, false, PREPARE_TIMEOUT);
    // One more look only: the program does not poll; a retry resumes the operation.
    if (still_working(state_of(operation))) {
        operation = client._json(publication_url(client, publication_id,
                                                 QStringLiteral("operations/") + accounts::percent_encoded(operation_id)),
                                 std::nullopt, token);
    }
    // Cancelling is looked at once, after the upload and before activation, and an operation
    // already published is left alone. The answer replaces the operation, so activation follows
    // only if its state is "ready".
    if (cancelled && cancelled() && state_of(operation) != QLatin1String("published")) {
        operation = client._json(publication_url(client, publication_id, QStringLiteral("cancel")), operation_body, token,
                                 false, CANCEL_TIMEOUT);
    }
    // An operation that prepare already reports as published, as a resumed one may be, skips
    // activation and goes straight to the verification below.
    if (state_of(operation) == QLatin1String("ready")) {
        report(ACTIVATE_STAGE);
        operation = client._json(publication_url(client, publication_id, QStringLiteral("activate")), operation_body, token,
                                 false, ACTIVATE_TIMEOUT);
    }

    const QString state = state_of(operation);
    if (state != QLatin1String("published")) {
        QStringList messages;
        const Json& validation = json_member(operation, "validation", null_json());
        if (validation.is_array()) {
            for (const Json& entry : validation) {
                if (entry.is_object()) messages.append(json_text(entry, "message"));
            }
        }
        // Validation messages from the server take the place of the general text, one on each
        // line. The state travels with the error so that the caller can tell how far the operation
        // got.
        AccountError failure(messages.isEmpty() ? QString::fromUtf8(NOT_COMPLETED) : messages.join(QLatin1Char('\n')));
        failure.operation_state = state;
        throw failure;
    }

    const Json& record = json_member(operation, "publication", null_json());
    // The state alone is not enough: the record must name this publication and version, be marked
    // published with a version id and a date, and carry the SHA-256 of the very package sent. One
    // mismatch makes the result unconfirmed.
    const bool confirmed = record.is_object() &&
                           json_member(record, "publicationId", null_json()) == json_member(manifest, "publicationId", null_json()) &&
                           json_member(record, "version", null_json()) == json_member(manifest, "version", null_json()) &&
                           json_member(record, "status", null_json()) == Json("published") &&
                           present(record, "currentVersionId") && present(record, "publishedAt") &&
                           json_text(record, "packageSha256") == sha256_of(package);
    if (!confirmed) throw AccountError(QString::fromUtf8(NOT_CONFIRMED));
    // The record refers into the local operation and is copied into the return value before that
    // is destroyed.
    return record;
}

}  // namespace evrelle::publish
