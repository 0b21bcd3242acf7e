// Names, each once, with a value each: the tar filter's tables, kept
// without the C++ run-time library's tree and hash containers.
#ifndef DROVEL_NAME_TABLE_H
#define DROVEL_NAME_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

uint64_t nameHash(const std::string& name);

// Names, each once, with a value each: a hash table of chained buckets that
// grows as it fills (at most one name per bucket on average).
template <class Value>
class NameTable {
public:
    // The value of name, or nullptr when the table does not hold it.
    const Value* find(const std::string& name) const {
        if (buckets_.empty()) return nullptr;
        for (const Entry& e : buckets_[index(name)])
            if (e.name == name) return &e.value;
        return nullptr;
    }
    // Adds name with its value; false (and nothing changed) when the table
    // holds name already.
    bool insert(std::string name, Value value) {
        if (find(name)) return false;
        if (size_ >= buckets_.size()) grow();
        buckets_[index(name)].push_back({std::move(name), std::move(value)});
        size_++;
        return true;
    }
    // Removes name; false when the table did not hold it.
    bool erase(const std::string& name) {
        if (buckets_.empty()) return false;
        std::vector<Entry>& bucket = buckets_[index(name)];
        for (Entry& e : bucket) {
            if (e.name != name) continue;
            e = std::move(bucket.back());
            bucket.pop_back();
            size_--;
            return true;
        }
        return false;
    }
    void clear() {
        buckets_.clear();
        size_ = 0;
    }
    size_t size() const { return size_; }

private:
    struct Entry {
        std::string name;
        Value value;
    };
    size_t index(const std::string& name) const { return nameHash(name) & (buckets_.size() - 1); }
    // Twice the buckets (a power of two), the entries spread over them.
    void grow() {
        std::vector<std::vector<Entry>> old = std::move(buckets_);
        buckets_ = std::vector<std::vector<Entry>>(old.empty() ? 16 : 2 * old.size());
        for (std::vector<Entry>& bucket : old)
            for (Entry& e : bucket) buckets_[index(e.name)].push_back(std::move(e));
    }
    std::vector<std::vector<Entry>> buckets_;
    size_t size_ = 0;
};

#endif
