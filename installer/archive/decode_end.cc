#include "installer/archive/decode_end.h"

#include <atomic>

namespace {
std::atomic<uint64_t> readOffset{0};
std::atomic<int> readError{0};
}  // namespace

uint64_t decodeReadOffset() { return readOffset.load(std::memory_order_relaxed); }

void noteReadOffset(uint64_t offset) { readOffset.store(offset, std::memory_order_relaxed); }

int decodeReadError() { return readError.load(); }

void noteReadError(int error) {
    int none = 0;
    readError.compare_exchange_strong(none, error);
}
