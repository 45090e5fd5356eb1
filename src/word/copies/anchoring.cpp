/*
 * Finds where a span of characters in a list of paragraphs lies in another list of blocks, and how
 * sure that is. `SpanMapper::map` pairs each paragraph of the span with a block through `_match`,
 * requires those blocks to follow one another, and lets `_offsets` carry the two ends over. A step
 * that stays ambiguous gives nullopt instead of a guess, and a result has the lowest confidence
 * met on the way. Offsets count code points, not the UTF-16 units of QString; `utf16_offset`
 * converts them.
 */
#include "word/copies/anchoring.h"

#include "common/ids.h"
#include "common/sequence_matcher.h"
#include "word/copies/rounds.h"
#include "word/copies/verification.h"

#include <QChar>
#include <algorithm>

namespace evrelle::editing_copies {

namespace {

// The lookups return references, so a miss needs an empty list that outlives the call.
const std::vector<size_t> NO_BLOCKS;

// Empty text counts as blank too.
bool blank(std::u32string_view text) {
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return QChar::isSpace(c); });
}

// Non-overlapping occurrences, as a text search counts them; stops once past `enough`.
size_t occurrences(const std::u32string& text, const std::u32string& part, size_t enough = 2) {
    if (part.empty()) return text.size() + 1;
    size_t count = 0;
    for (size_t at = text.find(part); at != std::u32string::npos && count < enough; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Ids that are no UUID are compared as written.
QString canonical_id(const QString& id) { return normalized_uuid(id).value_or(id); }

// A bound no lower than the similarity of two texts, cheap to take: how many characters they
// could share at best.
class SimilarityBound {
public:
    explicit SimilarityBound(const std::u32string& text) : length_(text.size()) {
        for (char32_t c : text) ++counts_[c];
    }

    // Both tests limit twice the shared characters over the total. The first takes the shorter
    // length as shared: lengths 2 and 10 give 4/12, about 0.33. The second counts common
    // characters in any order, so `abc` and `cab` reach 1.0.
    bool may_reach(const std::u32string& other, double floor) {
        const size_t total = length_ + other.size();
        if (total == 0) return true;
        if (2.0 * double(std::min(length_, other.size())) / double(total) < floor) return false;
        // Counts are used up below, so each call starts from a fresh copy; `aa` against `a` shares
        // one character, not two.
        remaining_ = counts_;
        size_t shared = 0;
        for (char32_t c : other) {
            auto found = remaining_.find(c);
            if (found != remaining_.end() && found->second > 0) {
                --found->second;
                ++shared;
            }
        }
        return 2.0 * double(shared) / double(total) >= floor;
    }

private:
    size_t length_;
    std::unordered_map<char32_t, size_t> counts_, remaining_;
};

std::optional<BlockMatch> by_similarity(const AnchorParagraph& paragraph, const AnchorBlocks& blocks) {
    // A block that cannot come within the lead of the floor neither wins nor spoils a win, so its
    // exact score is not needed. The margin keeps rounding from deciding which blocks count.
    const double relevant = SIMILARITY_FLOOR - SIMILARITY_LEAD - 1e-9;
    const std::u32string text = code_points(paragraph.text);
    SimilarityBound bound(text);
    std::optional<size_t> best;
    // Below any score, so a second that is still negative after the loop means that just one block
    // was scored.
    double best_score = -1, second = -1;
    for (size_t index = 0; index < blocks.size(); ++index) {
        if (!bound.may_reach(blocks.characters(index), relevant)) continue;
        const double score = ratio(paragraph.text, blocks[index].text);
        if (score > best_score) {
            second = best_score;
            best_score = score;
            best = index;
        } else if (score > second) {
            // A tie with the best score lands here and brings the lead down to 0.
            second = score;
        }
    }
    if (!best || best_score < SIMILARITY_FLOOR) return std::nullopt;
    // Blocks left unscored are far behind, so a lone scored block leads.
    if (second < 0 || best_score - second >= SIMILARITY_LEAD) return BlockMatch{*best, BY_SIMILARITY};
    return std::nullopt;
}

}  // namespace

std::u32string code_points(const QString& text) { return text.toStdU32String(); }

QString from_code_points(const std::u32string& text, size_t start, size_t count) {
    // substr throws for a start past the end, while a count that runs past it is simply cut short.
    if (start >= text.size()) return {};
    const std::u32string_view part = std::u32string_view(text).substr(start, count);
    return QString::fromUcs4(part.data(), qsizetype(part.size()));
}

// Counts a surrogate pair as one character of two units: in an emoji followed by `a`, count 2
// gives 3. A count past the end gives the text's size.
qsizetype utf16_offset(const QString& text, qsizetype count) {
    qsizetype units = 0;
    for (qsizetype seen = 0; seen < count && units < text.size(); ++seen)
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
    return units;
}

AnchorBlocks::AnchorBlocks(std::vector<AnchorParagraph> blocks) : blocks_(std::move(blocks)) {
    characters_.reserve(blocks_.size());
    // Ids and texts may repeat, so each maps to a list of indices. The same index must fit blocks_
    // and characters_.
    for (size_t index = 0; index < blocks_.size(); ++index) {
        characters_.push_back(code_points(blocks_[index].text));
        if (blocks_[index].block_id) by_id_[canonical_id(*blocks_[index].block_id)].push_back(index);
        by_text_[blocks_[index].text].push_back(index);
    }
}

AnchorBlocks AnchorBlocks::of(const Json& blocks) {
    std::vector<AnchorParagraph> list;
    if (blocks.is_array()) {
        list.reserve(blocks.size());
        // Elements without a string id are kept as well, so that an index here is also the
        // position in the array.
        for (const Json& block : blocks) {
            const Json& id = json_member(block, "id", null_json());
            list.push_back({block_text(block), id.is_string() ? std::optional<QString>(json_text(id)) : std::nullopt});
        }
    }
    return AnchorBlocks(std::move(list));
}

const std::vector<size_t>& AnchorBlocks::with_id(const QString& id) const {
    auto found = by_id_.find(canonical_id(id));
    return found == by_id_.end() ? NO_BLOCKS : found->second;
}

const std::vector<size_t>& AnchorBlocks::with_text(const QString& text) const {
    auto found = by_text_.find(text);
    return found == by_text_.end() ? NO_BLOCKS : found->second;
}

// Goes from the strongest evidence to the weakest. An id borne by several blocks decides nothing,
// and the text is tried next.
std::optional<BlockMatch> _match(const AnchorParagraph& paragraph, const AnchorBlocks& blocks) {
    const std::vector<size_t>& same_id = paragraph.block_id ? blocks.with_id(*paragraph.block_id) : NO_BLOCKS;
    if (same_id.size() == 1 && ratio(paragraph.text, blocks[same_id.front()].text) >= BOOKMARK_FLOOR)
        return BlockMatch{same_id.front(), BY_BOOKMARK};
    const bool is_blank = blank(code_points(paragraph.text));
    if (!is_blank) {
        const std::vector<size_t>& same_text = blocks.with_text(paragraph.text);
        if (same_text.size() == 1) return BlockMatch{same_text.front(), BY_EXACT_TEXT};
        // Several equal blocks leave no way to tell which one is meant.
        if (same_text.size() > 1) return std::nullopt;
    }
    // A bookmarked paragraph whose block changed too much, or is gone, is not searched for.
    if (is_blank || paragraph.block_id) return std::nullopt;
    return by_similarity(paragraph, blocks);
}

std::optional<OffsetSpan> _offsets(const QString& old_text, const QString& new_text, qsizetype start, qsizetype end) {
    const std::u32string old = code_points(old_text), now = code_points(new_text);
    const auto old_size = qsizetype(old.size());
    if (start < 0 || end < start || end > old_size) return std::nullopt;
    if (old == now) return OffsetSpan{start, end, IDENTICAL};
    // Comes after the test for equal texts, so those map at any length.
    if (old_size > MAX_OFFSET_TEXT || qsizetype(now.size()) > MAX_OFFSET_TEXT) return std::nullopt;

    const std::u32string passage = old.substr(size_t(start), size_t(end - start));
    const bool passage_blank = blank(passage);
    // The passage alone does not tell its copies apart, so its surroundings must, and they have to
    // occur exactly once in the new text.
    if (!passage_blank && (occurrences(old, passage) > 1 || occurrences(now, passage) > 1)) {
        const qsizetype from = std::max<qsizetype>(0, start - REPEAT_CONTEXT);
        const qsizetype to = std::min(old_size, end + REPEAT_CONTEXT);
        const std::u32string context = old.substr(size_t(from), size_t(to - from));
        if (occurrences(now, context) != 1) return std::nullopt;
        // Surroundings taken from 10 and found at 14 give a shift of 4: a passage at 15 to 20
        // moves to 19 to 24.
        const qsizetype shift = qsizetype(now.find(context)) - from;
        return OffsetSpan{start + shift, end + shift, BY_BOOKMARK};
    }

    const SequenceMatch match = match_sequences(old, now, MatcherOptions{.popular_heuristic = false});
    const std::vector<EditOperation> operations = match.operations();
    // A passage inside one unchanged run moves with it: if 5 to 20 now lies at 8 to 23, 7 to 10
    // becomes 10 to 13.
    for (const EditOperation& op : operations)
        if (op.tag == EditTag::Equal && qsizetype(op.i1) <= start && end <= qsizetype(op.i2))
            return OffsetSpan{qsizetype(op.j1) + start - qsizetype(op.i1), qsizetype(op.j1) + end - qsizetype(op.i1), BY_BOOKMARK};

    std::optional<qsizetype> left, right;
    // Places each end by itself. In a changed run the start goes to the run's new start and the
    // end to its new end: with 4 to 8 replaced by 4 to 10, start 6 becomes 4 and end 7 becomes 10.
    // The second half of each test admits a start at the very end of the text and an end at 0.
    for (const EditOperation& op : operations) {
        const auto a = qsizetype(op.i1), b = qsizetype(op.i2), c = qsizetype(op.j1), d = qsizetype(op.j2);
        const bool equal = op.tag == EditTag::Equal;
        if ((a <= start && start < b) || (start == b && b == old_size)) left = equal ? c + start - a : c;
        if ((a < end && end <= b) || (end == a && a == 0)) right = equal ? c + end - a : d;
    }
    if (!left || !right || *right < *left || match.ratio() < BOOKMARK_FLOOR) return std::nullopt;
    // A passage that had characters must not shrink to nothing, nor, by the next test, to mere
    // white space.
    if (end > start && *right == *left) return std::nullopt;
    if (!passage_blank && blank(std::u32string_view(now).substr(size_t(*left), size_t(*right - *left)))) return std::nullopt;
    return OffsetSpan{*left, *right, BY_DIFFERENCES};
}

SpanMapper::SpanMapper(const std::vector<AnchorParagraph>& paragraphs, const AnchorBlocks& blocks)
    : paragraphs_(paragraphs), blocks_(blocks) {
    // Takes the ids of all paragraphs, not just those of one span, since `map` must notice a block
    // claimed by any other.
    for (const AnchorParagraph& paragraph : paragraphs_)
        if (paragraph.block_id) paragraph_ids_.insert(canonical_id(*paragraph.block_id));
}

std::optional<MappedSpan> SpanMapper::map(const std::optional<SpanEnd>& start, const std::optional<SpanEnd>& end) {
    if (!start || !end) return std::nullopt;
    const auto count = qsizetype(paragraphs_.size());
    if (start->first < 0 || end->first < start->first || end->first >= count) return std::nullopt;

    std::vector<size_t> matched;
    double confidence = IDENTICAL;
    for (qsizetype index = start->first; index <= end->first; ++index) {
        // Failed matches are cached too, so spans that overlap do not repeat the search.
        auto cached = matches_.find(index);
        if (cached == matches_.end()) cached = matches_.emplace(index, _match(paragraphs_[size_t(index)], blocks_)).first;
        const std::optional<BlockMatch>& match = cached->second;
        if (!match) return std::nullopt;
        const AnchorParagraph& paragraph = paragraphs_[size_t(index)];
        const std::optional<QString>& found_id = blocks_[match->index].block_id;
        // Matched elsewhere while another paragraph here claims that block: ambiguous.
        if (paragraph.block_id && found_id && canonical_id(*found_id) != canonical_id(*paragraph.block_id) &&
            paragraph_ids_.count(canonical_id(*found_id)))
            return std::nullopt;
        // Blocks 4 and 5 pass; 4 and 6, or 5 and 4, do not, as the span would take in or lose
        // text.
        if (!matched.empty() && match->index != matched.back() + 1) return std::nullopt;
        matched.push_back(match->index);
        confidence = std::min(confidence, match->confidence);
    }

    const QString& first_text = paragraphs_[size_t(start->first)].text;
    if (matched.size() == 1) {
        const std::optional<OffsetSpan> span = _offsets(first_text, blocks_[matched.front()].text, start->second, end->second);
        if (!span) return std::nullopt;
        return MappedSpan{{qsizetype(matched.front()), span->start}, {qsizetype(matched.front()), span->end},
                          std::min(confidence, span->confidence)};
    }
    // Paragraphs in the middle are covered whole, so just the outer two need offsets: the first
    // from the start to its own end, the last from 0 to the end.
    const auto first_length = qsizetype(code_points(first_text).size());
    const std::optional<OffsetSpan> tail = _offsets(first_text, blocks_[matched.front()].text, start->second, first_length);
    if (!tail) return std::nullopt;
    const std::optional<OffsetSpan> head =
        _offsets(paragraphs_[size_t(end->first)].text, blocks_[matched.back()].text, 0, end->second);
    if (!head) return std::nullopt;
    return MappedSpan{{qsizetype(matched.front()), tail->start},
                      {qsizetype(matched.back()), head->end},
                      std::min({confidence, tail->confidence, head->confidence})};
}

std::optional<MappedSpan> _map_span(const std::vector<AnchorParagraph>& paragraphs, const AnchorBlocks& blocks,
                                    const std::optional<SpanEnd>& start, const std::optional<SpanEnd>& end) {
    // The cache lasts for this one call; for many spans over the same lists, keep one SpanMapper.
    return SpanMapper(paragraphs, blocks).map(start, end);
}

}  // namespace evrelle::editing_copies
