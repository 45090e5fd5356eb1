#pragma once

// The strict reader of a returned editing copy: the visible text of each main-story paragraph,
// its block bookmark, the positions of comment marks, the copy's identity and its top-level
// comments. Everything in the file is outside input; anything ambiguous is refused.

#include "common/json.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace evrelle::editing_copies {

inline constexpr const char* UNREADABLE_DOCX = "This DOCX could not be read. Select a valid, uncorrupted Editing Copy.";
inline constexpr quint64 MAX_DOCX_ENTRIES = 10000;

struct ReturnedParagraph {
    QString text;
    std::optional<QString> block_id;  // canonical lower-case UUID
    // Comment id to code-point offset in `text`.
    std::map<QString, qsizetype> starts, ends, references;
    std::set<QString> unsafe;  // comments with marks in content that is not read
};

// A place in the returned text: paragraph index and code-point offset.
using Position = std::pair<qsizetype, qsizetype>;

struct ReturnedComment {
    QString id;
    QString text;
    QString reviewer;
    QString initials;
    std::optional<QString> timestamp;
    std::optional<Position> start, end;  // both or neither
};

struct ReturnedCopy {
    std::optional<Json> metadata;  // the identity object
    std::vector<ReturnedParagraph> paragraphs;
    std::vector<ReturnedComment> comments;
};

ReturnedCopy read_docx(const QString& filename);
ReturnedCopy read_docx_bytes(const QByteArray& data);

// {metadata, paragraphs: [{text, blockId, starts, ends, references, unsafe}], comments: [{id,
// text, reviewer, initials, timestamp, start, end}]}.
OrderedJson to_json(const ReturnedCopy& copy);

}  // namespace evrelle::editing_copies
