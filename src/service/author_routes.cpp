/*
 * Answers the requests an author's program makes about its own work: the library and its listings,
 * live packages, Insights, beta invitations, applications and opportunities, the removal of a beta
 * read, and an administrator's content reset. author_request picks a handler by the path, and the
 * handler checks the method and shape of the request, then does its database work inside one read
 * or write transaction. Rows are looked up together with the caller's account id, so an id of
 * another account is answered like an unknown one. Lists that come in pages hand out signed
 * cursors. insights_test_request stands apart from that dispatch and fills the Insights store that
 * the other handlers read.
 */
#include "service/author_routes.h"

#include "common/clock.h"
#include "common/ids.h"
#include "common/reading_edition.h"
#include "common/text.h"
#include "service/account_routes.h"
#include "service/beta_routes.h"
#include "service/beta_store.h"
#include "service/crypto.h"
#include "service/database.h"
#include "service/identity.h"
#include "service/insights_store.h"
#include "service/listing_review.h"
#include "service/notification_store.h"
#include "service/publishing_routes.h"
#include "service/publishing_store.h"
#include "service/state.h"
#include "service/reset_store.h"
#include "service/store.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <algorithm>

namespace evrelle::service {

namespace {

// Refusals the author can act on are status 400 with a sentence to show. The helpers below fix the
// wording, so an id that does not exist and one that belongs to someone else read the same.
Response author_refusal(const QString& sentence) { return error_response(400, sentence); }
Response no_such_path() { return error_response(404, QStringLiteral("This account service path does not exist.")); }
Response not_an_object() { return author_refusal(QStringLiteral("The request body must be a JSON object.")); }
Response unknown_publication() { return author_refusal(QStringLiteral("No publication with this id belongs to your account.")); }
Response unknown_invitation() { return author_refusal(QStringLiteral("No invitation with this id belongs to your account.")); }
Response unknown_application() { return author_refusal(QStringLiteral("No application with this id belongs to your account.")); }

bool get_request(const Request& request) { return request.method == "GET"; }
bool post_request(const Request& request) { return request.method == "POST"; }

// A cursor names the last row of a page for one account, signed with the service's key so that
// only cursors this service made are taken. It lives as long as the running service.
QByteArray cursor_mac(const QByteArray& key, const QString& account_id, const QByteArray& position,
                      const char* list = "publications") {
    // The list's name and the account are part of the signed text, so a cursor fails its check
    // when it is sent to another list or by another account. The first 16 bytes of the HMAC-SHA256
    // are kept, which make 22 characters of Base64.
    return QMessageAuthenticationCode::hash(QByteArray(list) + '\n' + account_id.toUtf8() + '\n' + position, key,
                                            QCryptographicHash::Sha256)
        .left(16);
}

// The URL alphabet has no '.', '+', '/' or '=', so a cursor fits in a query string unescaped and
// '.' can separate its two parts.
constexpr auto URL_BASE64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// For sequence number 42 the position is the text "42", which encodes to "NDI"; the cursor is then
// "NDI.", followed by the 22 characters of the signature.
QString make_cursor(const QByteArray& key, const QString& account_id, std::int64_t seq) {
    const QByteArray position = QByteArray::number(qint64(seq));
    return QString::fromLatin1(position.toBase64(URL_BASE64) + '.' + cursor_mac(key, account_id, position).toBase64(URL_BASE64));
}

// Undoes make_cursor and answers nullopt for anything that function did not make for this account:
// a wrong number of parts, an overlong text, bad Base64 or a signature that differs. The number is
// parsed only after the signature matched.
std::optional<std::int64_t> read_cursor(const QByteArray& key, const QString& account_id, const QString& cursor) {
    const QList<QByteArray> parts = cursor.toLatin1().split('.');
    if (parts.size() != 2 || cursor.size() > 200) return std::nullopt;
    const auto position = QByteArray::fromBase64Encoding(parts[0], URL_BASE64 | QByteArray::AbortOnBase64DecodingErrors);
    const auto mac = QByteArray::fromBase64Encoding(parts[1], URL_BASE64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!position || !mac || !equal_secrets(*mac, cursor_mac(key, account_id, *position))) return std::nullopt;
    bool ok = false;
    const qint64 seq = position.decoded.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(seq) : std::nullopt;
}

// A library row: the publication and, once an edition went live, what the author's program needs
// to know that edition by (its version, number and package digest) and the manuscript it came from.
Json publication_row(const Publication& publication, const Json& live) {
    // updatedAt starts as the creation time, so a publication that never went live still has one;
    // the publication time of a live edition replaces it below.
    Json row{{"publicationId", publication.id.toStdString()}, {"title", publication.title.toStdString()},
             {"status", publication.status.toStdString()},   {"listed", publication.listed},
             {"revision", publication.revision},             {"createdAt", publication.created_at.toStdString()},
             {"authorId", publication.account_id.toStdString()},
             {"updatedAt", publication.created_at.toStdString()}};
    if (!live.is_object()) return row;
    // Members that are missing or null in the live edition are left out of the row instead of
    // being sent as null. The values are copied as JSON, so a number stays a number.
    for (const char* key : {"projectId", "versionNumber", "packageSha256", "publishedAt"})
        if (const Json& value = json_member(live, key, null_json()); !value.is_null()) row[key] = value;
    if (const Json& version = json_member(live, "version", null_json()); version.is_string()) row["currentVersion"] = version;
    if (const Json& published = json_member(live, "publishedAt", null_json()); published.is_string()) row["updatedAt"] = published;
    return row;
}

// The owner's live edition as it was published: its package in Base64.
Response live_edition(ServiceState& state, const Account& account, const QString& id) {
    // The ownership check comes first because the live edition is then looked up by the
    // publication id alone. A missing digest and a package file that cannot be opened get the same
    // answer, since in both cases there is nothing to send.
    Store& store = state.store();
    return db::read_transaction(store.database(), [&]() -> Response {
        if (!store.publication(account.id, id)) return unknown_publication();
        PublishingStore publishing(store.database());
        const Json live = publishing.live(id);
        const QString digest = live.is_object() ? json_text(live, "packageSha256") : QString();
        if (digest.isEmpty()) return author_refusal(QStringLiteral("This publication has no live edition."));
        QFile file(package_path(state, digest));
        if (!file.open(QIODevice::ReadOnly)) return author_refusal(QStringLiteral("This publication has no live edition."));
        return json_response(200, Json{{"package", file.readAll().toBase64().toStdString()}});
    });
}

// Pages through the caller's publications in sequence order. No cursor means a start after 0;
// otherwise the cursor's number is the last row the program already has.
Response library_page(const Request& request, ServiceState& state, const Account& account) {
    std::int64_t after = 0;
    const QString cursor = request.query_value(QStringLiteral("cursor"));
    if (!cursor.isEmpty()) {
        const std::optional<std::int64_t> position = read_cursor(state.signing_key(), account.id, cursor);
        if (!position) return author_refusal(QStringLiteral("The library cursor is not valid. Reload the library."));
        after = *position;
    }
    // One row more than a page is asked for, only to learn whether another page follows. With a
    // page of 3 and 4 rows found, 3 are answered and the cursor names the third, so the fourth
    // opens the next page; with exactly 3 found, nextCursor is null.
    const QList<Publication> found = state.store().publications_after(account.id, after, PUBLICATION_PAGE + 1);
    PublishingStore publishing(state.store().database());
    Json rows = Json::array();
    for (qsizetype index = 0; index < found.size() && index < PUBLICATION_PAGE; ++index)
        rows.push_back(publication_row(found[index], publishing.live(found[index].id)));
    const Json next = found.size() > PUBLICATION_PAGE
                          ? Json(make_cursor(state.signing_key(), account.id, found[PUBLICATION_PAGE - 1].seq).toStdString())
                          : Json(nullptr);
    return json_response(200, Json{{"publications", rows}, {"nextCursor", next}});
}

// Two segments name the library itself; four name an action on the publication whose id is
// path[2]. Method and action are checked together before the transaction opens, and the branches
// inside rely on that: whatever reaches the end can only be a posted listing.
Response publication_request(const Request& request, const QStringList& path, ServiceState& state, const Account& account) {
    if (path.size() == 2 && get_request(request)) return library_page(request, state, account);
    if (path.size() != 4) return no_such_path();
    const QString& action = path[3];
    const bool known = (get_request(request) && (action == u"listing" || action == u"cover")) ||
                       (post_request(request) && (action == u"unpublish" || action == u"discovery" || action == u"listing"));
    if (!known) return no_such_path();
    Store& store = state.store();
    const QString& id = path[2];
    // Reading the revision, comparing it and saving the new one happen in one write transaction,
    // so no other change can slip in between.
    return db::write_transaction(store.database(), [&]() -> Response {
        std::optional<Publication> publication = store.publication(account.id, id);
        if (!publication) return unknown_publication();
        if (get_request(request) && action == u"listing") return json_response(200, listing_answer(state, *publication));
        // The listing was answered just above, so the remaining GET is the cover.
        if (get_request(request)) {
            if (publication->cover.isEmpty()) return author_refusal(QStringLiteral("This publication has no cover."));
            return json_response(200, Json{{"cover", publication->cover.toBase64().toStdString()}});
        }
        if (action == u"unpublish") {
            // Repeating it answers the same: the book stays unpublished.
            store.set_publication_status(id, QStringLiteral("unpublished"));
            return json_response(200, Json{{"publicationId", id.toStdString()}, {"status", "unpublished"}});
        }
        const std::optional<Json> body = json_body(request);
        if (!body) return not_an_object();
        if (action == u"discovery") {
            const Json& version = json_member(*body, "version", null_json());
            const Json& listed = json_member(*body, "listed", null_json());
            if (!listed.is_boolean()) return author_refusal(QStringLiteral("listed must be true or false."));
            // The edition's version may be a number or a text, and it goes to the store and back
            // in the answer in the form it was sent.
            if (!version.is_number_integer() && !version.is_string()) {
                return author_refusal(QStringLiteral("version must be a whole number or a text."));
            }
            store.set_publication_discovery(id, version, listed.get<bool>());
            return json_response(200, Json{{"publicationId", id.toStdString()}, {"version", version}, {"listed", listed}});
        }
        const Json& revision = json_member(*body, "revision", null_json());
        const Json& listing = json_member(*body, "listing", null_json());
        if (!revision.is_number_integer() || !listing.is_object()) {
            return author_refusal(QStringLiteral("Send the listing's revision (a whole number) and the listing (an object)."));
        }
        // The program must send the revision it last read. If the stored revision is 7 and two
        // windows both send 7, the first is saved as 8 and the second gets 409, so it cannot
        // overwrite the first one's changes unseen.
        if (revision.get<std::int64_t>() != publication->revision) {
            return error_response(409, QStringLiteral("This listing was changed elsewhere. Reload it and try again."));
        }
        // Keys the page does not edit (the edition's genres and age range) stay as published.
        Json merged = publication->listing;
        // The merge goes one level deep: a key that is sent replaces the whole stored value, and a
        // key that is left out keeps its old one. A sent null is stored as null; it does not
        // remove the key.
        for (const auto& [key, value] : listing.items()) merged[key] = value;
        publication->listing = std::move(merged);
        publication->revision += 1;
        // The answer reads the live edition's package for its review: it is built once, for the
        // size check and the reply.
        const Json answer = listing_answer(state, *publication);
        // The size is measured in bytes of the finished JSON answer, with 1024 bytes kept free
        // below the cap. The check stands before the store call, so a refused listing leaves the
        // saved one and its revision as they were.
        if (qsizetype(answer.dump().size()) > CLIENT_ANSWER_CAP - 1024) {
            return author_refusal(QStringLiteral("The listing is too large."));
        }
        store.set_publication_listing(id, publication->listing, publication->revision);
        return json_response(200, answer);
    });
}

Response unknown_book() { return author_refusal(QStringLiteral("No book with this id belongs to your account.")); }

// An answer whose objects keep the member order they were stored with.
Response ordered_response(const OrderedJson& body) {
    // The body is compact JSON with non-ASCII characters left as UTF-8. The `replace` handler
    // matters: with the default one, a stored text holding invalid UTF-8 would make dump() throw.
    Response response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    response.body = QByteArray::fromStdString(body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
    return response;
}

// An ISO-8601 date ("2026-01-05", midnight UTC) or date and time (UTC unless it names an offset),
// as milliseconds since the epoch.
std::optional<std::int64_t> iso_instant(const QString& text) {
    // Tried first because a bare date is the simplest form; the length test keeps a date followed
    // by a time from being cut down to its midnight. "2026-01-05" gives 1767571200000.
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid() && text.size() == 10) return QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid()) moment = QDateTime::fromString(text, Qt::ISODate);
    // 16 characters is the length of "2026-01-05T10:00", the shortest date and time taken here.
    if (!moment.isValid() || text.size() < 16) return std::nullopt;
    // A text without an offset is parsed as local time. setTimeSpec keeps the clock reading and
    // only relabels it as UTC, where a conversion would shift it by the server's own offset:
    // "2026-01-05T10:00" gives 1767607200000 on any machine.
    if (moment.timeSpec() == Qt::LocalTime) moment.setTimeSpec(Qt::UTC);
    return moment.toMSecsSinceEpoch();
}

// The position is a pair, creation time and row number, such as "1767571200000:12", because two
// reports may carry the same creation time and the time alone would not say where the page ended.
QString snapshot_cursor(const QByteArray& key, const QString& account_id, const InsightsSnapshotRow& row) {
    const QByteArray position = QByteArray::number(qint64(row.created_ms)) + ':' + QByteArray::number(qint64(row.row));
    return QString::fromLatin1(position.toBase64(URL_BASE64) + '.' +
                               cursor_mac(key, account_id, position, "insights-snapshots").toBase64(URL_BASE64));
}

// Counterpart of snapshot_cursor, with the checks of read_cursor. It has to name the same list as
// the writer did, otherwise no signature would match.
std::optional<std::pair<std::int64_t, std::int64_t>> read_snapshot_cursor(const QByteArray& key, const QString& account_id,
                                                                           const QString& cursor) {
    const QList<QByteArray> parts = cursor.toLatin1().split('.');
    if (parts.size() != 2 || cursor.size() > 200) return std::nullopt;
    const auto position = QByteArray::fromBase64Encoding(parts[0], URL_BASE64 | QByteArray::AbortOnBase64DecodingErrors);
    const auto mac = QByteArray::fromBase64Encoding(parts[1], URL_BASE64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!position || !mac || !equal_secrets(*mac, cursor_mac(key, account_id, *position, "insights-snapshots"))) {
        return std::nullopt;
    }
    const QList<QByteArray> numbers = position.decoded.split(':');
    bool time_ok = false;
    bool row_ok = false;
    // value() answers an empty text for a part that is not there, and that fails to parse, so
    // reading both parts before the count is checked cannot run past the list.
    const qint64 created = numbers.value(0).toLongLong(&time_ok);
    const qint64 row = numbers.value(1).toLongLong(&row_ok);
    if (numbers.size() != 2 || !time_ok || !row_ok) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>(created, row);
}

// Lists the caller's frozen reports by their summaries, optionally narrowed to a book and a
// starting date. A date or cursor that is sent but cannot be read is refused; ignoring it would
// answer a list the program did not ask for.
Response snapshot_list(const Request& request, ServiceState& state, const Account& account, InsightsStore& insights) {
    InsightsSnapshotQuery query;
    query.book_id = request.query_value(QStringLiteral("bookId"));
    const QString since = request.query_value(QStringLiteral("since"));
    if (!since.isEmpty()) {
        query.since_ms = iso_instant(since);
        if (!query.since_ms) {
            return author_refusal(QStringLiteral("since must be an ISO date such as 2026-01-31."));
        }
    }
    const QString cursor = request.query_value(QStringLiteral("cursor"));
    if (!cursor.isEmpty()) {
        query.after = read_snapshot_cursor(state.signing_key(), account.id, cursor);
        if (!query.after) return author_refusal(QStringLiteral("The snapshot cursor is not valid. Reload the list."));
    }
    // The extra row only tells whether to send a cursor, as in library_page; the cursor names the
    // last row that was answered, not the extra one.
    query.limit = INSIGHTS_SNAPSHOT_PAGE + 1;
    const QList<InsightsSnapshotRow> rows = insights.snapshots(account.id, query);
    OrderedJson list = OrderedJson::array();
    for (qsizetype index = 0; index < rows.size() && index < INSIGHTS_SNAPSHOT_PAGE; ++index) list.push_back(rows[index].summary);
    OrderedJson answer = OrderedJson::object();
    append_member(answer, "snapshots", std::move(list));
    append_member(answer, "nextCursor",
                  rows.size() > INSIGHTS_SNAPSHOT_PAGE
                      ? OrderedJson(snapshot_cursor(state.signing_key(), account.id, rows[INSIGHTS_SNAPSHOT_PAGE - 1]).toStdString())
                      : OrderedJson(nullptr));
    return ordered_response(answer);
}

// The current results of one of the caller's published books, with the book's saved reports.
Response published_results(ServiceState& state, const Account& account, InsightsStore& insights, const QString& book) {
    // Stored results for this account are enough to show the book. Only when there are none is the
    // publication looked up, to tell a book still waiting for its first results from one that is
    // not the caller's.
    std::optional<OrderedJson> payload = insights.current(account.id, QStringLiteral("published"), book);
    if (!payload && !state.store().publication(account.id, book)) return unknown_book();
    InsightsSnapshotQuery query;
    query.book_id = book;
    query.limit = INSIGHTS_LISTED_SNAPSHOTS;
    OrderedJson listed = OrderedJson::array();
    // Just the id and the time of each report are listed here; the whole report is fetched by its
    // id through insights_request.
    for (const InsightsSnapshotRow& row : insights.snapshots(account.id, query)) {
        OrderedJson entry = OrderedJson::object();
        append_member(entry, "snapshotId", row.summary.value("snapshotId", OrderedJson()));
        append_member(entry, "createdAt", row.summary.value("createdAt", OrderedJson()));
        listed.push_back(std::move(entry));
    }
    // The program recognises this state by awaitingFirstSync. Reports saved earlier are still
    // listed, so they can be opened before any current results exist.
    if (!payload) {
        // The daily processing has not run for this book yet.
        OrderedJson pending = OrderedJson::object();
        append_member(pending, "context", "published");
        append_member(pending, "awaitingFirstSync", true);
        append_member(pending, "snapshots", std::move(listed));
        return ordered_response(pending);
    }
    // The member assignment below would throw on JSON that is not an object, so damaged results
    // are answered as an error of the service.
    if (!payload->is_object()) return error_response(500, QStringLiteral("The stored Insights results are damaged."));
    (*payload)["snapshots"] = std::move(listed);
    return ordered_response(*payload);
}

// One book's figures side by side with the others: the members the comparison reads.
OrderedJson comparison_entry(const QString& book, const OrderedJson& payload) {
    OrderedJson entry = OrderedJson::object();
    append_member(entry, "bookId", book.toStdString());
    // Copies the named members of one section. A section that is missing or not an object is left
    // out of the entry, and so is a missing member within it, so the reader must expect gaps and
    // not nulls.
    const auto block = [&](const char* name, std::initializer_list<const char*> keys) {
        const auto found = payload.find(name);
        if (found == payload.end() || !found->is_object()) return;
        OrderedJson part = OrderedJson::object();
        for (const char* key : keys) {
            const auto value = found->find(key);
            if (value == found->end()) continue;
            // The string_view compares the characters; comparing the two const char pointers would
            // compare addresses. Chapters get their own branch because only their rereads are
            // kept.
            if (std::string_view(key) == "chapters" && value->is_array()) {
                OrderedJson chapters = OrderedJson::array();
                for (const OrderedJson& chapter : *value) {
                    OrderedJson kept = OrderedJson::object();
                    if (chapter.is_object() && chapter.contains("rereads")) append_member(kept, "rereads", chapter["rereads"]);
                    // One object is added per chapter even when it has no rereads, so positions
                    // still match the chapters: [{"rereads": 2, "pace": 5}, {}] becomes
                    // [{"rereads": 2}, {}].
                    chapters.push_back(std::move(kept));
                }
                append_member(part, key, std::move(chapters));
            } else {
                append_member(part, key, *value);
            }
        }
        append_member(entry, name, std::move(part));
    };
    block("basic", {"started", "completionRate"});
    block("behavior", {"averageSessionSeconds", "averageActiveSeconds", "returnRate", "medianSessionsToCompletion", "averagePace",
                       "chapters"});
    block("discovery", {"sampleStarts", "sampleCompletionRate", "pageViews", "sampleToPurchaseConversion"});
    if (const auto test = payload.find("testData"); test != payload.end()) append_member(entry, "testData", *test);
    return entry;
}

// Answers the figures of the listed books in the order they were asked for. A book without stored
// results for this account is skipped, so the answer may hold fewer entries than the request
// named; an empty request gives an empty list.
Response comparison(const Request& request, const Account& account, InsightsStore& insights) {
    const QString asked = request.query_value(QStringLiteral("books"));
    QStringList books;
    // Empty parts and repeats are dropped before the limit is applied: "a,b,,a" counts as two
    // books.
    for (const QString& book : asked.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!books.contains(book)) books << book;
    if (books.size() > INSIGHTS_COMPARED_BOOKS) {
        return author_refusal(QStringLiteral("Compare at most %1 books at a time.").arg(INSIGHTS_COMPARED_BOOKS));
    }
    OrderedJson entries = OrderedJson::array();
    for (const QString& book : books) {
        const std::optional<OrderedJson> payload = insights.current(account.id, QStringLiteral("published"), book);
        if (payload && payload->is_object()) entries.push_back(comparison_entry(book, *payload));
    }
    OrderedJson answer = OrderedJson::object();
    append_member(answer, "books", std::move(entries));
    return ordered_response(answer);
}

// The reading progress of a beta read: one row per invitation of the caller's for the document
// that was not removed, with the reader's reported progress and comments; stored beta results join
// that answer. Runs inside the caller's read transaction.
Response beta_insights(Store& store, InsightsStore& insights, const Account& account, const QString& document) {
    OrderedJson rows = OrderedJson::array();
    {
        for (const Invitation& invitation : store.document_invitations(account.id, document)) {
            if (invitation.state == u"removed") continue;
            const BetaReaderState reader = beta_store::reader_state(store.database(), invitation.id);
            const beta_store::CommentEvents comments = beta_store::comment_events(store.database(), invitation.id);
            // The service writes its times in one form, which sorts as text.
            const QString activity = std::max(reader.progress_at, comments.newest);
            OrderedJson row = OrderedJson::object();
            append_member(row, "invitationId", invitation.id.toStdString());
            // A reader who has reported nothing yet counts as being at 0.
            append_member(row, "progress", reader.progress.value_or(0.0));
            append_member(row, "lastActivity", activity.isEmpty() ? OrderedJson(nullptr) : OrderedJson(activity.toStdString()));
            append_member(row, "comments", comments.count);
            rows.push_back(std::move(row));
        }
    }
    std::optional<OrderedJson> stored = insights.current(account.id, QStringLiteral("beta"), document);
    // Without stored beta results the answer is an object holding betaProgress alone. The rows are
    // set last, so they replace a betaProgress that the stored results may carry.
    OrderedJson answer = stored && stored->is_object() ? std::move(*stored) : OrderedJson::object();
    answer["betaProgress"] = std::move(rows);
    return ordered_response(answer);
}

// Insights for their owner: the stored current results and frozen reports, and a beta read's
// reading progress.
Response insights_request(const Request& request, const QStringList& path, ServiceState& state, const Account& account) {
    // The path counts from the version segment, so path[3] is the view and path[4] an id: four
    // segments for a list or the comparison, five for one item.
    const qsizetype size = path.size();
    if (!get_request(request)) return no_such_path();
    Store& store = state.store();
    // A single read transaction spans the queries of a request, so results, reports and
    // invitations all come from the same state of the database.
    return db::read_transaction(store.database(), [&]() -> Response {
        InsightsStore insights(store.database());
        if (size == 4 && path[3] == u"snapshots") return snapshot_list(request, state, account, insights);
        // Must stand before the general five-segment branch, which takes path[3] as a context and
        // would refuse "snapshots" as an invalid one.
        if (size == 5 && path[3] == u"snapshots") {
            const std::optional<OrderedJson> payload = insights.snapshot(account.id, path[4]);
            if (!payload) return author_refusal(QStringLiteral("No insights snapshot with this id belongs to your account."));
            return ordered_response(*payload);
        }
        if (size == 4 && path[3] == u"comparison") return comparison(request, account, insights);
        if (size == 5) {
            if (path[3] == u"published") return published_results(state, account, insights, path[4]);
            if (path[3] == u"beta") return beta_insights(store, insights, account, path[4]);
            return author_refusal(QStringLiteral("Invalid Insights context."));
        }
        return no_such_path();
    });
}

// Shared by inviting, resending and removing. The invitation's payload is left out, as it can be
// as large as the whole request was.
Json invitation_answer(const Invitation& invitation) {
    return Json{{"invitationId", invitation.id.toStdString()},
                {"state", invitation.state.toStdString()},
                {"email", invitation.email.toStdString()},
                {"documentId", invitation.document_id.toStdString()}};
}

// A project id as invitations, applications and opportunities name it: text of at most 200
// characters, not blank, no control character.
bool document_id_text(const QString& document) {
    // The blank test works on a trimmed copy, but the length and the characters are tested on the
    // text as sent, since that form is what gets stored and compared.
    return !document.trimmed().isEmpty() && code_point_count(document) <= 200 && plain_text(document);
}

// What a cover preview may be: a JPEG (what the program sends) or a PNG, by its first bytes.
bool image_bytes(const QByteArray& bytes) {
    // Only the leading bytes are compared: three for JPEG, the eight-byte signature for PNG. Each
    // size test asks for at least one byte more, so a bare signature does not pass.
    return (bytes.size() > 3 && bytes.startsWith("\xFF\xD8\xFF")) ||
           (bytes.size() > 8 && bytes.startsWith("\x89PNG\r\n\x1A\n"));
}

// The members an opportunity may have: one line of at most 200 characters, or a few paragraphs
// of at most 10,000; no control character other than line breaks and tabs in the latter.
struct OpportunityText {
    const char* key;
    int max_points;
    bool multiline;
};
// Both the check for unknown members and the check of the texts read this table, so a new text
// member needs only a row here. documentId, state and cover have checks of their own in
// opportunity_fault.
constexpr OpportunityText OPPORTUNITY_TEXTS[] = {{"documentTitle", 200, false}, {"author", 200, false},
                                                 {"genre", 200, false},         {"deadline", 200, false},
                                                 {"description", 10000, true},  {"feedback", 10000, true}};

// The refusal of an opportunity the author posts, or none when it may be stored.
std::optional<Response> opportunity_fault(const Request& request, const Json& body) {
    // The limit is on the raw body, before any single member is looked at. The first fault found
    // is the one answered.
    if (request.body.size() > MAX_OPPORTUNITY_BYTES) {
        return error_response(413, QStringLiteral("The opportunity is larger than 256 KiB."));
    }
    const Json& document = json_member(body, "documentId", null_json());
    if (!document.is_string() || !document_id_text(json_text(document))) {
        return author_refusal(QStringLiteral("The opportunity must name its manuscript (documentId), a text of at most "
                                             "200 characters."));
    }
    const Json& state = json_member(body, "state", null_json());
    // Compared as JSON values, so a state that is missing, of another type or in other letter case
    // is refused as well.
    if (state != Json("available") && state != Json("closed")) {
        return author_refusal(QStringLiteral("An opportunity's state is \"available\" or \"closed\"."));
    }
    // The whole body is stored as the opportunity, so a member nobody checks must not get in. The
    // name in the message is cut to 40 bytes to keep the refusal short.
    for (const auto& [key, value] : body.items()) {
        const bool known = key == "documentId" || key == "state" || key == "cover" ||
                           std::any_of(std::begin(OPPORTUNITY_TEXTS), std::end(OPPORTUNITY_TEXTS),
                                       [&](const OpportunityText& text) { return key == text.key; });
        if (!known) {
            return author_refusal(QStringLiteral("The opportunity has a member this service does not know: %1.")
                                      .arg(to_qstring(key.substr(0, 40))));
        }
    }
    for (const OpportunityText& text : OPPORTUNITY_TEXTS) {
        const Json& value = json_member(body, text.key, null_json());
        // A null member counts as absent, so the program may send one it has no text for.
        if (value.is_null()) continue;
        if (!value.is_string()) {
            return author_refusal(QStringLiteral("The opportunity's %1 must be a text.").arg(QLatin1String(text.key)));
        }
        const QString typed = json_text(value);
        if (code_point_count(typed) > text.max_points || !plain_text(typed, text.multiline)) {
            return author_refusal(QStringLiteral("The opportunity's %1 must be a text of at most %2 characters, without "
                                                 "control characters.")
                                      .arg(QLatin1String(text.key), QLocale::c().toString(text.max_points)));
        }
    }
    const Json& cover = json_member(body, "cover", null_json());
    if (cover.is_null()) return std::nullopt;
    // A cover that is not a string gets a hand-made failed result, so the test below covers both
    // cases. toLatin1() turns characters outside Latin-1 into '?', which is not Base64 and makes
    // the decoding abort.
    const QByteArray::FromBase64Result decoded =
        cover.is_string() ? QByteArray::fromBase64Encoding(json_text(cover).toLatin1(), QByteArray::AbortOnBase64DecodingErrors)
                          : QByteArray::FromBase64Result{{}, QByteArray::Base64DecodingStatus::IllegalCharacter};
    if (!decoded || decoded.decoded.isEmpty()) {
        return author_refusal(QStringLiteral("The opportunity's cover must be an image in Base64."));
    }
    // Measured after decoding. Base64 adds a third, so a cover of exactly 128 KiB takes about 171
    // KiB of the 256 KiB allowed for the whole opportunity.
    if (decoded.decoded.size() > MAX_OPPORTUNITY_COVER_BYTES) {
        return error_response(413, QStringLiteral("The opportunity's cover preview is larger than 128 KiB."));
    }
    if (!image_bytes(decoded.decoded)) {
        return author_refusal(QStringLiteral("The opportunity's cover must be a JPEG or PNG image."));
    }
    return std::nullopt;
}

// Two segments invite a reader; four resend or remove an existing invitation. The body of a new
// invitation is checked in full before the write transaction starts, so the transaction only has
// to deal with ownership and saving.
Response invitation_request(const Request& request, const QStringList& path, Store& store, const Account& account) {
    if (!post_request(request)) return no_such_path();
    if (path.size() == 2) {
        if (request.body.size() > MAX_INVITATION_BYTES) {
            return error_response(413, QStringLiteral("The invitation is larger than 256 KiB."));
        }
        const std::optional<Json> body = json_body(request);
        if (!body) return not_an_object();
        // Normalised before it is checked and looked up, so that the address finds the invitation
        // saved for it earlier. A missing email or documentId fails the checks that follow.
        const QString email = normalized_email(json_text(*body, "email"));
        const QString document = json_text(*body, "documentId");
        if (!valid_email(email)) return author_refusal(QStringLiteral("Enter the reader's email address."));
        if (!document_id_text(document)) {
            return author_refusal(QStringLiteral("The invitation must name its manuscript (documentId)."));
        }
        const Json& title = json_member(*body, "documentTitle", null_json());
        if (!title.is_null() &&
            (!title.is_string() || code_point_count(json_text(title)) > 200 || !plain_text(json_text(title)))) {
            return author_refusal(QStringLiteral("The invitation's documentTitle must be a text of at most 200 characters, "
                                                 "without control characters."));
        }
        return db::write_transaction(store.database(), [&] {
            // Ties the manuscript to this account or finds that another one has it. It runs before
            // the lookup, so a manuscript of another owner leaves no invitation behind.
            if (!PublishingStore(store.database()).claim_project(document, account.id)) {
                return error_response(403, QString::fromUtf8(OTHER_OWNER));
            }
            // The same reader and manuscript is the same invitation, sent again.
            Invitation invitation = store.invitation_for(account.id, email, document).value_or(Invitation{});
            const QString moment = now();
            // An empty id is the mark of value_or's blank invitation, meaning that none exists
            // yet. An existing invitation keeps its id, and with it the path its reader already
            // uses.
            if (invitation.id.isEmpty()) {
                // 32 random bytes: an id nobody can guess, since it names the beta read in every path.
                invitation = Invitation{QString::fromLatin1(random_token()), account.id, email, document,
                                        QStringLiteral("pending"), {}, moment, moment};
            }
            // Inviting a reader again never undoes their acceptance.
            if (invitation.state != u"claimed") invitation.state = QStringLiteral("pending");
            // The latest request replaces the stored payload as a whole. removal_answer reads
            // readerDisplayName from it later.
            invitation.payload = *body;
            invitation.updated_at = moment;
            store.save_invitation(invitation);
            return json_response(200, invitation_answer(invitation));
        });
    }
    if (path.size() != 4 || (path[3] != u"resend" && path[3] != u"remove")) return no_such_path();
    const bool remove = path[3] == u"remove";
    const Response answer = db::write_transaction(store.database(), [&] {
        std::optional<Invitation> invitation = store.invitation(account.id, path[2]);
        if (!invitation) return unknown_invitation();
        // Only a new invitation brings a removed reader back: that request sets the state to
        // pending again and carries a fresh payload, while a resend has no body to take one from.
        if (!remove && invitation->state == u"removed") {
            return author_refusal(QStringLiteral("This invitation was removed. Invite the reader again."));
        }
        // Resending puts a declined invitation back to pending but leaves a claimed one alone, so
        // the reader's acceptance is kept.
        if (remove) invitation->state = QStringLiteral("removed");
        else if (invitation->state != u"claimed") invitation->state = QStringLiteral("pending");
        invitation->updated_at = now();
        store.save_invitation(*invitation);
        // Nobody may read a removed reader's copies of the manuscript again, so none is kept (the
        // author's journal holds the manuscript; the reader's comments stay for the author).
        if (remove) beta_store::delete_invitation_snapshots(store.database(), invitation->id);
        return json_response(200, invitation_answer(*invitation));
    });
    // Runs once the write transaction has returned and only if the removal succeeded, since a
    // refusal deleted nothing.
    if (remove && answer.status == 200) beta_store::scrub_deleted_text(store.database());
    return answer;
}

// What the author sees of a pending application; its id is what approve and reject take.
Json application_row(const BetaApplication& application) {
    return Json{{"invitationId", application.id.toStdString()},
                {"documentId", json_text(application.record, "documentId").toStdString()},
                {"email", json_text(application.record, "email").toStdString()},
                {"displayName", json_text(application.record, "displayName").toStdString()}};
}

// A reader applies to the beta read of a document while its newest opportunity is open; one
// pending application per reader and document, so applying again answers the same one.
Response apply_request(const Request& request, Store& store, const Account& account) {
    // Body, document and verified address are checked before the transaction. Verification matters
    // because the account's address is copied into the application for the author to see.
    const std::optional<Json> body = json_body(request);
    if (!body) return not_an_object();
    const QString document = json_text(*body, "documentId");
    if (!document_id_text(document)) {
        return author_refusal(QStringLiteral("Name the beta read you apply to (documentId)."));
    }
    if (!account.email_verified) return error_response(403, QStringLiteral("Verify your email before applying to a beta read."));
    // The checks and the insert share one write transaction, so the opportunity cannot close and a
    // second application cannot appear between them.
    return db::write_transaction(store.database(), [&]() -> Response {
        if (beta_store::document_removed(store.database(), document)) return deleted_beta_read();
        const std::optional<BetaOpportunity> opportunity = store.newest_opportunity(document);
        if (!opportunity || json_text(opportunity->metadata, "state") != u"available") {
            return error_response(409, QStringLiteral("This beta read is not open to applications."));
        }
        std::optional<BetaApplication> application = store.pending_application(account.id, document);
        if (!application) {
            // The owner is taken from the opportunity, not from the request. beta_request later
            // finds the application under that account, so only the author who posted the
            // opportunity can decide on it.
            application = BetaApplication{uid(), opportunity->id, opportunity->owner_id,
                                          Json{{"documentId", document.toStdString()},
                                               {"applicantId", account.id.toStdString()},
                                               {"email", account.email.toStdString()},
                                               {"displayName", account.display_name.toStdString()}},
                                          QStringLiteral("pending"), now()};
            store.insert_application(*application);
        }
        // A repeated application gets the id of the first one, and the details recorded then stay
        // as they were.
        return json_response(200, Json{{"invitationId", application->id.toStdString()}, {"state", "pending"}});
    });
}

// The caller's beta reads whose newest opportunity takes applications now.
Json open_documents(Store& store, const Account& account) {
    // Grouping gives one row per book however many opportunities it has had, and the smallest row
    // or time in each group is its first posting. The state is then looked up per book, because
    // only the newest opportunity decides whether it is open.
    return db::read_transaction(store.database(), [&] {
        // The books from the column, in the order each was first posted.
        db::Statement query(store.database(), std::string("SELECT document_id FROM beta_opportunities WHERE owner_id = ? "
                                                          "AND document_id <> '' GROUP BY document_id ORDER BY ") +
                                                  db::spelled(store.database(), "min(rowid)", "min(created_at), document_id"));
        query.bind(1, account.id);
        Json open = Json::array();
        while (query.step()) {
            const QString document = query.column(0).text();
            // From the columns: the listing reads no opportunity's JSON.
            const std::optional<std::pair<QString, QString>> newest = store.newest_opportunity_state(document);
            // The pair holds the owner and the state. The owner is compared again because the
            // newest opportunity is looked up by document alone and need not come from the caller.
            if (newest && newest->first == account.id && newest->second == u"available") open.push_back(document.toStdString());
        }
        return open;
    });
}

// Serves two areas. "beta-applications" is used by both sides: a reader posts an application, an
// author gets the pending ones. After that branch, only "beta-opportunities" is left, where two
// segments post an opportunity and four approve or reject an application.
Response beta_request(const Request& request, const QStringList& path, Store& store, const Account& account) {
    if (path[1] == u"beta-applications") {
        if (path.size() != 2) return no_such_path();
        if (post_request(request)) return apply_request(request, store, account);
        if (!get_request(request)) return no_such_path();
        Json rows = Json::array();
        for (const BetaApplication& application : store.applications_of(account.id))
            if (application.state == u"pending") rows.push_back(application_row(application));
        return json_response(200, Json{{"applications", rows}, {"openDocuments", open_documents(store, account)}});
    }
    if (!post_request(request)) return no_such_path();
    if (path.size() == 2) {
        const std::optional<Json> body = json_body(request);
        if (!body) return not_an_object();
        if (std::optional<Response> fault = opportunity_fault(request, *body)) return *fault;
        // Id and time are made before the transaction, and the checked body is stored as it was
        // sent.
        const BetaOpportunity opportunity{uid(), account.id, *body, now()};
        const QString document = json_text(*body, "documentId");
        return db::write_transaction(store.database(), [&] {
            // What one account keeps is bounded: so many books, each with one opportunity.
            if (store.opportunity_books(account.id, document) >= MAX_OPPORTUNITY_BOOKS) {
                return author_refusal(QStringLiteral("An account can offer at most %1 books for beta reading.")
                                          .arg(MAX_OPPORTUNITY_BOOKS));
            }
            if (!PublishingStore(store.database()).claim_project(document, account.id))
                return error_response(403, QString::fromUtf8(OTHER_OWNER));
            if (beta_store::removal_state(store.database(), account.id, document))
                return error_response(409, QStringLiteral("This beta read was deleted."));
            // Only the newest opportunity of a book counts; older ones stay only while an
            // application names them, so opening and closing again and again stores nothing more.
            store.forget_unanswered_opportunities(account.id, document);
            store.insert_opportunity(opportunity);
            return json_response(200, Json{{"opportunityId", opportunity.id.toStdString()},
                                           {"createdAt", opportunity.created_at.toStdString()}});
        });
    }
    if (path.size() != 4 || (path[3] != u"approve" && path[3] != u"reject")) return no_such_path();
    return db::write_transaction(store.database(), [&] {
        // path[2] is an application's id, the invitationId that application_row shows, although
        // the path names opportunities. The lookup includes the caller's account, so nobody
        // decides on another author's application.
        const std::optional<BetaApplication> application = store.application(account.id, path[2]);
        if (!application) return unknown_application();
        const QString state = path[3] == u"approve" ? QStringLiteral("approved") : QStringLiteral("rejected");
        store.set_application_state(application->id, state);
        return json_response(200, Json{{"applicationId", application->id.toStdString()}, {"state", state.toStdString()}});
    });
}

// Whether the removal of a beta read waits for the reader of `invitation`: only a reader who took
// the manuscript can hold it. An invitation carries a snapshot from the start, so one never claimed,
// or declined, whose reader never confirmed receiving a snapshot, has nothing to give back.
bool removal_waits_for(Store& store, const Invitation& invitation) {
    // While this is true for one reader who has not acknowledged, removal_request refuses to
    // finish a pending removal.
    return invitation.state == u"claimed" || beta_store::reader_holds_snapshot(store.database(), invitation.id);
}

// The notify-then-remove request of a beta read: the readers whose invitation holds a snapshot of
// it, each with whether the removal waits for them and whether they acknowledged it (a reader it
// does not wait for counts as acknowledged).
Json removal_answer(Store& store, const Account& account, const QString& document, const std::optional<QString>& state) {
    Json answer{{"authorAccountId", account.id.toStdString()}, {"state", state.value_or(QStringLiteral("none")).toStdString()}};
    // Without a request there is a state, "none", and no readers member at all; code that walks
    // the readers must know that a state exists.
    if (!state) return answer;
    Json readers = Json::array();
    for (const Invitation& invitation : store.document_invitations(account.id, document)) {
        // An invitation that was removed, or that never had a snapshot, has no copy to give back,
        // so its reader is not listed.
        if (invitation.state == u"removed" ||
            !beta_store::latest(store.database(), invitation.id, BetaStream::Snapshots)) {
            continue;
        }
        const QString shown = json_text(invitation.payload, "readerDisplayName");
        // A reader who claimed the invitation and has not answered gives waited true, acknowledged
        // false and holds up the finish. One who never took the manuscript gives waited false,
        // acknowledged true.
        const bool waited = removal_waits_for(store, invitation);
        readers.push_back(Json{{"invitationId", invitation.id.toStdString()},
                               {"name", (shown.isEmpty() ? invitation.email : shown).toStdString()},
                               {"acknowledged",
                                beta_store::reader_state(store.database(), invitation.id).removal_acknowledged || !waited},
                               {"waited", waited}});
    }
    answer["readers"] = readers;
    return answer;
}

// "/v1/beta-removals/{document}": POST records the caller's request once, GET reads it, "/finish"
// ends it once every reader acknowledged; the document's invitations then leave the listings.
Response removal_request(const Request& request, const QStringList& path, Store& store, const Account& account) {
    // Three segments take GET or POST, and "/finish" takes POST only; everything else is no path
    // here. Checking this first lets the transaction tell its three cases apart by the method and
    // `finish` alone.
    const bool finish = path.size() == 4 && path[3] == u"finish";
    if ((path.size() != 3 && !finish) || (finish && !post_request(request)) ||
        (!get_request(request) && !post_request(request))) {
        return no_such_path();
    }
    const QString& document = path[2];
    if (!document_id_text(document)) return author_refusal(QStringLiteral("Name the manuscript of the beta read."));
    Response answer = db::write_transaction(store.database(), [&]() -> Response {
        std::optional<QString> state = beta_store::removal_state(store.database(), account.id, document);
        if (get_request(request)) return json_response(200, removal_answer(store, account, document, state));
        if (!finish) {
            // Only the first request writes. Posting again reads back the state as it is, so a
            // removal that finished is not set to pending again.
            if (!state) {
                // A beta read nobody was invited to is removed all the same (the program asks that of
                // every beta read it ends), but not one of another account's book.
                if (!store.has_document(account.id, document)) {
                    // The owner is looked up through the publication id derived from the document.
                    // A manuscript without a recorded owner passes, so a beta read that was never
                    // shared can still be ended.
                    const std::optional<QString> owner =
                        PublishingStore(store.database()).owner(reading_edition::publication_id(document));
                    if (owner && *owner != account.id) {
                        return author_refusal(QStringLiteral("This manuscript belongs to another Evrelle account."));
                    }
                }
                state = QStringLiteral("pending");
                beta_store::save_removal_state(store.database(), account.id, document, *state);
                // Deleting a beta read ends its applications at once: nobody may apply to it any
                // more, and what readers sent to apply is not kept.
                store.forget_opportunities(account.id, document);
            }
            return json_response(200, removal_answer(store, account, document, state));
        }
        if (!state) return error_response(409, QStringLiteral("Request the removal of this beta read first."));
        // Taken before anything is deleted, since the acknowledgements are read from the
        // invitations that the steps below forget. `state` is set here, so the readers member
        // exists.
        const Json answer = removal_answer(store, account, document, state);
        for (const Json& reader : answer["readers"]) {
            // Applies only while the removal is pending. Repeating a finish that already went
            // through skips the wait, runs the deletions again and answers "finished", so a
            // program that lost the first answer can simply ask again.
            if (!reader["acknowledged"].get<bool>() && *state == u"pending") {
                return error_response(409, QStringLiteral("Every reader must acknowledge the removal before it can finish."));
            }
        }
        state = QStringLiteral("finished");
        beta_store::save_removal_state(store.database(), account.id, document, *state);
        // The readers gave the beta read back: the service keeps none of its text (the author's own
        // journal keeps the manuscript and the feedback).
        beta_store::delete_document_items(store.database(), account.id, document);
        beta_store::forget_document_invitations(store.database(), account.id, document);
        store.forget_opportunities(account.id, document);
        notification_store::beta_read_deleted(store.database(), account.id, document);
        // Built anew from what is left after the deletions, so it need not list the readers that
        // the check above went through.
        return json_response(200, removal_answer(store, account, document, state));
    });
    // Comes after the transaction has returned, and only for a finish that succeeded; a GET or a
    // first POST deletes no such text.
    if (finish && answer.status == 200) beta_store::scrub_deleted_text(store.database());
    return answer;
}

// An administrator's reset of their own authored content, a bounded part per request: the first
// request of an id answers "running", later ones go on until nothing is left and answer
// "complete", which a finished id answers at once.
Response debug_reset_request(const Request& request, ServiceState& state, const Account& account) {
    // Role, typed confirmation and request id are all checked before the database is touched. The
    // confirmation must match letter for letter.
    if (!account.has_role(QStringLiteral("ADMIN"))) {
        return error_response(403, QStringLiteral("This account does not have administrator access."));
    }
    const std::optional<Json> body = json_body(request);
    if (!body) return not_an_object();
    const Json& confirmation = json_member(*body, "confirmation", null_json());
    if (!confirmation.is_string() || confirmation.get<std::string>() != "DELETE ALL") {
        return author_refusal(QStringLiteral("Type DELETE ALL to confirm the reset."));
    }
    const Json& sent_id = json_member(*body, "requestId", null_json());
    // The normalised form is the key of the reset, so the same UUID in another spelling continues
    // the same reset. The answer repeats the id as it was sent.
    const std::optional<QString> request_id = sent_id.is_string() ? normalized_uuid(json_text(sent_id)) : std::nullopt;
    if (!request_id) return author_refusal(QStringLiteral("The reset's requestId must be a UUID."));
    Store& store = state.store();
    return db::write_transaction(store.database(), [&]() -> Response {
        const std::optional<std::pair<QString, QString>> known = reset_store::debug_reset(store.database(), *request_id);
        // A request id belongs to the account that first used it. Without this check, another
        // administrator sending the same id would continue or overwrite the record of someone
        // else's reset.
        if (known && known->first != account.id) {
            return author_refusal(QStringLiteral("This reset request belongs to another account."));
        }
        QString reset_state = QStringLiteral("complete");
        // A reset recorded as complete skips this block, so repeating its id deletes nothing, not
        // even work written since.
        if (!known || known->second != reset_state) {
            // Installations forget the reset's documents when it is listed to them as finished.
            reset_store::remember_reset_documents(store.database(), *request_id, account.id);
            const int deleted = reset_store::delete_authored_rows(store.database(), account.id, DEBUG_RESET_BATCH);
            // A full batch means more rows may be left. With a batch of 100 and 250 rows, the
            // requests delete 100, 100 and 50 and answer running, running, complete. The first
            // request answers running even if it deleted everything, so a small reset takes two.
            if (!known || deleted == DEBUG_RESET_BATCH) reset_state = QStringLiteral("running");
            reset_store::save_debug_reset(store.database(), *request_id, account.id, reset_state);
        }
        return json_response(200, Json{{"requestId", sent_id}, {"state", reset_state.toStdString()}});
    });
}

}  // namespace

