#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace evrelle::content_checks {

// A process-wide least-recently-used cache that serialises every access by its own lock; values
// are handed out as copies, so a caller never shares what another thread reads.
template <class Key, class Value, class Hash = std::hash<Key>>
class LruCache {
public:
    explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

    std::optional<Value> find(const Key& key) {
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        if (found == entries_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, found->second.second);
        return found->second.first;
    }

    void insert(const Key& key, const Value& value) {
        const std::lock_guard lock(mutex_);
        if (entries_.count(key)) return;
        order_.push_front(key);
        entries_.emplace(key, std::make_pair(value, order_.begin()));
        if (order_.size() > capacity_) {
            entries_.erase(order_.back());
            order_.pop_back();
        }
    }

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::list<Key> order_;  // most recently used first
    std::unordered_map<Key, std::pair<Value, typename std::list<Key>::iterator>, Hash> entries_;
};

}  // namespace evrelle::content_checks
