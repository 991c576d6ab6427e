#pragma once
// Large buffers a stream gives back once it is done with them, for its next
// ones. Fresh memory costs more than what is written into it: malloc maps a
// large buffer anew (or trims what the last free gave back), the kernel
// clears each page on first touch, and the free, often on another thread,
// unmaps or trims it again. Buffers kept here stay mapped and warm.
//
// give_back keeps up to four times the pool's size (it runs on the
// JavaScript thread, in a Buffer's finaliser, where the garbage collector
// hands back many at once) and has the rest freed in batches on the compute
// pool; each take frees a few of those kept beyond the pool's size. So the
// pool settles back to its size as the stream goes on, and holds at most
// four times that meanwhile (and a batch about to be freed). Thread-safe.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "codec/byte_buffer.h"

namespace snapframe::parallel {

class BufferPool : public std::enable_shared_from_this<BufferPool> {
 public:
  // Smaller buffers come cheaply from malloc's own free lists: not kept.
  static constexpr size_t kSmallest = 64 * 1024;

  // Keeps `size` buffers idle for good. Create with std::make_shared.
  explicit BufferPool(size_t size) : size_(size) {}

  // Room for `capacity` bytes (size 0): a kept buffer that fits without
  // wasting more than it holds, else a new one. False when memory runs out.
  [[nodiscard]] bool take(size_t capacity, codec::ByteBuffer& out);

  // Keeps `buffer` for a later take (a small one is freed).
  void give_back(codec::ByteBuffer buffer);

  // `bytes` shared, given back here once the last owner lets go.
  std::shared_ptr<codec::ByteBuffer> share(codec::ByteBuffer bytes);

  size_t kept() const;

 private:
  const size_t size_;
  mutable std::mutex mutex_;
  std::vector<codec::ByteBuffer> kept_;  // the last given back at the end: warmest
  std::vector<codec::ByteBuffer> doomed_;  // past the limit, for the next batch freed
};

}  // namespace snapframe::parallel
