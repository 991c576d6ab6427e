#include "marshal/work_buffer.h"

#include <array>
#include <cstring>
#include <utility>

#include "common/thread_owned.h"

namespace snapframe::marshal {
namespace {

// Smaller areas come from the allocator's own free lists, which reuse them.
constexpr size_t kSmallest = 64 * 1024;
// What one thread keeps at most: a burst of large jobs pins no more.
constexpr size_t kKeptBytes = 32u << 20;
constexpr size_t kKeptAreas = 32;

// A fixed array, so that giving back never allocates.
struct Store {
  std::array<codec::ByteBuffer, kKeptAreas> areas;
  size_t count = 0;
  size_t bytes = 0;

  // The smallest kept area that holds `size` bytes, unless even that is
  // more than twice the size; empty when there is none.
  codec::ByteBuffer take(size_t size) {
    size_t best = count;
    for (size_t i = 0; i < count; ++i) {
      const size_t capacity = areas[i].capacity();
      if (capacity >= size && capacity / 2 <= size &&
          (best == count || capacity < areas[best].capacity())) {
        best = i;
      }
    }
    if (best == count) return {};
    codec::ByteBuffer taken = std::move(areas[best]);
    areas[best] = std::move(areas[--count]);
    bytes -= taken.capacity();
    taken.clear();
    return taken;
  }

  void keep(codec::ByteBuffer& area) {
    if (count == kKeptAreas || bytes + area.capacity() > kKeptBytes) return;
    bytes += area.capacity();
    areas[count++] = std::move(area);
  }
};

ThreadOwned<Store> stores;

// Null when the memory for one is refused.
Store* store() { return stores.get(); }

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
  if (Store* kept = size >= kSmallest ? store() : nullptr) buffer.bytes_ = kept->take(size);
  if (buffer.bytes_.capacity() == 0 && !buffer.bytes_.allocate(size)) return WorkBuffer();
  return buffer;
}

WorkBuffer WorkBuffer::take_output(size_t size) {
  WorkBuffer area = take(kOutputHeader + size);
  codec::ByteBuffer& bytes = area.bytes_;
  if (bytes.capacity() == 0) return area;
  const size_t capacity = bytes.capacity();
  std::memcpy(bytes.data(), &capacity, sizeof capacity);
  bytes.set_size(kOutputHeader);
  return area;
}

void WorkBuffer::give_back_output(napi_env, void*, void* allocation) {
  size_t capacity = 0;
  std::memcpy(&capacity, allocation, sizeof capacity);
  WorkBuffer area;
  area.bytes_ = codec::ByteBuffer::adopt(static_cast<uint8_t*>(allocation), capacity);
}

void WorkBuffer::give_back() noexcept {
  if (bytes_.capacity() < kSmallest) return;
  if (Store* kept = store()) kept->keep(bytes_);
}

}  // namespace snapframe::marshal
