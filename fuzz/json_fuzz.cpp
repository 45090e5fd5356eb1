// The JSON reader against hostile text: it never crashes, never yields a value deeper than its
// bound, agrees with the library's own parser on everything it accepts, and what it accepts
// survives every walk the program makes (copy, compare, canonical writing, both key orders).
#include "common/json.h"
#include "common/json_writer.h"
#include "require.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

using namespace evrelle;
using evrelle::fuzz::require;

namespace {

// Measured without recursion, so that it also serves values deeper than any stack allows.
template <typename J>
int depth_of(const J& root) {
    int deepest = 0;
    std::vector<std::pair<const J*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& item : *value) pending.emplace_back(&item, depth + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Json> value = parse_json(text);
    const std::optional<OrderedJson> ordered = parse_ordered_json(text);
    require(value.has_value() == ordered.has_value(), "both readers accept the same texts");

    const Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!value) {
        // Refused: either not JSON at all or nested deeper than allowed.
        require(reference.is_discarded() || depth_of(reference) > MAX_JSON_DEPTH, "only bad or too deep text is refused");
        return 0;
    }
    require(!reference.is_discarded() && depth_of(*value) <= MAX_JSON_DEPTH, "what is read is JSON within the bound");
    require(*value == reference, "the value equals the library's own reading");
    require(to_sorted(*ordered) == *value, "both readers read the same value");

    const Json copy = *value;
    require(copy == *value, "a copy compares equal");
    const std::optional<Json> again = parse_json(encoded(*value));
    require(again && *again == *value, "canonical text reads back unchanged");
    const std::optional<OrderedJson> ordered_again = parse_ordered_json(write_json(*ordered, JsonStyle::ordinary()));
    require(ordered_again && *ordered_again == *ordered, "ordinary text reads back unchanged");
    require(to_ordered(*value).size() == value->size(), "conversion keeps every member");
    return 0;
}
