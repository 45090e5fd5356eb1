#include "service/author_routes.h"

#include "common/clock.h"
#include "common/ids.h"
#include "common/storage/sqlite.h"
#include "common/text.h"
#include "service/account_routes.h"
#include "service/crypto.h"
#include "service/identity.h"
#include "service/listing_review.h"
#include "service/state.h"
#include "service/store.h"

#include <QMessageAuthenticationCode>
#include <SQLiteCpp/Database.h>

namespace evrelle::service {

namespace {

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
QByteArray cursor_mac(const QByteArray& key, const QString& account_id, const QByteArray& position) {
    return QMessageAuthenticationCode::hash("publications\n" + account_id.toUtf8() + '\n' + position, key,
                                            QCryptographicHash::Sha256)
        .left(16);
}

constexpr auto URL_BASE64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QString make_cursor(const QByteArray& key, const QString& account_id, std::int64_t seq) {
    const QByteArray position = QByteArray::number(qint64(seq));
    return QString::fromLatin1(position.toBase64(URL_BASE64) + '.' + cursor_mac(key, account_id, position).toBase64(URL_BASE64));
}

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

Json publication_row(const Publication& publication) {
    return Json{{"publicationId", publication.id.toStdString()}, {"title", publication.title.toStdString()},
                {"status", publication.status.toStdString()},   {"listed", publication.listed},
                {"revision", publication.revision},             {"createdAt", publication.created_at.toStdString()}};
}

Response library_page(const Request& request, ServiceState& state, const Account& account) {
    std::int64_t after = 0;
    const QString cursor = request.query_value(QStringLiteral("cursor"));
    if (!cursor.isEmpty()) {
        const std::optional<std::int64_t> position = read_cursor(state.signing_key(), account.id, cursor);
        if (!position) return author_refusal(QStringLiteral("The library cursor is not valid. Reload the library."));
        after = *position;
    }
    const QList<Publication> found = state.store().publications_after(account.id, after, PUBLICATION_PAGE + 1);
    Json rows = Json::array();
    for (qsizetype index = 0; index < found.size() && index < PUBLICATION_PAGE; ++index) rows.push_back(publication_row(found[index]));
    const Json next = found.size() > PUBLICATION_PAGE
                          ? Json(make_cursor(state.signing_key(), account.id, found[PUBLICATION_PAGE - 1].seq).toStdString())
                          : Json(nullptr);
    return json_response(200, Json{{"publications", rows}, {"nextCursor", next}});
}

Response publication_request(const Request& request, const QStringList& path, ServiceState& state, const Account& account) {
    if (path.size() == 2 && get_request(request)) return library_page(request, state, account);
    if (path.size() != 4) return no_such_path();
    const QString& action = path[3];
    const bool known = (get_request(request) && (action == u"listing" || action == u"cover")) ||
                       (post_request(request) && (action == u"unpublish" || action == u"discovery" || action == u"listing"));
    if (!known) return no_such_path();
    Store& store = state.store();
    const QString& id = path[2];
    return sqlite::write_transaction(store.database(), [&]() -> Response {
        std::optional<Publication> publication = store.publication(account.id, id);
        if (!publication) return unknown_publication();
        if (get_request(request) && action == u"listing") return json_response(200, listing_answer(state, *publication));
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
        if (revision.get<std::int64_t>() != publication->revision) {
            return error_response(409, QStringLiteral("This listing was changed elsewhere. Reload it and try again."));
        }
        // Keys the page does not edit (the edition's genres and age range) stay as published.
        Json merged = publication->listing;
        for (const auto& [key, value] : listing.items()) merged[key] = value;
        publication->listing = std::move(merged);
        publication->revision += 1;
        // The answer reads the live edition's package for its review: it is built once, for the
        // size check and the reply.
        const Json answer = listing_answer(state, *publication);
        if (qsizetype(answer.dump().size()) > CLIENT_ANSWER_CAP - 1024) {
            return author_refusal(QStringLiteral("The listing is too large."));
        }
        store.set_publication_listing(id, publication->listing, publication->revision);
        return json_response(200, answer);
    });
}

Json empty_page(const char* key) { return Json{{key, Json::array()}, {"nextCursor", nullptr}}; }

// Insights come from reading activity this service does not hold yet: every list is empty and
// every id unknown.
Response insights_request(const Request& request, const QStringList& path) {
    const qsizetype size = path.size();
    if (!get_request(request)) return no_such_path();
    if (size == 4 && path[3] == u"snapshots") return json_response(200, empty_page("snapshots"));
    if (size == 5 && path[3] == u"snapshots") {
        return author_refusal(QStringLiteral("No insights snapshot with this id belongs to your account."));
    }
    if (size == 4 && path[3] == u"comparison") {
        if (request.query_value(QStringLiteral("books")).isEmpty()) return json_response(200, Json{{"books", Json::array()}});
        return author_refusal(QStringLiteral("No book with this id belongs to your account."));
    }
    if (size == 5) {
        if (path[3] != u"published" && path[3] != u"beta") return author_refusal(QStringLiteral("Invalid Insights context."));
        return author_refusal(QStringLiteral("No book with this id belongs to your account."));
    }
    return no_such_path();
}

Json invitation_answer(const Invitation& invitation) {
    return Json{{"invitationId", invitation.id.toStdString()},
                {"state", invitation.state.toStdString()},
                {"email", invitation.email.toStdString()},
                {"documentId", invitation.document_id.toStdString()}};
}

Response invitation_request(const Request& request, const QStringList& path, Store& store, const Account& account) {
    if (!post_request(request)) return no_such_path();
    if (path.size() == 2) {
        if (request.body.size() > MAX_INVITATION_BYTES) {
            return error_response(413, QStringLiteral("The invitation is larger than 256 KiB."));
        }
        const std::optional<Json> body = json_body(request);
        if (!body) return not_an_object();
        const QString email = normalized_email(json_text(*body, "email"));
        const QString document = json_text(*body, "documentId");
        if (!valid_email(email)) return author_refusal(QStringLiteral("Enter the reader's email address."));
        if (document.trimmed().isEmpty() || code_point_count(document) > 200) {
            return author_refusal(QStringLiteral("The invitation must name its manuscript (documentId)."));
        }
        return sqlite::write_transaction(store.database(), [&] {
            // The same reader and manuscript is the same invitation, sent again.
            Invitation invitation = store.invitation_for(account.id, email, document).value_or(Invitation{});
            const QString moment = now();
            if (invitation.id.isEmpty()) {
                // 32 random bytes: an id nobody can guess, since it names the beta read in every path.
                invitation = Invitation{QString::fromLatin1(random_token()), account.id, email, document,
                                        QStringLiteral("pending"), {}, moment, moment};
            }
            invitation.state = QStringLiteral("pending");
            invitation.payload = *body;
            invitation.updated_at = moment;
            store.save_invitation(invitation);
            return json_response(200, invitation_answer(invitation));
        });
    }
    if (path.size() != 4 || (path[3] != u"resend" && path[3] != u"remove")) return no_such_path();
    return sqlite::write_transaction(store.database(), [&] {
        std::optional<Invitation> invitation = store.invitation(account.id, path[2]);
        if (!invitation) return unknown_invitation();
        if (path[3] == u"resend" && invitation->state == u"removed") {
            return author_refusal(QStringLiteral("This invitation was removed. Invite the reader again."));
        }
        invitation->state = path[3] == u"remove" ? QStringLiteral("removed") : QStringLiteral("pending");
        invitation->updated_at = now();
        store.save_invitation(*invitation);
        return json_response(200, invitation_answer(*invitation));
    });
}

Json application_row(const BetaApplication& application) {
    Json row = application.record;
    row["applicationId"] = application.id.toStdString();
    row["opportunityId"] = application.opportunity_id.toStdString();
    row["state"] = application.state.toStdString();
    row["createdAt"] = application.created_at.toStdString();
    return row;
}

Response beta_request(const Request& request, const QStringList& path, Store& store, const Account& account) {
    if (path[1] == u"beta-applications") {
        if (path.size() != 2 || !get_request(request)) return no_such_path();
        Json rows = Json::array();
        for (const BetaApplication& application : store.applications_of(account.id)) rows.push_back(application_row(application));
        return json_response(200, Json{{"applications", rows}});
    }
    if (!post_request(request)) return no_such_path();
    if (path.size() == 2) {
        const std::optional<Json> body = json_body(request);
        if (!body) return not_an_object();
        const BetaOpportunity opportunity{uid(), account.id, *body, now()};
        sqlite::write_transaction(store.database(), [&] { store.insert_opportunity(opportunity); });
        return json_response(200, Json{{"opportunityId", opportunity.id.toStdString()},
                                       {"createdAt", opportunity.created_at.toStdString()}});
    }
    if (path.size() != 4 || (path[3] != u"approve" && path[3] != u"reject")) return no_such_path();
    return sqlite::write_transaction(store.database(), [&] {
        const std::optional<BetaApplication> application = store.application(account.id, path[2]);
        if (!application) return unknown_application();
        const QString state = path[3] == u"approve" ? QStringLiteral("approved") : QStringLiteral("rejected");
        store.set_application_state(application->id, state);
        return json_response(200, Json{{"applicationId", application->id.toStdString()}, {"state", state.toStdString()}});
    });
}

// An administrator's reset of their own authored content, a bounded part per request: the first
// request of an id answers "running", later ones go on until nothing is left and answer
// "complete", which a finished id answers at once.
Response debug_reset_request(const Request& request, ServiceState& state, const Account& account) {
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
    const std::optional<QString> request_id = sent_id.is_string() ? normalized_uuid(json_text(sent_id)) : std::nullopt;
    if (!request_id) return author_refusal(QStringLiteral("The reset's requestId must be a UUID."));
    Store& store = state.store();
    return sqlite::write_transaction(store.database(), [&]() -> Response {
        const std::optional<std::pair<QString, QString>> known = store.debug_reset(*request_id);
        if (known && known->first != account.id) {
            return author_refusal(QStringLiteral("This reset request belongs to another account."));
        }
        QString reset_state = QStringLiteral("complete");
        if (!known || known->second != reset_state) {
            // Installations forget the reset's documents when it is listed to them as finished.
            store.remember_reset_documents(*request_id, account.id);
            const int deleted = store.delete_authored_rows(account.id, DEBUG_RESET_BATCH);
            if (!known || deleted == DEBUG_RESET_BATCH) reset_state = QStringLiteral("running");
            store.save_debug_reset(*request_id, account.id, reset_state);
        }
        return json_response(200, Json{{"requestId", sent_id}, {"state", reset_state.toStdString()}});
    });
}

}  // namespace

Response author_request(const Request& request, const QStringList& path, ServiceState& state, const Account& account) {
    if (path.value(0) == u"author") return publication_request(request, path, state, account);
    const QString area = path.value(1);
    if (area == u"author" && path.value(2) == u"insights") return insights_request(request, path);
    if (area == u"author" && path.value(2) == u"debug-reset" && path.size() == 3 && post_request(request)) {
        return debug_reset_request(request, state, account);
    }
    if (area == u"invitations") return invitation_request(request, path, state.store(), account);
    if (area == u"beta-applications" || area == u"beta-opportunities") return beta_request(request, path, state.store(), account);
    return no_such_path();
}

}  // namespace evrelle::service
