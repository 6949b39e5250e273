#pragma once
// A hash map split into shards, each behind its own reader-writer lock. Every operation holds one
// shard lock at a time and runs the caller's function under it, so callers keep their critical
// sections short and never wait inside them. Removed values are returned, so their destructors
// run after the lock is released.
#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velkora::shared {

// Lets maps keyed by std::string be searched with a string_view without a copy.
struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <typename Key>
struct DefaultShardHash {
    using type = std::hash<Key>;
};
template <>
struct DefaultShardHash<std::string> {
    using type = TransparentStringHash;
};

template <typename Key, typename Value, std::size_t ShardCount = 32,
          typename Hash = typename DefaultShardHash<Key>::type>
class ShardedMap {
    using Map = std::unordered_map<Key, Value, Hash, std::equal_to<>>;

public:
    // Runs f(const Value&) under the shard's shared lock; returns whether the key was present.
    template <typename K, typename F>
    bool visit(const K& key, F&& f) const {
        const auto& s = shard(key);
        std::shared_lock lock(s.mutex);
        auto it = s.map.find(key);
        if (it == s.map.end()) return false;
        std::forward<F>(f)(it->second);
        return true;
    }

    // Runs f(Value&) under the shard's exclusive lock, inserting a default value first if absent.
    template <typename F>
    decltype(auto) with_entry(const Key& key, F&& f) {
        auto& s = shard(key);
        std::unique_lock lock(s.mutex);
        auto it = s.map.try_emplace(key).first;
        return std::forward<F>(f)(it->second);
    }

    template <typename K>
    bool contains(const K& key) const {
        const auto& s = shard(key);
        std::shared_lock lock(s.mutex);
        return s.map.find(key) != s.map.end();
    }

    template <typename K>
    std::optional<Value> get(const K& key) const {
        const auto& s = shard(key);
        std::shared_lock lock(s.mutex);
        auto it = s.map.find(key);
        if (it == s.map.end()) return std::nullopt;
        return it->second;
    }

    // Inserts or replaces; gives the value that was replaced.
    std::optional<Value> insert_or_assign(Key key, Value value) {
        auto& s = shard(key);
        std::unique_lock lock(s.mutex);
        auto [it, inserted] = s.map.try_emplace(std::move(key), std::move(value));
        if (inserted) return std::nullopt;
        std::optional<Value> old(std::move(it->second));
        it->second = std::move(value);
        return old;
    }

    template <typename K>
    std::optional<Value> erase(const K& key) {
        return erase_if(key, [](const Value&) { return true; });
    }

    // Removes the key's entry only when pred(value) holds, in one locked step.
    template <typename K, typename Pred>
    std::optional<Value> erase_if(const K& key, Pred&& pred) {
        auto& s = shard(key);
        std::unique_lock lock(s.mutex);
        auto it = s.map.find(key);
        if (it == s.map.end() || !std::forward<Pred>(pred)(it->second)) return std::nullopt;
        std::optional<Value> old(std::move(it->second));
        s.map.erase(it);
        return old;
    }

    // Removes every entry for which pred(key, value) holds, one shard at a time; gives the count.
    template <typename Pred>
    std::size_t erase_all_if(Pred&& pred) {
        std::size_t removed = 0;
        for (auto& s : shards_) {
            std::vector<Value> dropped;  // destroyed after the lock is released
            {
                std::unique_lock lock(s.mutex);
                for (auto it = s.map.begin(); it != s.map.end();) {
                    if (pred(it->first, it->second)) {
                        dropped.push_back(std::move(it->second));
                        it = s.map.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            removed += dropped.size();
        }
        return removed;
    }

    // Sum of the shard sizes, read shard by shard (may lag behind concurrent changes).
    std::size_t size() const {
        std::size_t n = 0;
        for (const auto& s : shards_) {
            std::shared_lock lock(s.mutex);
            n += s.map.size();
        }
        return n;
    }

    std::vector<Key> keys() const {
        std::vector<Key> out;
        for (const auto& s : shards_) {
            std::shared_lock lock(s.mutex);
            for (const auto& [k, v] : s.map) out.push_back(k);
        }
        return out;
    }

    // Runs f(key, value) for every entry, one shard at a time under its shared lock.
    template <typename F>
    void for_each(F&& f) const {
        for (const auto& s : shards_) {
            std::shared_lock lock(s.mutex);
            for (const auto& [k, v] : s.map) f(k, v);
        }
    }

private:
    struct Shard {
        mutable std::shared_mutex mutex;
        Map map;
    };

    template <typename K>
    Shard& shard(const K& key) {
        return shards_[Hash{}(key) % ShardCount];
    }
    template <typename K>
    const Shard& shard(const K& key) const {
        return shards_[Hash{}(key) % ShardCount];
    }

    std::array<Shard, ShardCount> shards_;
};

}  // namespace velkora::shared
