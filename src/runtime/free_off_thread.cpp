#include "runtime/free_off_thread.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/runtime.h"

namespace snapframe::runtime {
namespace {

constexpr std::size_t kBatch = 8;

// Allocations to free. A job owns its batch until it runs or is destroyed
// unrun, so that a job the pool refuses or drops frees the memory all the same.
class Batch {
 public:
  Batch() = default;
  Batch(Batch&& other) noexcept : count_(std::exchange(other.count_, 0)), allocations_(other.allocations_) {}
  Batch& operator=(Batch&&) = delete;
  ~Batch() { free_all(); }

  // True once the batch is full.
  bool add(void* allocation) noexcept {
    allocations_[count_++] = allocation;
    return count_ == kBatch;
  }
  void operator()() noexcept { free_all(); }

 private:
  void free_all() noexcept {
    for (std::size_t i = 0; i < count_; ++i) std::free(allocations_[i]);
    count_ = 0;
  }
  std::size_t count_ = 0;
  std::array<void*, kBatch> allocations_{};
};

struct Gathering {
  std::mutex mutex;
  Batch batch;
};

// Never destroyed: a finaliser may still run on some thread while the
// process's exit destroys statics. What waits then goes with the process.
Gathering& gathering() {
  static Gathering* const kept = new Gathering;
  return *kept;
}

}  // namespace

void free_off_thread(void* allocation) noexcept {
  if (allocation == nullptr) return;
  std::optional<Batch> full;
  {
    Gathering& g = gathering();
    std::lock_guard lock(g.mutex);
    if (!g.batch.add(allocation)) return;
    full.emplace(std::move(g.batch));
  }
  (void)spawn_compute(std::move(*full));
}

}  // namespace snapframe::runtime