// value() answers an empty text for a missing segment, so short paths fall through to the last
// line without a bounds check. Library paths start with "author" itself; the others have a version
// segment first and their area second. Some branches test method and length here and the rest
// leave that to their handler, so a handler reached from here must not assume a minimum length
// that this function did not check.
Response author_request(const Request& request, const QStringList& path, ServiceState& state, const Account& account) {
    if (path.value(0) == u"author") return publication_request(request, path, state, account);
    const QString area = path.value(1);
    if (area == u"author" && path.value(2) == u"insights") return insights_request(request, path, state, account);
    if (area == u"beta-removals") return removal_request(request, path, state.store(), account);
    if (area == u"author" && path.value(2) == u"debug-reset" && path.size() == 3 && post_request(request)) {
        return debug_reset_request(request, state, account);
    }
    if (area == u"publications" && path.size() == 3 && get_request(request)) return live_edition(state, account, path[2]);
    if (area == u"invitations") return invitation_request(request, path, state.store(), account);
    if (area == u"beta-applications" || area == u"beta-opportunities") return beta_request(request, path, state.store(), account);
    return no_such_path();
}

// Stores Insights for the account and book named in the body, in the place the readers above look:
// published_results under the context "published", beta_insights under "beta" with the document as
// the book. The whole body is checked before the write transaction, so one bad snapshot means that
// nothing of the request is stored.
Response insights_test_request(const Request& request, ServiceState& state) {
    if (request.method != "POST") return no_such_path();
    // Parsed into ordered JSON so that the members keep the order they were sent in, which
    // ordered_response later reproduces.
    const std::optional<OrderedJson> body = parse_ordered_json(std::string_view(request.body.constData(), size_t(request.body.size())));
    if (!body || !body->is_object()) return not_an_object();
    const auto text_of = [&](const char* key) {
        // value() returns a temporary here, and binding it to a const reference keeps it alive to
        // the end of the lambda. A member that is missing or not a string becomes an empty text.
        const OrderedJson& value = body->value(key, OrderedJson());
        return value.is_string() ? to_qstring(value.get<std::string>()) : QString();
    };
    const QString account = text_of("accountId");
    const QString book = text_of("bookId");
    // Leaving the context out means "published", but a context that is present and not a string
    // becomes empty and is refused below.
    const QString context = body->contains("context") ? text_of("context") : QStringLiteral("published");
    if (account.isEmpty() || book.isEmpty()) return author_refusal(QStringLiteral("Send the accountId and the bookId."));
    if (context != u"published" && context != u"beta") return author_refusal(QStringLiteral("Invalid Insights context."));
    // Absent and null both read as null here. They are told apart later by contains(): an absent
    // member leaves the current results untouched, while an explicit null is passed on to
    // set_current.
    const OrderedJson current = body->value("current", OrderedJson());
    if (!current.is_null() && !current.is_object()) return author_refusal(QStringLiteral("current must be a payload or null."));
    const OrderedJson snapshots = body->value("snapshots", OrderedJson::array());
    if (!snapshots.is_array()) return author_refusal(QStringLiteral("snapshots must be a list of payloads."));
    struct Frozen {
        std::int64_t created_ms;
        OrderedJson summary;
        // Points into `snapshots`, which is const and outlives both the list and the transaction,
        // so the large payloads are not copied.
        const OrderedJson* payload;
    };
    QList<Frozen> frozen;
    for (const OrderedJson& snapshot : snapshots) {
        const OrderedJson id = snapshot.is_object() ? snapshot.value("snapshotId", OrderedJson()) : OrderedJson();
        const OrderedJson created = snapshot.is_object() ? snapshot.value("createdAt", OrderedJson()) : OrderedJson();
        const std::optional<std::int64_t> created_ms =
            created.is_string() ? iso_instant(to_qstring(created.get<std::string>())) : std::nullopt;
        // snapshotId and createdAt are required because the summary shows both and the time
        // becomes part of the paging cursor. An entry that is not an object has null for both and
        // is refused here, before snapshot.value() below could throw on it.
        if (!id.is_string() || id.get<std::string>().empty() || !created_ms) {
            return author_refusal(QStringLiteral("Each snapshot needs a snapshotId and an ISO createdAt."));
        }
        OrderedJson summary = OrderedJson::object();
        append_member(summary, "snapshotId", id);
        append_member(summary, "bookId", book.toStdString());
        // A member the payload lacks is written as null, so the summaries that snapshot_list sends
        // have the same members throughout.
        for (const char* key : {"bookTitle", "createdAt", "readerCount", "sampleSize"})
            append_member(summary, key, snapshot.value(key, OrderedJson()));
        frozen.append({*created_ms, std::move(summary), &snapshot});
    }
    Store& store = state.store();
    return db::write_transaction(store.database(), [&] {
        InsightsStore insights(store.database());
        if (body->contains("current")) insights.set_current(account, context, book, current);
        for (const Frozen& item : frozen) insights.save_snapshot(account, book, item.created_ms, item.summary, *item.payload);
        // Counts the current results, when sent, as one: `current` with two snapshots answers 3. A
        // null `current` counts too.
        return json_response(200, Json{{"stored", frozen.size() + (body->contains("current") ? 1 : 0)}});
    });
}

}  // namespace evrelle::service
