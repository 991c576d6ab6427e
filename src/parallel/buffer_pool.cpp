#include "parallel/buffer_pool.h"

#include <algorithm>
#include <utility>

#include "runtime/runtime.h"

namespace snapframe::parallel {

namespace {

// Kept buffers beyond the pool's size that one take frees: enough to drain
// what a garbage collection gives back within a few hundred takes, few
// enough that no take stalls its stream.
constexpr size_t kFreedPerTake = 2;
// How many times its size a pool keeps at the most, whoever gives back.
constexpr size_t kSurplusLimit = 4;
// Buffers past that limit are freed in batches of this many.
constexpr size_t kFreedTogether = 16;

}  // namespace

bool BufferPool::take(size_t capacity, codec::ByteBuffer& out) {
  codec::ByteBuffer surplus[kFreedPerTake];  // freed outside the lock
  bool found = false;
  if (capacity >= kSmallest) {
    std::lock_guard lock(mutex_);
    for (size_t i = kept_.size(); i-- > 0;) {
      const size_t kept = kept_[i].capacity();
      if (kept >= capacity && kept / 2 <= capacity) {
        out = std::move(kept_[i]);
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
        found = true;
        break;
      }
    }
    // The oldest go first.
    const size_t excess = kept_.size() > size_ ? std::min(kept_.size() - size_, kFreedPerTake) : 0;
    for (size_t i = 0; i < excess; ++i) surplus[i] = std::move(kept_[i]);
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(excess));
  }
  if (found) {
    out.clear();
    return true;
  }
  return out.allocate(capacity);
}

void BufferPool::give_back(codec::ByteBuffer buffer) {
  if (buffer.capacity() < kSmallest) return;
  std::vector<codec::ByteBuffer> batch;
  {
    std::lock_guard lock(mutex_);
    if (kept_.size() < kSurplusLimit * size_) {
      kept_.push_back(std::move(buffer));
      return;
    }
    doomed_.push_back(std::move(buffer));
    if (doomed_.size() < kFreedTogether) return;
    batch.swap(doomed_);
  }
  // Freed on a pool thread (or here, when the pool refuses the job): the
  // unmapping and trimming a large free sets off is then off this thread.
  (void)runtime::spawn_compute([batch = std::move(batch)] {});
}

std::shared_ptr<codec::ByteBuffer> BufferPool::share(codec::ByteBuffer bytes) {
  return std::shared_ptr<codec::ByteBuffer>(new codec::ByteBuffer(std::move(bytes)),
                                            [pool = shared_from_this()](codec::ByteBuffer* owned) {
                                              pool->give_back(std::move(*owned));
                                              delete owned;
                                            });
}

size_t BufferPool::kept() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

}  // namespace snapframe::parallel
