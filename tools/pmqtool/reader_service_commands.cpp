// `pmqtool reader` operations of the reader service, the formatting runs, comment anchoring and
// cover previews.
#include "pmqtool.h"
#include "reader_tool.h"

#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "reader_integration/cloud/invite.h"
#include "reader_integration/document/beta_payload.h"
#include "reader_integration/document/comment_anchor.h"
#include "reader_integration/document/cover_preview.h"
#include "reader_integration/document/formatting_capture.h"
#include "reader_integration/formatting_runs.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/records.h"

#include <QStringList>

namespace evrelle::pmqtool::reader_tool {

namespace {

using namespace evrelle::reader;

// Absent and null both give an empty list. One item that is not a string rejects the whole list,
// so no shortened list is passed on.
QStringList text_list(const OrderedJson& args, const char* key) {
    QStringList out;
    const OrderedJson* value = optional_argument(args, key);
    if (!value || value->is_null()) return out;
    if (!value->is_array()) throw BadArguments{};
    for (const OrderedJson& item : *value) {
        if (!item.is_string()) throw BadArguments{};
        out.push_back(to_qstring(item.get_ref<const std::string&>()));
    }
    return out;
}

// Accepts exactly two integers: [3, 9] becomes Range{3, 9}, while [3], [3, 9, 12] and [3, 9.5] are
// usage errors. Only the shape is checked, so the bounds keep the order in which they were given.
// Absent or null means no range.
std::optional<Range> range_argument(const OrderedJson& args, const char* key) {
    const OrderedJson* value = optional_argument(args, key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_array() || value->size() != 2 || !(*value)[0].is_number_integer() || !(*value)[1].is_number_integer())
        throw BadArguments{};
    return Range{(*value)[0].get<qint64>(), (*value)[1].get<qint64>()};
}

// Only the "payload" object itself is required. Every field inside it may be left out, so {} gives
// a payload with empty texts, push type "whole", no selection and no project or book id. A field
// that is present with a wrong type is still a usage error where a typed reader is used.
PushPayload payload_argument(const OrderedJson& args) {
    const OrderedJson& given = argument(args, "payload");
    if (!given.is_object()) throw BadArguments{};
    PushPayload payload;
    payload.document_id = text_argument(given, "document_id", QString());
    payload.title = text_argument(given, "title", QString());
    payload.content = text_argument(given, "content", QString());
    payload.push_type = text_argument(given, "push_type", QStringLiteral("whole"));
    payload.source_version = text_argument(given, "source_version", QString());
    payload.author_name = text_argument(given, "author_name", QString());
    payload.chapter_ids = text_list(given, "chapter_ids");
    payload.scene_ids = text_list(given, "scene_ids");
    payload.selection_range = range_argument(given, "selection_range");
    payload.project_id = optional_text(given, "project_id");
    payload.book_id = optional_text(given, "book_id");
    // Copied as given, null included; when the key is absent, the struct's own initial value
    // stays. The same holds for rich_text below.
    if (const OrderedJson* markers = optional_argument(given, "chapter_markers")) payload.chapter_markers = *markers;
    // Unlike the markers, null counts as absent here: the optional stays unset and does not come
    // to hold a JSON null.
    if (const OrderedJson* declarations = optional_argument(given, "content_declarations");
        declarations && !declarations->is_null())
        payload.content_declarations = *declarations;
    if (const OrderedJson* runs = optional_argument(given, "rich_text")) payload.rich_text = *runs;
    return payload;
}

// Returns a reference into args, so the result may be used only as long as args lives.
const OrderedJson& object_argument(const OrderedJson& args, const char* key) {
    const OrderedJson& value = argument(args, key);
    if (!value.is_object()) throw BadArguments{};
    return value;
}

// The manuscript of a .pmq file in a document, as a session installs it.
struct Manuscript {
    // Members are initialized in the order of declaration: the record is read first, the document
    // is built empty, and the constructor's body then fills it from the record. The record is kept
    // because callers also need its manifest and settings.
    model::ProjectRecord project;
    model::ImageDocument document;
    explicit Manuscript(const QString& path) : project(read_manuscript(path)) { model::populate(document, project); }
    QString base_font() const {
        // capture_runs needs a font to work against, so an empty font setting is replaced by a
        // fixed family name.
        const QString font = json_text(project.settings, "font");
        return font.isEmpty() ? QStringLiteral("EB Garamond") : font;
    }
};

// Not the full inverse of payload_argument: chapter_ids, scene_ids and selection_range are left
// out of the output. Keys are added in the order in which they are to be printed.
OrderedJson payload_json(const PushPayload& payload) {
    OrderedJson out = OrderedJson::object();
    out["document_id"] = json_of_text(payload.document_id);
    out["title"] = json_of_text(payload.title);
    out["content"] = json_of_text(payload.content);
    out["push_type"] = json_of_text(payload.push_type);
    out["source_version"] = json_of_text(payload.source_version);
    out["author_name"] = json_of_text(payload.author_name);
    out["project_id"] = json_of_optional(payload.project_id);
    out["book_id"] = json_of_optional(payload.book_id);
    out["chapter_markers"] = payload.chapter_markers;
    // Unset declarations are printed as null, so the key is present in every answer.
    out["content_declarations"] = payload.content_declarations.value_or(OrderedJson());
    out["rich_text"] = payload.rich_text;
    return out;
}

// Each reader needs an email; the name falls back to an empty text and the invitation id to none.
// Note the camel-case key "invitationId" among the otherwise lower-case ones. A single malformed
// entry throws while the list is being built, which is before anyone is invited.
std::vector<InviteEntry> invite_entries(const OrderedJson& args) {
    const OrderedJson& given = argument(args, "readers");
    if (!given.is_array()) throw BadArguments{};
    std::vector<InviteEntry> entries;
    for (const OrderedJson& reader : given) {
        if (!reader.is_object()) throw BadArguments{};
        entries.push_back({text_argument(reader, "email"), text_argument(reader, "name", QString()),
                           optional_text(reader, "invitationId")});
    }
    return entries;
}

// Wraps the rows in a JSON array in their given order; no rows give [].
OrderedJson rows_of(const std::vector<OrderedJson>& rows) {
    OrderedJson list = OrderedJson::array();
    for (const OrderedJson& row : rows) list.push_back(row);
    return list;
}

}  // namespace

// These entries are merged into the `reader` table by operations(). Each journal entry builds a
// fresh ReaderService around the open store, so nothing carries over between calls except what the
// journal holds. Entries with an unnamed store parameter run without --journal, and beta_payload
// runs either way.
std::map<std::string, Operation> service_operations() {
    return {
        {"prepare",
         [](const OrderedJson& a, const ReaderStore* s) {
             // The answer is one array of snapshots in the order prepare returned them. Leaving
             // "recipients" out passes an empty list, not an error.
             OrderedJson made = OrderedJson::array();
             for (const Snapshot& snapshot : ReaderService(journal(s)).prepare(payload_argument(a), text_list(a, "recipients")))
                 made.push_back(snapshot.to_dict());
             return made;
         }},
        {"acknowledge",
         [](const OrderedJson& a, const ReaderStore* s) {
             ReaderService(journal(s)).acknowledge(text_argument(a, "reader_id"), text_argument(a, "snapshot_id"));
             return OrderedJson();
         }},
        {"receive_comment",
         [](const OrderedJson& a, const ReaderStore* s) {
             // The data is handed over unchecked, so a malformed comment is judged by the service
             // and not turned into a usage error here; receive_reply works the same way.
             return json_of_text(ReaderService(journal(s)).receive_comment(text_argument(a, "reader_id"), argument(a, "data")));
         }},
        {"receive_reply",
         [](const OrderedJson& a, const ReaderStore* s) {
             return json_of_text(ReaderService(journal(s)).receive_reply(text_argument(a, "reader_id"), argument(a, "data")));
         }},
        {"original_comment",
         [](const OrderedJson& a, const ReaderStore* s) {
             return ReaderService(journal(s)).original_comment(text_argument(a, "reader_id"), text_argument(a, "comment_id"));
         }},
        {"prepare_comment_action",
         [](const OrderedJson& a, const ReaderStore* s) {
             // An absent payload is passed as JSON null, and an absent reply or action id as an
             // empty optional, so the service can tell "not given" from an empty text.
             const OrderedJson* payload = optional_argument(a, "payload");
             return ReaderService(journal(s))
                 .prepare_comment_action(text_argument(a, "comment_id"), text_argument(a, "action"),
                                         payload ? *payload : OrderedJson(), optional_text(a, "reply_id"),
                                         optional_text(a, "action_id"))
                 .to_dict();
         }},
        {"note_rows",
         [](const OrderedJson& a, const ReaderStore* s) {
             return rows_of(ReaderService(journal(s)).note_rows(text_argument(a, "document_id")));
         }},
        {"selected_runs",
         [](const OrderedJson& a, const ReaderStore*) {
             // Without a selection an empty optional is passed, which is different from an empty
             // range such as [0, 0].
             return selected_runs(argument(a, "runs"), text_argument(a, "content"), range_argument(a, "selection"));
         }},
        {"delivery_label",
         [](const OrderedJson& a, const ReaderStore*) { return json_of_text(delivery_label(text_argument(a, "state"))); }},
        {"cover_preview",
         [](const OrderedJson& a, const ReaderStore*) { return json_of_optional(cover_preview(bytes_argument(a, "data"))); }},
        {"capture_runs",
         [](const OrderedJson& a, const ReaderStore*) {
             const Manuscript manuscript(text_argument(a, "manuscript"));
             return capture_runs(manuscript.document, manuscript.base_font());
         }},
        {"invite_and_deliver",
         [](const OrderedJson& a, const ReaderStore* s) {
             // "project" must be an object, but only its project_id is read; other keys in it are
             // ignored.
             const QString project = text_argument(object_argument(a, "project"), "project_id");
             // The readers and the payload are parsed as arguments of this call, so a usage error
             // in either is raised before any invitation goes out.
             return rows_of(invite_and_deliver(ReaderService(journal(s)), {}, project, invite_entries(a), payload_argument(a)));
         }},
        {"beta_payload",
         [](const OrderedJson& a, const ReaderStore* s) {
             // The project id comes from the manuscript's own manifest, not from the arguments.
             // The store pointer is then tested directly and not through journal(s): without
             // --journal the payload is built with no beta project instead of ending as a usage
             // error.
             const Manuscript manuscript(text_argument(a, "manuscript"));
             const QString project_id = json_text(manuscript.project.manifest, "projectId");
             return payload_json(beta_payload(manuscript.document, manuscript.project.manifest,
                                              manuscript.project.settings, QString(),
                                              s ? s->beta_project(project_id) : std::nullopt));
         }},
        {"resolve",
         [](const OrderedJson& a, const ReaderStore*) {
             // Declared without const, unlike in the other entries, because it is passed to
             // resolve for finding a place in it. It has to outlive the cursor, whose offsets are
             // read below.
             Manuscript manuscript(text_argument(a, "manuscript"));
             const auto cursor = resolve(manuscript.document, object_argument(a, "comment"),
                                         object_argument(a, "snapshot"), text_argument(a, "source"));
             // No place found gives null. Otherwise both ends are printed as the cursor holds
             // them: anchor is where the selection starts and position is where the cursor stands,
             // so equal numbers mean that nothing is selected.
             return cursor ? OrderedJson{{"anchor", cursor->anchor()}, {"position", cursor->position()}} : OrderedJson();
         }},
    };
}

}  // namespace evrelle::pmqtool::reader_tool
