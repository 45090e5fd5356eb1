#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// Version 1 of the reader protocol: the immutable objects that pass between the author's
// program, its reader journal, the account service and the reading app. Passage positions count
// UTF-16 code units; text limits count code points.
namespace evrelle::reader {

inline constexpr int PROTOCOL = 1;
// The largest manuscript text, and the largest quoted passage, in characters.
inline constexpr qsizetype MAX_CONTENT = 2000000;
inline constexpr std::array<std::string_view, 5> PUSH_TYPES{"whole", "recent", "chapters", "scenes", "selection"};
inline constexpr std::array<std::string_view, 4> COMMENT_ACTIONS{"reply", "resolve", "dismiss", "reopen"};

// A passage [start, end) in UTF-16 units.
using Range = std::pair<qint64, qint64>;

// What the author asks to send; it stays inside the program and checks nothing itself.
struct PushPayload {
    QString document_id;
    QString title;
    QString content;
    QString push_type;
    QString source_version;
    QString author_name;
    QStringList chapter_ids;
    QStringList scene_ids;
    std::optional<Range> selection_range;
    std::optional<QString> project_id;
    std::optional<QString> book_id;
    OrderedJson chapter_markers = OrderedJson::array();  // each {id, title, offset}
    std::optional<OrderedJson> content_declarations;
    OrderedJson rich_text = OrderedJson::array();
};

// One changed stretch of lines in a recent-changes snapshot.
struct Change {
    QString kind;  // "replace", "delete" or "insert"
    QString before;
    QString after;
    qint64 start_offset = 0;
    qint64 end_offset = 0;

    OrderedJson to_dict() const;
};

// One manuscript delivery to one reader.
struct Snapshot {
    QString snapshot_id;
    QString document_id;
    QString author_id;
    QString author_name;
    QString reader_id;
    QString document_title;
    QString push_type;
    QString created_at;
    QString content;
    QString source_version;
    QString source_digest;
    std::optional<QString> previous_snapshot_id;
    std::vector<Change> changes;
    std::optional<Range> selection_range;
    std::optional<QString> project_id;
    std::optional<QString> book_id;
    QStringList chapter_ids;
    QStringList scene_ids;
    OrderedJson chapter_markers = OrderedJson::array();
    std::optional<OrderedJson> beta_info;
    OrderedJson rich_text = OrderedJson::array();

    // Every field in order; `beta_info` left out when there is none, `rich_text` when empty.
    OrderedJson to_dict() const;
};

// One reader comment on a passage of a snapshot, as it arrives from a reader's device. Built
// only by `parse`, so every value of this type passed its checks.
class Annotation {
public:
    static Annotation parse(const Json& data);
    static Annotation parse(const OrderedJson& data);

    // Proves that the comment quotes the snapshot it names (a stored snapshot object).
    void validate_anchor(const Json& snapshot) const;
    void validate_anchor(const OrderedJson& snapshot) const;

    OrderedJson to_dict() const;

    const QString& comment_id() const { return comment_id_; }
    const QString& snapshot_id() const { return snapshot_id_; }
    const QString& document_id() const { return document_id_; }
    const QString& reader_id() const { return reader_id_; }
    const QString& selected_text() const { return selected_text_; }
    qint64 start_offset() const { return start_offset_; }
    qint64 end_offset() const { return end_offset_; }
    const QString& text_before() const { return text_before_; }
    const QString& text_after() const { return text_after_; }
    const QString& comment() const { return comment_; }
    const QString& created_at() const { return created_at_; }
    const QString& status() const { return status_; }

private:
    Annotation() = default;
    template <class J> static Annotation parse_value(const J& data);
    template <class J> void check_anchor(const J& snapshot) const;

    QString comment_id_, snapshot_id_, document_id_, reader_id_, selected_text_;
    qint64 start_offset_ = 0, end_offset_ = 0;
    QString text_before_, text_after_, comment_, created_at_, status_;
};

// One author action on a submitted reader comment; `action_id` is its retry and idempotency
// identity. Built only by `parse`.
class CommentAction {
public:
    static CommentAction parse(const Json& data);
    static CommentAction parse(const OrderedJson& data);

    OrderedJson to_dict() const;

    const QString& action_id() const { return action_id_; }
    const QString& comment_id() const { return comment_id_; }
    const QString& snapshot_id() const { return snapshot_id_; }
    const QString& document_id() const { return document_id_; }
    const QString& reader_id() const { return reader_id_; }
    const QString& author_id() const { return author_id_; }
    const QString& action() const { return action_; }
    const QString& created_at() const { return created_at_; }
    const std::optional<QString>& reply_id() const { return reply_id_; }
    const QString& reply_text() const { return reply_text_; }

private:
    CommentAction() = default;
    template <class J> static CommentAction parse_value(const J& data);

    QString action_id_, comment_id_, snapshot_id_, document_id_, reader_id_, author_id_, action_, created_at_;
    std::optional<QString> reply_id_;
    QString reply_text_;
};

}  // namespace evrelle::reader
