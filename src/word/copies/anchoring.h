#pragma once

// Finding a commented passage again in text that changed since: a paragraph's block, a span
// inside an edited paragraph, and a span over several paragraphs. Texts and offsets are in code
// points; every answer carries how sure it is.

#include "common/json.h"

#include <QString>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace evrelle::editing_copies {

// How sure a mapping is; a mapped passage is as sure as its least sure step.
inline constexpr double IDENTICAL = 1.0;
inline constexpr double BY_BOOKMARK = 0.98;  // also: unique context, one unchanged stretch
inline constexpr double BY_EXACT_TEXT = 0.95;
inline constexpr double BY_SIMILARITY = 0.9;
inline constexpr double BY_DIFFERENCES = 0.86;

// A bookmarked paragraph whose text kept less than this of itself is no longer its block.
inline constexpr double BOOKMARK_FLOOR = 0.65;
inline constexpr double SIMILARITY_FLOOR = 0.9;
inline constexpr double SIMILARITY_LEAD = 0.1;
// Characters of context on either side that pin down a passage occurring more than once.
inline constexpr qsizetype REPEAT_CONTEXT = 80;
inline constexpr qsizetype MAX_OFFSET_TEXT = 20000;

struct AnchorParagraph {
    QString text;
    std::optional<QString> block_id;
};

// The blocks a paragraph may land on, indexed once for many matches.
class AnchorBlocks {
public:
    AnchorBlocks() = default;
    explicit AnchorBlocks(std::vector<AnchorParagraph> blocks);
    // A record's blocks: their `block_text` and ids.
    static AnchorBlocks of(const Json& blocks);

    size_t size() const { return blocks_.size(); }
    const AnchorParagraph& operator[](size_t index) const { return blocks_[index]; }
    const std::vector<AnchorParagraph>& all() const { return blocks_; }
    // Indices of the blocks with this id, and of those with exactly this text.
    const std::vector<size_t>& with_id(const QString& id) const;
    const std::vector<size_t>& with_text(const QString& text) const;
    bool has_id(const QString& id) const { return by_id_.count(id) > 0; }
    const std::u32string& characters(size_t index) const { return characters_[index]; }

private:
    std::vector<AnchorParagraph> blocks_;
    std::vector<std::u32string> characters_;
    std::map<QString, std::vector<size_t>> by_id_, by_text_;
};

struct BlockMatch {
    size_t index = 0;
    double confidence = 0;
};

// The block a paragraph corresponds to, or none.
std::optional<BlockMatch> _match(const AnchorParagraph& paragraph, const AnchorBlocks& blocks);

struct OffsetSpan {
    qsizetype start = 0, end = 0;
    double confidence = 0;
};

// The span of `now` that the code-point span [start, end) of `old` became, or none.
std::optional<OffsetSpan> _offsets(const QString& old, const QString& now, qsizetype start, qsizetype end);

// (paragraph or block index, code-point offset).
using SpanEnd = std::pair<qsizetype, qsizetype>;

struct MappedSpan {
    SpanEnd start, end;
    double confidence = 0;
};

// Maps spans from one list of paragraphs onto blocks, remembering each paragraph's match.
class SpanMapper {
public:
    SpanMapper(const std::vector<AnchorParagraph>& paragraphs, const AnchorBlocks& blocks);
    std::optional<MappedSpan> map(const std::optional<SpanEnd>& start, const std::optional<SpanEnd>& end);

private:
    const std::vector<AnchorParagraph>& paragraphs_;
    const AnchorBlocks& blocks_;
    std::set<QString> paragraph_ids_;
    std::map<qsizetype, std::optional<BlockMatch>> matches_;
};

// The span over `blocks` that a span over `paragraphs` corresponds to, or none.
std::optional<MappedSpan> _map_span(const std::vector<AnchorParagraph>& paragraphs, const AnchorBlocks& blocks,
                                    const std::optional<SpanEnd>& start, const std::optional<SpanEnd>& end);

// Helpers on code-point text shared by the importer.
std::u32string code_points(const QString& text);
QString from_code_points(const std::u32string& text, size_t start = 0, size_t count = std::u32string::npos);
// The UTF-16 length of the first `count` code points of `text`.
qsizetype utf16_offset(const QString& text, qsizetype count);

}  // namespace evrelle::editing_copies
