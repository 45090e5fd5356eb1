#pragma once
// Values kept by key up to a bound, for the library's caches of covers. A full cache starts over
// rather than tracking use: the bound is a shelf of books with room to spare, so a real library
// never reaches it, and a run that does only decodes again.

#include <cstddef>
#include <unordered_map>
#include <utility>

namespace evrelle::library {

inline constexpr std::size_t KEPT_PER_CACHE = 256;

template <class Key, class Value, class Hash = std::hash<Key>>
class KeptValues {
public:
    // The kept value of `key`; null when there is none.
    const Value* find(const Key& key) const {
        const auto found = values_.find(key);
        return found == values_.end() ? nullptr : &found->second;
    }
    // Keeps `value` under `key`, first dropping everything when `key` would be one too many.
    const Value& keep(const Key& key, Value value) {
        if (values_.size() >= KEPT_PER_CACHE && !values_.count(key)) values_.clear();
        return values_.insert_or_assign(key, std::move(value)).first->second;
    }
    std::size_t size() const { return values_.size(); }

private:
    std::unordered_map<Key, Value, Hash> values_;
};

}  // namespace evrelle::library
