#include "runtime/ordered_work.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/run_job.h"
#include "runtime/runtime.h"

namespace snapframe::runtime {

namespace detail {

class OrderedWorkState : public std::enable_shared_from_this<OrderedWorkState> {
 public:
  explicit OrderedWorkState(std::size_t helpers) : max_helpers_(helpers) {}

  void push(Job item) {
    bool spawn = false;
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(Entry{std::move(item), false});
      if (active_helpers_ < max_helpers_ && active_helpers_ < entries_.size() - first_queued_) {
        ++active_helpers_;
        spawn = true;
      }
    }
    // A helper the pool refuses is destroyed unrun, which hands its place back.
    if (spawn) (void)spawn_compute(Helper(shared_from_this()));
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  bool front_done() const {
    std::lock_guard lock(mutex_);
    return entries_.front().done;
  }

  void wait_front() {
    std::unique_lock lock(mutex_);
    while (!entries_.front().done) {
      if (first_queued_ < entries_.size()) {
        run_next(lock);
        continue;
      }
      owner_waiting_ = true;
      changed_.wait(lock);
      owner_waiting_ = false;
    }
  }

  void pop_front() {
    std::lock_guard lock(mutex_);
    entries_.pop_front();
    --first_queued_;
    ++popped_;
  }

  // The owner is going: nothing more starts, and what runs is waited for.
  void close() {
    std::vector<Job> unstarted;
    std::unique_lock lock(mutex_);
    closed_ = true;
    for (std::size_t i = first_queued_; i < entries_.size(); ++i) unstarted.push_back(std::move(entries_[i].item));
    first_queued_ = entries_.size();
    owner_waiting_ = true;
    changed_.wait(lock, [this] { return running_ == 0; });
    owner_waiting_ = false;
    lock.unlock();
    unstarted.clear();  // outside the lock: an item's captures may do anything
  }

 private:
  struct Entry {
    Job item;
    bool done;
  };

  // A turn of a pool thread on this work: it runs queued items one after
  // another, then, after a few, queues itself again behind other owners'
  // helpers, so that one busy stream does not keep a pool thread from the rest.
  class Helper {
   public:
    explicit Helper(std::shared_ptr<OrderedWorkState> state) : state_(std::move(state)) {}
    Helper(Helper&& other) noexcept = default;
    Helper& operator=(Helper&&) = delete;
    ~Helper() {
      if (state_) state_->helper_gone();
    }
    void operator()() {
      std::shared_ptr<OrderedWorkState> state = std::move(state_);
      state->help(state);
    }

   private:
    std::shared_ptr<OrderedWorkState> state_;
  };

  static constexpr int kItemsPerTurn = 8;

  void help(const std::shared_ptr<OrderedWorkState>& self) {
    std::unique_lock lock(mutex_);
    for (int ran = 0; !closed_ && first_queued_ < entries_.size(); ++ran) {
      if (ran == kItemsPerTurn) {
        lock.unlock();
        (void)spawn_compute(Helper(self));
        return;
      }
      run_next(lock);
    }
    lock.unlock();
    helper_gone();
  }

  void helper_gone() {
    std::lock_guard lock(mutex_);
    --active_helpers_;
  }

  // Claims the first item not started and runs it outside the lock.
  void run_next(std::unique_lock<std::mutex>& lock) {
    const std::size_t index = first_queued_++;
    const std::size_t popped_before = popped_;
    Job item = std::move(entries_[index].item);
    ++running_;
    lock.unlock();
    run_job(item);
    item.reset();
    lock.lock();
    // Entries before this one may have been popped meanwhile; this one
    // cannot have been, as it was not done.
    const std::size_t at = index - (popped_ - popped_before);
    entries_[at].done = true;
    --running_;
    // The owner waits for the first item (or, closing, for every one to
    // end); waking it for another costs it a context switch for nothing.
    if (owner_waiting_ && (at == 0 || closed_)) changed_.notify_one();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> entries_;
  std::size_t first_queued_ = 0;  // entries before it have been started
  std::size_t popped_ = 0;
  std::size_t running_ = 0;
  const std::size_t max_helpers_;
  std::size_t active_helpers_ = 0;
  bool owner_waiting_ = false;
  bool closed_ = false;
};

}  // namespace detail

OrderedWork::OrderedWork(std::size_t helpers) : state_(std::make_shared<detail::OrderedWorkState>(helpers)) {}

OrderedWork::~OrderedWork() { state_->close(); }

void OrderedWork::push(Job item) { state_->push(std::move(item)); }

std::size_t OrderedWork::size() const { return state_->size(); }

bool OrderedWork::front_done() const { return state_->front_done(); }

void OrderedWork::wait_front() { state_->wait_front(); }

void OrderedWork::pop_front() { state_->pop_front(); }

}  // namespace snapframe::runtime
