#include "marshal/work_buffer.h"

#include <utility>
#include <vector>

namespace snapframe::marshal {
namespace {

// Smaller areas come from the allocator's own free lists, which reuse them.
constexpr size_t kSmallest = 64 * 1024;
// What one thread keeps at most: a burst of large jobs pins no more.
constexpr size_t kKeptBytes = 32u << 20;

struct Store {
  std::vector<codec::ByteBuffer> areas;
  size_t bytes = 0;
};

Store& store() {
  thread_local Store kept;
  return kept;
}

}  // namespace

WorkBuffer& WorkBuffer::operator=(WorkBuffer&& other) noexcept {
  if (this != &other) {
    give_back();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

WorkBuffer WorkBuffer::take(size_t size) {
  WorkBuffer buffer;
  if (size >= kSmallest) {
    // The smallest kept area that fits, unless it is more than twice the size.
    Store& kept = store();
    auto best = kept.areas.end();
    for (auto it = kept.areas.begin(); it != kept.areas.end(); ++it) {
      if (it->capacity() >= size && it->capacity() / 2 <= size &&
          (best == kept.areas.end() || it->capacity() < best->capacity())) {
        best = it;
      }
    }
    if (best != kept.areas.end()) {
      kept.bytes -= best->capacity();
      buffer.bytes_ = std::move(*best);
      kept.areas.erase(best);
      buffer.bytes_.clear();
      return buffer;
    }
  }
  if (!buffer.bytes_.allocate(size)) return WorkBuffer();
  return buffer;
}

void WorkBuffer::give_back() noexcept {
  const size_t capacity = bytes_.capacity();
  if (capacity < kSmallest) return;
  Store& kept = store();
  if (kept.bytes + capacity > kKeptBytes) return;
  kept.areas.push_back(std::move(bytes_));
  kept.bytes += capacity;
}

}  // namespace snapframe::marshal
