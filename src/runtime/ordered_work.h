#pragma once
// Items of work that run in parallel and are taken back in the order they
// were queued: what a parallel framing writer or reader needs to compress
// or decode chunks on several threads and still emit them in stream order.
//
// Items run on the compute pool (runtime.h), on at most `helpers` of its
// threads at once for one OrderedWork, and on the owner's own thread while
// it waits for the first item: an item that no helper starts (the pool is
// busy, refused it, or was shut down) is run by the owner, so a wait always
// ends. One owner thread calls every member.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/job.h"

namespace snapframe::runtime {

namespace detail {
class OrderedWorkState;
}

class OrderedWork {
 public:
  // `helpers` pool threads at most (0: the owner runs everything).
  explicit OrderedWork(std::size_t helpers);
  // Items not started are destroyed without running; returns once no
  // helper runs one of its items any more, so memory an item borrows may
  // go right after.
  ~OrderedWork();

  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Queues `item` behind the others and lets a helper pick it up.
  void push(Job item);

  // Items queued and not yet popped.
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // Whether the first item has run, without waiting. Needs !empty().
  bool front_done() const;

  // Returns once the first item has run; meanwhile runs items nobody has
  // started, in order. Needs !empty().
  void wait_front();

  // Forgets the first item, which must have run.
  void pop_front();

 private:
  std::shared_ptr<detail::OrderedWorkState> state_;
};

}  // namespace snapframe::runtime
