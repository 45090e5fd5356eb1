/*
 * Keeps the author's review of reader comments inside a settings object and lays it over the
 * reader's rows for display. The store and entry functions give access into `settings` itself,
 * repairing wrong shapes where creation is wanted, while `decorate_reader_note` only reads the
 * settings and returns a changed copy of the row.
 */
#include "shell/reader_review.h"

#include <set>
#include <string>

namespace evrelle::shell {

namespace {

constexpr const char* REVIEW_KEY = "readerCommentReview";

// What makes two replies the same: the id of a map, else its role, text and creation time; the
// text of anything else.
std::string reply_identity(const Json& reply) {
    // The leading letter keeps the kinds apart: a bare reply "5" becomes "t5" and a map with id 5
    // becomes "i5". An id of 5 and an id of "5" count as the same.
    if (!reply.is_object()) return "t" + (reply.is_string() ? reply.get<std::string>() : reply.dump());
    const Json& id = json_member(reply, "id", null_json());
    if (!id.is_null()) return "i" + (id.is_string() ? id.get<std::string>() : id.dump());
    // Dumping an array keeps the field borders, so text cannot run from one field into the next
    // and make two replies look alike.
    return "r" + Json::array({json_member(reply, "role", null_json()), json_member(reply, "text", null_json()),
                              json_member(reply, "created", null_json())})
                     .dump();
}

}  // namespace

// The pointer leads into `settings` and is good only while that member stays in place. Settings
// that are not an object give null even with `create`.
Json* reader_review_store(Json& settings, bool create) {
    if (!settings.is_object()) return nullptr;
    const auto found = settings.find(REVIEW_KEY);
    if (found != settings.end() && found->is_object()) return &*found;
    if (!create) return nullptr;
    Json& store = settings[REVIEW_KEY];
    store = Json::object();
    return &store;
}

// `settings` must be an object here, as the store is used without a null check.
Json& reader_review_entry(Json& settings, const QString& note_id) {
    Json& store = *reader_review_store(settings, true);
    // Indexing adds a null for an unknown id, so the next test handles missing and malformed
    // entries alike.
    Json& entry = store[to_std(note_id)];
    if (!entry.is_object()) entry = Json::object();
    if (!entry.contains("replies") || !entry["replies"].is_array()) entry["replies"] = Json::array();
    return entry;
}

Json decorate_reader_note(const Json& settings, const Json& row) {
    Json result = row;
    static const Json empty = Json::object();
    const Json* entry = &empty;
    if (settings.is_object()) {
        const Json& store = json_member(settings, REVIEW_KEY, null_json());
        if (store.is_object()) {
            const Json& found = json_member(store, to_std(json_text(row, "id")), null_json());
            if (found.is_object()) entry = &found;
        }
    }
    const QString own = json_text(row, "status");
    const Json& latest = json_member(row, "latestReaderReply", null_json());
    const Json& reviewed = json_member(*entry, "reviewedReaderReply", null_json());
    // A reader's reply counts as unanswered until the latest one equals the one reviewed. With
    // "needs_response", a stored status "resolved" and equal replies, the row shows "resolved";
    // once a different reply arrives it shows "needs_response" again. If both are absent they
    // compare equal.
    const bool unanswered =
        (own == QLatin1String("reader_replied") || own == QLatin1String("needs_response")) && latest != reviewed;
    if (!unanswered) {
        QString status = json_text(*entry, "status");
        if (status.isEmpty()) status = own;
        if (status.isEmpty()) status = QStringLiteral("open");
        result["status"] = to_std(status);
    }

    Json replies = Json::array();
    std::set<std::string> seen;
    for (const Json* list : {&json_member(row, "replies", null_json()), &json_member(*entry, "replies", null_json())}) {
        if (!list->is_array()) continue;
        // The first of two equal replies wins, so the row's copy is kept over the author's.
        for (const Json& reply : *list)
            if (seen.insert(reply_identity(reply)).second) replies.push_back(reply);
    }
    if (!replies.empty()) result["replies"] = std::move(replies);
    // Only a stored `true` counts; other values leave the sync fields as the row had them.
    if (json_member(*entry, "syncPending", null_json()) == Json(true)) {
        result["syncPending"] = true;
        result["syncError"] = to_std(json_text(*entry, "syncError"));
    }
    return result;
}

}  // namespace evrelle::shell
