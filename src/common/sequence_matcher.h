#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

// A Ratcliff–Obershelp sequence matcher over any items that can be hashed and compared: block
// ids, tokens, characters, lines. Deterministic: the longest match is taken first, of equal
// lengths the one that starts first in the first sequence, then in the second; the rest is
// matched the same way on either side of it, and adjacent blocks are joined.
namespace evrelle {

// Items `a[a .. a + size)` equal `b[b .. b + size)`.
struct MatchingBlock {
    size_t a = 0;
    size_t b = 0;
    size_t size = 0;
    bool operator==(const MatchingBlock&) const = default;
};

enum class EditTag { Equal, Replace, Delete, Insert };

// "equal", "replace", "delete" or "insert".
std::string_view tag_name(EditTag tag);

// Turning `a[i1 .. i2)` into `b[j1 .. j2)`.
struct EditOperation {
    EditTag tag = EditTag::Equal;
    size_t i1 = 0, i2 = 0, j1 = 0, j2 = 0;
    bool operator==(const EditOperation&) const = default;
};

struct MatcherOptions {
    // With at least 200 items in the second sequence, an item that occurs there more than
    // n / 100 + 1 times (rounded down) never starts a match, though a match may grow over it.
    // It keeps long sequences of common items cheap, at the price of an optimal answer.
    bool popular_heuristic = true;
};

// The result of matching two sequences.
struct SequenceMatch {
    size_t size_a = 0;
    size_t size_b = 0;
    // In order, adjacent ones joined, ending with the empty block (size_a, size_b, 0).
    std::vector<MatchingBlock> blocks;

    // The operations that turn the first sequence into the second, covering both in order.
    std::vector<EditOperation> operations() const;
    // 2·M / T: M the matched items, T the items of both sequences; 1 when both are empty.
    double ratio() const;
};

// Matches two sequences of item codes, where equal codes are equal items.
SequenceMatch match_codes(const std::vector<int>& a, const std::vector<int>& b, MatcherOptions options = {});

// Matches two sequences of items: each distinct item gets a code, then the codes are matched.
template <class Sequence, class Hash = std::hash<typename Sequence::value_type>,
          class Equal = std::equal_to<typename Sequence::value_type>>
SequenceMatch match_sequences(const Sequence& a, const Sequence& b, MatcherOptions options = {}) {
    using Item = typename Sequence::value_type;
    std::unordered_map<Item, int, Hash, Equal> codes;
    std::vector<int> coded_b;
    coded_b.reserve(b.size());
    for (const auto& item : b) coded_b.push_back(codes.try_emplace(item, int(codes.size())).first->second);
    // Items only in the first sequence can match nothing: they share one code no item of the
    // second sequence has.
    const int absent = int(codes.size());
    std::vector<int> coded_a;
    coded_a.reserve(a.size());
    for (const auto& item : a) {
        auto it = codes.find(item);
        coded_a.push_back(it == codes.end() ? absent : it->second);
    }
    return match_codes(coded_a, coded_b, options);
}

}  // namespace evrelle
