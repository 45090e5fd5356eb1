// The author's requests: publications and their covers, insights, beta invitations and
// applications.
#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/url_encoding.h"
#include "common/base64.h"

#include <set>

namespace evrelle::accounts {

namespace {

// Refuses a page whose shape is wrong; INVALID_CURSOR is kept for a page that is sound but whose
// link to the next one cannot be followed.
const char* const INVALID_LIBRARY = "The publication service returned an invalid library.";
const char* const INVALID_CURSOR = "The publication service returned an invalid cursor.";

// Being noreturn, it lets a caller use the checked value straight after the call without a further
// branch.
[[noreturn]] void unexpected_answer() { throw AccountError(QString::fromUtf8(UNEXPECTED_RESPONSE_MESSAGE)); }

// The id is encoded but the action is appended as it stands, so pass a literal that already fits a
// URL path. Id "p1" with action "cover" gives the endpoint followed by
// /author/publications/p1/cover.
QString publication_path(const QString& endpoint, const QString& publication_id, const char* action) {
    return endpoint + QStringLiteral("/author/publications/") + percent_encoded(publication_id) + QLatin1Char('/') +
           QLatin1String(action);
}

// Pairs whose values are neither none nor empty.
QList<QPair<QString, QString>> non_empty(const QueryOptions& options) {
    QList<QPair<QString, QString>> pairs;
    // The test for none must come before the dereference. The order of the remaining pairs is that
    // of the options.
    for (const auto& [key, value] : options)
        if (value && !value->isEmpty()) pairs.append({key, *value});
    return pairs;
}


}  // namespace

// Follows the cursors page by page and gives the rows of all pages as one array, in the order
// received. One bad page or row throws, so the caller gets the whole library or nothing, never a
// part.
Json EvrelleAccountClient::author_publications(const QString& token) {
    const QString bearer = token.isEmpty() ? _token() : token;
    Json rows = Json::array();
    std::set<QString> seen;
    QString url = endpoint + QStringLiteral("/author/publications");
    for (int page = 1;; ++page) {
        const Json answer = _json(url, std::nullopt, bearer);
        // An answer that is no object is turned into null here, so it fails the array test below
        // with the same message as a missing list.
        const Json& publications = answer.is_object() ? json_member(answer, "publications", null_json()) : null_json();
        if (!publications.is_array()) throw AccountError(QString::fromUtf8(INVALID_LIBRARY));
        // The whole page is checked before its rows are added; a single row without a
        // publicationId refuses the library.
        for (const Json& row : publications)
            if (!row.is_object() || json_text(row, "publicationId").isEmpty()) throw AccountError(QString::fromUtf8(INVALID_LIBRARY));
        for (const Json& row : publications) rows.push_back(row);
        const Json& cursor = json_member(answer, "nextCursor", null_json());
        // Leaving here comes before the page limit is tested, so a library that ends exactly on
        // page MAX_PUBLICATION_PAGES is still returned. A missing cursor and a null one both mean
        // the last page.
        if (cursor.is_null()) return rows;
        // A cursor of another type becomes empty text, which the next check refuses.
        const QString next = cursor.is_string() ? json_text(cursor) : QString();
        // A repeated cursor would loop for ever, and so would a service that makes a new one on
        // every page: a library ends within a bounded number of pages.
        if (next.isEmpty() || !seen.insert(next).second || page >= MAX_PUBLICATION_PAGES)
            throw AccountError(QString::fromUtf8(INVALID_CURSOR));
        // Built anew from the endpoint, so cursors of earlier pages do not pile up in the query.
        url = endpoint + QStringLiteral("/author/publications?") + query_text({{QStringLiteral("cursor"), next}});
    }
}

// Succeeds only when the answer names the same publication and a final status; a success answer
// without that proof counts as unconfirmed and throws.
Json EvrelleAccountClient::unpublish_publication(const QString& publication_id) {
    const Json answer = _json(publication_path(endpoint, publication_id, "unpublish"), OrderedJson::object(), _token());
    const QString status = answer.is_object() ? json_text(answer, "status") : QString();
    const Json& echoed = answer.is_object() ? json_member(answer, "publicationId", null_json()) : null_json();
    // The echoed id must be a JSON string: the number 12 does not confirm the id "12". Either of
    // the two status words is enough.
    if (!echoed.is_string() || json_text(echoed) != publication_id || (status != u"pulled" && status != u"unpublished"))
        throw AccountError(QStringLiteral("The service did not confirm that this book was unpublished. Refresh My Books and retry."));
    return answer;
}

// Shares its address with update_publication_listing; passing no body is what sets the two calls
// apart.
Json EvrelleAccountClient::publication_listing(const QString& publication_id) {
    return _json(publication_path(endpoint, publication_id, "listing"), std::nullopt, _token());
}

Json EvrelleAccountClient::configure_publication_discovery(const QString& publication_id, const OrderedJson& version,
                                                           bool listed) {
    OrderedJson body = OrderedJson::object();
    body["version"] = version;
    body["listed"] = listed;
    return _json(publication_path(endpoint, publication_id, "discovery"), body, _token());
}

// The revision travels beside the listing and is sent exactly as given, with no check on this
// side.
Json EvrelleAccountClient::update_publication_listing(const QString& publication_id, const OrderedJson& revision,
                                                      const OrderedJson& listing) {
    OrderedJson body = OrderedJson::object();
    body["revision"] = revision;
    body["listing"] = listing;
    return _json(publication_path(endpoint, publication_id, "listing"), body, _token());
}

// Two limits apply: COVER_RESPONSE_CAP goes with the request, MAX_COVER_BYTES holds for the
// decoded image. They differ because Base64 spends four characters on three bytes, so a cover of
// 300000 bytes arrives as 400000 characters plus the JSON around it.
QByteArray EvrelleAccountClient::publication_cover(const QString& publication_id) {
    const Json answer =
        _json(publication_path(endpoint, publication_id, "cover"), std::nullopt, _token(), false, DEFAULT_TIMEOUT_SECONDS,
              COVER_RESPONSE_CAP);
    const Json& cover = answer.is_object() ? json_member(answer, "cover", null_json()) : null_json();
    if (!cover.is_string()) unexpected_answer();
    // The view points into a temporary string that lives until the end of this statement, so
    // nothing may keep it; the decoded bytes are a separate array.
    std::optional<QByteArray> bytes = strict_base64(QByteArrayView(cover.get<std::string>()));
    if (!bytes) throw ValueError("The publication cover is not valid Base64.");
    if (bytes->size() > MAX_COVER_BYTES) throw AccountError(QStringLiteral("The publication cover is too large."));
    return std::move(*bytes);
}

OrderedJson EvrelleAccountClient::author_insights(const QString& context, const QString& book_id, const QString& token) {
    // The context goes into the path unencoded, so it has to be one of these two words before the
    // URL is built.
    if (context != u"published" && context != u"beta") throw AccountError(QStringLiteral("Invalid Insights context."));
    return _ordered_json(endpoint + QStringLiteral("/v1/author/insights/") + context + QLatin1Char('/') +
                             percent_encoded(book_id),
                         std::nullopt, token.isEmpty() ? _token() : token, DEFAULT_TIMEOUT_SECONDS, INSIGHTS_RESPONSE_CAP);
}

// Filters that are none or empty are left out of the query, so a caller can pass its whole set of
// options without sorting out the unset ones.
OrderedJson EvrelleAccountClient::insights_snapshots(const QueryOptions& filters) {
    return _ordered_json(endpoint + QStringLiteral("/v1/author/insights/snapshots?") + query_text(non_empty(filters)),
                         std::nullopt, _token());
}

OrderedJson EvrelleAccountClient::insights_snapshot(const QString& snapshot_id) {
    return _ordered_json(endpoint + QStringLiteral("/v1/author/insights/snapshots/") + percent_encoded(snapshot_id),
                         std::nullopt, _token(), DEFAULT_TIMEOUT_SECONDS, INSIGHTS_RESPONSE_CAP);
}

// The ids travel as one "books" value in the order given: "b1" and "b2" become "b1,b2" before the
// query is encoded. An id must therefore not contain a comma itself.
OrderedJson EvrelleAccountClient::insights_comparison(const QStringList& book_ids) {
    return _ordered_json(endpoint + QStringLiteral("/v1/author/insights/comparison?") +
                             query_text({{QStringLiteral("books"), book_ids.join(QLatin1Char(','))}}),
                         std::nullopt, _token(), DEFAULT_TIMEOUT_SECONDS, INSIGHTS_RESPONSE_CAP);
}

// Sends the full payload first and, when the service answers 413, once more with the basic members
// alone. Both attempts use the bearer fetched at the start.
Json EvrelleAccountClient::send_beta_invitation(const OrderedJson& payload, const QString& token) {
    const QString bearer = token.isEmpty() ? _token() : token;
    OrderedJson basic = OrderedJson::object();
    if (payload.is_object())
        for (const char* key : {"email", "documentId", "documentTitle", "readerDisplayName"})
            if (payload.contains(key)) basic[key] = payload.at(key);
    const QString url = endpoint + QStringLiteral("/v1/invitations");
    try {
        return _json(url, payload, bearer);
    } catch (const AccountError& error) {
        // The preview metadata is what makes an invitation too large; the basic members keep its
        // identity (reader address and document), so the retry addresses the same invitation.
        if (error.status != 413 || !payload.is_object() || payload.size() <= basic.size()) throw;
    }
    // Stands outside the try block, so a second failure, another 413 included, reaches the caller.
    return _json(url, basic, bearer);
}

Json EvrelleAccountClient::author_invitation_action(const QString& invitation_id, const QString& action) {
    // The action becomes the last path segment as it stands, so anything but these two words is
    // refused before a request is made.
    if (action != u"resend" && action != u"remove") throw ValueError("Unknown invitation action.");
    return _json(endpoint + QStringLiteral("/v1/invitations/") + percent_encoded(invitation_id) + QLatin1Char('/') + action,
                 OrderedJson::object(), _token());
}

Json EvrelleAccountClient::beta_opportunity(const OrderedJson& metadata) {
    return _json(endpoint + QStringLiteral("/v1/beta-opportunities"), metadata, _token());
}

Json EvrelleAccountClient::beta_applications() {
    Json answer = _json(endpoint + QStringLiteral("/v1/beta-applications"), std::nullopt, _token(), false,
                        DEFAULT_TIMEOUT_SECONDS, APPLICATIONS_RESPONSE_CAP);
    // Only the presence of "applications" is checked; its type and its rows are left to the
    // caller.
    if (!answer.is_object() || !answer.contains("applications")) unexpected_answer();
    return answer;
}

// The decision lies in the path alone; the body is an empty object either way.
Json EvrelleAccountClient::beta_application_action(const QString& invitation_id, bool approve) {
    return _json(endpoint + QStringLiteral("/v1/beta-opportunities/") + percent_encoded(invitation_id) +
                     (approve ? QStringLiteral("/approve") : QStringLiteral("/reject")),
                 OrderedJson::object(), _token());
}

// An empty cursor is dropped by non_empty, which asks for the first page, while the role stays in
// the query for each page.
OrderedJson EvrelleAccountClient::author_betas(const QString& cursor, const QString& token) {
    return _ordered_json(endpoint + QStringLiteral("/v1/betas?") +
                             query_text(non_empty({{QStringLiteral("role"), QStringLiteral("author")},
                                                   {QStringLiteral("cursor"), cursor}})),
                         std::nullopt, token.isEmpty() ? _token() : token);
}

OrderedJson EvrelleAccountClient::beta_completions(const QString& invitation_id, const QString& cursor, const QString& token) {
    QString url = endpoint + QStringLiteral("/v1/betas/") + percent_encoded(invitation_id) + QStringLiteral("/completion");
    // The question mark is added together with the cursor, so the first page is asked for at the
    // bare address.
    if (!cursor.isEmpty()) url += QLatin1Char('?') + query_text({{QStringLiteral("cursor"), cursor}});
    return _ordered_json(url, std::nullopt, token.isEmpty() ? _token() : token);
}

// Posts to the address that beta_removal reads: the empty object passed here, against no body
// there, tells the two apart.
Json EvrelleAccountClient::request_beta_removal(const QString& document_id, const QString& token) {
    return _json(endpoint + QStringLiteral("/v1/beta-removals/") + percent_encoded(document_id), OrderedJson::object(),
                 token.isEmpty() ? _token() : token);
}

Json EvrelleAccountClient::beta_removal(const QString& document_id, const QString& token) {
    return _json(endpoint + QStringLiteral("/v1/beta-removals/") + percent_encoded(document_id), std::nullopt,
                 token.isEmpty() ? _token() : token);
}

// Works on the same document id as the two calls above, but has its own "/finish" address.
Json EvrelleAccountClient::finish_beta_removal(const QString& document_id, const QString& token) {
    return _json(endpoint + QStringLiteral("/v1/beta-removals/") + percent_encoded(document_id) + QStringLiteral("/finish"),
                 OrderedJson::object(), token.isEmpty() ? _token() : token);
}

}  // namespace evrelle::accounts
