/*
 * Turns change, snapshot, annotation and comment action records into ordered JSON, and builds
 * annotations and comment actions back from JSON under strict checks. Parsing first demands the
 * exact set of keys, then passes each value through a validator or a check here, and throws Error
 * on what these checks refuse, so no half-filled record is returned. An annotation is parsed on
 * its own first; check_anchor then compares it with a snapshot's JSON by cutting the passage and
 * its surroundings out of the content again. Each parser is one template behind two overloads, so
 * Json and OrderedJson input obey the same rules.
 */
#include "reader_integration/records.h"

#include "common/error.h"
#include "common/text.h"
#include "reader_integration/validators.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace evrelle::reader {

namespace {

// Annotation::to_dict writes these same twelve keys. A name added in one place but not the other
// makes parse refuse the record's own output. The names must also stay distinct, because
// has_exactly relies on their count.
constexpr std::array<std::string_view, 12> ANNOTATION_FIELDS{
    "comment_id", "snapshot_id", "document_id", "reader_id", "selected_text", "start_offset",
    "end_offset", "text_before", "text_after", "comment", "created_at", "status"};
// The same pairing holds between this list and CommentAction::to_dict.
constexpr std::array<std::string_view, 10> ACTION_FIELDS{
    "action_id", "comment_id", "snapshot_id", "document_id", "reader_id",
    "author_id", "action", "created_at", "reply_id", "reply_text"};
constexpr std::array<std::string_view, 4> FEEDBACK_STATUSES{"local", "sending", "submitted", "failed"};
// Counted in code points, not QString units: 32 characters that are all surrogate pairs take up 64
// units.
constexpr qsizetype CONTEXT_CHARACTERS = 32;

// An object's keys are unique, so an equal count plus the presence of every listed name leaves no
// room for an unknown key. With twelve names, an object of thirteen keys fails on size alone, and
// one with a misspelt key fails the search.
template <class J, size_t N>
bool has_exactly(const J& data, const std::array<std::string_view, N>& fields) {
    if (!data.is_object() || data.size() != N) return false;
    return std::all_of(fields.begin(), fields.end(),
                       [&](std::string_view key) { return data.contains(std::string(key)); });
}

// The key must be present, since the result of find is dereferenced unchecked; the parsers call
// has_exactly first for this reason. The reference points into data and lives no longer than it
// does.
template <class J>
const J& at(const J& data, std::string_view key) {
    return data.find(std::string(key)).value();
}

// The match is exact and case-sensitive: "Failed" does not match "failed".
template <size_t N>
bool one_of(const QString& value, const std::array<std::string_view, N>& names) {
    const std::string utf8 = value.toStdString();
    return std::find(names.begin(), names.end(), utf8) != names.end();
}

// The value must already be known to be a string, because get_ref throws the JSON library's own
// exception, not Error, for other types.
template <class J>
QString json_string_value_of(const J& value) {
    const auto& utf8 = value.template get_ref<const std::string&>();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

template <class J>
bool is_string_value(const J& value, std::string_view expected) {
    return value.is_string() && value.template get_ref<const std::string&>() == expected;
}

// An offset from JSON: an integer, never a boolean or a real number. Integers past the signed
// 64-bit range point past any text, so they are refused with the other unusable offsets.
template <class J>
std::optional<qint64> offset(const J& value) {
    // The unsigned case comes first because is_number_integer is also true for unsigned values,
    // and converting a large one directly would wrap. For example, 9223372036854775808 is one past
    // INT64_MAX and yields nothing here instead of a negative offset.
    if (value.is_number_unsigned()) {
        const auto big = value.template get<std::uint64_t>();
        if (big > std::uint64_t(INT64_MAX)) return std::nullopt;
        return qint64(big);
    }
    // Negative integers pass through; the caller refuses them with its range check.
    if (!value.is_number_integer()) return std::nullopt;
    return value.template get<std::int64_t>();
}

OrderedJson text_value(const QString& text) { return OrderedJson(text.toStdString()); }
// An absent value becomes JSON null, so the key is still written.
OrderedJson optional_text(const std::optional<QString>& text) { return text ? text_value(*text) : OrderedJson(); }
OrderedJson text_list(const QStringList& texts) {
    OrderedJson list = OrderedJson::array();
    for (const QString& text : texts) list.push_back(text_value(text));
    return list;
}

// The last (or first) `count` code points of a text.
QString last_characters(const QString& text, qsizetype count) {
    // Walks back from the end, taking a surrogate pair as one step so that a character is never
    // cut in half. With "a" followed by one emoji, size is 3; a count of 1 moves start to 1 and
    // returns the whole emoji. A lone surrogate counts as one step, and a text shorter than count
    // comes back whole.
    qsizetype start = text.size();
    for (qsizetype taken = 0; start > 0 && taken < count; ++taken)
        start -= (start >= 2 && text[start - 1].isLowSurrogate() && text[start - 2].isHighSurrogate()) ? 2 : 1;
    return text.mid(start);
}

QString first_characters(const QString& text, qsizetype count) {
    // The same walk from the front; the bound on end + 1 keeps a high surrogate in last place from
    // reading past the text.
    qsizetype end = 0;
    for (qsizetype taken = 0; end < text.size() && taken < count; ++taken)
        end += (end + 1 < text.size() && text[end].isHighSurrogate() && text[end + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(end);
}

// Gives nothing for a non-object, a missing key or a non-string value. An empty optional never
// equals a QString, so check_anchor treats all three as a mismatch without separate tests.
template <class J>
std::optional<QString> member_text(const J& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(std::string(key));
    if (found == object.end() || !found->is_string()) return std::nullopt;
    const auto& utf8 = found->template get_ref<const std::string&>();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

}  // namespace

OrderedJson Change::to_dict() const {
    OrderedJson out = OrderedJson::object();
    append_member(out, "kind", text_value(kind));
    append_member(out, "before", text_value(before));
    append_member(out, "after", text_value(after));
    append_member(out, "start_offset", start_offset);
    append_member(out, "end_offset", end_offset);
    return out;
}

OrderedJson Snapshot::to_dict() const {
    OrderedJson out = OrderedJson::object();
    append_member(out, "snapshot_id", text_value(snapshot_id));
    append_member(out, "document_id", text_value(document_id));
    append_member(out, "author_id", text_value(author_id));
    append_member(out, "author_name", text_value(author_name));
    append_member(out, "reader_id", text_value(reader_id));
    append_member(out, "document_title", text_value(document_title));
    append_member(out, "push_type", text_value(push_type));
    append_member(out, "created_at", text_value(created_at));
    append_member(out, "content", text_value(content));
    append_member(out, "source_version", text_value(source_version));
    append_member(out, "source_digest", text_value(source_digest));
    append_member(out, "previous_snapshot_id", optional_text(previous_snapshot_id));
    OrderedJson change_list = OrderedJson::array();
    for (const Change& change : changes) change_list.push_back(change.to_dict());
    append_member(out, "changes", std::move(change_list));
    // Written as a two-element array, first then second, or as null when there is no selection.
    append_member(out, "selection_range",
                  selection_range ? OrderedJson::array({selection_range->first, selection_range->second}) : OrderedJson());
    append_member(out, "project_id", optional_text(project_id));
    append_member(out, "book_id", optional_text(book_id));
    append_member(out, "chapter_ids", text_list(chapter_ids));
    append_member(out, "scene_ids", text_list(scene_ids));
    append_member(out, "chapter_markers", chapter_markers);
    // Unlike the optional ids above, which are written as null, these last two keys are left out
    // altogether when there is nothing to store, so code reading a snapshot must allow for their
    // absence.
    if (beta_info) append_member(out, "beta_info", *beta_info);
    if (!rich_text.empty()) append_member(out, "rich_text", rich_text);
    return out;
}

template <class J>
Annotation Annotation::parse_value(const J& data) {
    if (!has_exactly(data, ANNOTATION_FIELDS)) throw Error("Invalid annotation fields");
    Annotation made;
    made.comment_id_ = identifier(at(data, "comment_id"));
    made.snapshot_id_ = identifier(at(data, "snapshot_id"));
    made.document_id_ = identifier(at(data, "document_id"));
    made.reader_id_ = identifier(at(data, "reader_id"));
    made.selected_text_ = text(at(data, "selected_text"), MAX_CONTENT);
    made.text_before_ = text(at(data, "text_before"), 64);
    made.text_after_ = text(at(data, "text_after"), 64);
    made.comment_ = text(at(data, "comment"), 20000, false);
    made.created_at_ = stamp(at(data, "created_at"));
    const J& status = at(data, "status");
    // The type test has to come first, as json_string_value_of may only be given a string.
    if (!status.is_string() || !one_of(json_string_value_of(status), FEEDBACK_STATUSES))
        throw Error("Unknown feedback status");
    made.status_ = json_string_value_of(status);
    const auto start = offset(at(data, "start_offset")), end = offset(at(data, "end_offset"));
    if (!start || !end) throw Error("Invalid offsets");
    // The end is exclusive: 0 and 1 is the smallest accepted range, while 5 and 5 is refused.
    // Whether the range fits the text is not known here; check_anchor compares it with the
    // content.
    if (*start < 0 || *end <= *start) throw Error("Select a nonempty passage");
    made.start_offset_ = *start;
    made.end_offset_ = *end;
    return made;
}

Annotation Annotation::parse(const Json& data) { return parse_value(data); }
Annotation Annotation::parse(const OrderedJson& data) { return parse_value(data); }

// Confirms that the annotation belongs to this snapshot and that its quoted texts are what the
// content holds at its offsets. In "Hello brave world", offsets 6 and 11 give "brave", with "Hello
// " before and " world" after.
template <class J>
void Annotation::check_anchor(const J& snapshot) const {
    if (member_text(snapshot, "snapshot_id") != snapshot_id_ || member_text(snapshot, "document_id") != document_id_ ||
        member_text(snapshot, "reader_id") != reader_id_)
        throw Error("Annotation identity does not match snapshot");
    // Content that is missing or not a string is read as an empty text, leaving the comparison
    // below to decide.
    const QString content = member_text(snapshot, "content").value_or(QString());
    const QString passage = utf16_slice(content, start_offset_, end_offset_);
    const QString before = utf16_slice(content, 0, start_offset_);
    const QString after = utf16_slice(content, end_offset_, utf16_length(content));
    // The contexts must equal the nearest 32 characters, or all there are near an edge of the
    // text. If 40 characters precede the passage, a text_before holding just the last 31 of them
    // is refused.
    if (passage != selected_text_ || text_before_ != last_characters(before, CONTEXT_CHARACTERS) ||
        text_after_ != first_characters(after, CONTEXT_CHARACTERS))
        throw Error("Annotation does not match the authoritative snapshot");
}

void Annotation::validate_anchor(const Json& snapshot) const { check_anchor(snapshot); }
void Annotation::validate_anchor(const OrderedJson& snapshot) const { check_anchor(snapshot); }

OrderedJson Annotation::to_dict() const {
    OrderedJson out = OrderedJson::object();
    append_member(out, "comment_id", text_value(comment_id_));
    append_member(out, "snapshot_id", text_value(snapshot_id_));
    append_member(out, "document_id", text_value(document_id_));
    append_member(out, "reader_id", text_value(reader_id_));
    append_member(out, "selected_text", text_value(selected_text_));
    append_member(out, "start_offset", start_offset_);
    append_member(out, "end_offset", end_offset_);
    append_member(out, "text_before", text_value(text_before_));
    append_member(out, "text_after", text_value(text_after_));
    append_member(out, "comment", text_value(comment_));
    append_member(out, "created_at", text_value(created_at_));
    append_member(out, "status", text_value(status_));
    return out;
}

// Both reply keys are required for every kind of action, and which values they may hold depends on
// the action, so that is settled before they are looked at.
template <class J>
CommentAction CommentAction::parse_value(const J& data) {
    if (!has_exactly(data, ACTION_FIELDS)) throw Error("Invalid comment action fields");
    CommentAction made;
    made.action_id_ = identifier(at(data, "action_id"));
    made.comment_id_ = identifier(at(data, "comment_id"));
    made.snapshot_id_ = identifier(at(data, "snapshot_id"));
    made.document_id_ = identifier(at(data, "document_id"));
    made.reader_id_ = identifier(at(data, "reader_id"));
    made.author_id_ = identifier(at(data, "author_id"));
    const J& action = at(data, "action");
    if (!action.is_string() || !one_of(json_string_value_of(action), COMMENT_ACTIONS))
        throw Error("Unknown comment action");
    made.action_ = json_string_value_of(action);
    made.created_at_ = stamp(at(data, "created_at"));
    const J& reply_id = at(data, "reply_id");
    const J& reply_text = at(data, "reply_text");
    if (made.action_ == u"reply") {
        made.reply_id_ = identifier(reply_id);
        made.reply_text_ = text(reply_text, 20000, false);
    } else {
        // Other actions carry an explicit null as reply_id. A null reply_text is refused, because
        // is_string_value accepts strings only.
        if (!reply_id.is_null()) throw Error("Only reply actions may contain a reply ID");
        if (!is_string_value(reply_text, "")) throw Error("Only reply actions may contain reply text");
    }
    return made;
}

CommentAction CommentAction::parse(const Json& data) { return parse_value(data); }
CommentAction CommentAction::parse(const OrderedJson& data) { return parse_value(data); }

// An unset reply_id_ is written as null, the form parse_value demands for actions other than
// replies.
OrderedJson CommentAction::to_dict() const {
    OrderedJson out = OrderedJson::object();
    append_member(out, "action_id", text_value(action_id_));
    append_member(out, "comment_id", text_value(comment_id_));
    append_member(out, "snapshot_id", text_value(snapshot_id_));
    append_member(out, "document_id", text_value(document_id_));
    append_member(out, "reader_id", text_value(reader_id_));
    append_member(out, "author_id", text_value(author_id_));
    append_member(out, "action", text_value(action_));
    append_member(out, "created_at", text_value(created_at_));
    append_member(out, "reply_id", optional_text(reply_id_));
    append_member(out, "reply_text", text_value(reply_text_));
    return out;
}

}  // namespace evrelle::reader
