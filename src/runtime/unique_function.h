/*
 * Pairs raw storage with a pointer to a static table of operations for the stored type; a null
 * table pointer means empty. The constructor picks inline or heap storage at compile time and sets
 * the table, after which calls, moves and destruction go through it without knowing the type.
 * Moving hands over the callable and leaves the source empty, so one object at a time is
 * responsible for destroying it.
 */
#pragma once
// A move-only type-erased callable: tasks and continuations own what they
// capture (channel handles, mutex guards, items), which std::function cannot
// hold because it requires copyable targets. Small callables live inline so
// that spawning a short task does not allocate.

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace snapframe::runtime {

template <class Signature>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() noexcept = default;
  UniqueFunction(std::nullptr_t) noexcept {}

  // Excluding UniqueFunction itself keeps this template from wrapping one in another where a move
  // is meant.
  template <class F, class Target = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<Target, UniqueFunction> &&
                                     std::is_invocable_r_v<R, Target&, Args...>>>
  UniqueFunction(F&& f) {
    if constexpr (stored_inline<Target>) {
      ::new (static_cast<void*>(storage_.buffer)) Target(std::forward<F>(f));
    } else {
      storage_.heap = new Target(std::forward<F>(f));
    }
    ops_ = &kOpsFor<Target>;
  }

  UniqueFunction(UniqueFunction&& other) noexcept { take(other); }
  UniqueFunction& operator=(UniqueFunction&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  UniqueFunction(const UniqueFunction&) = delete;
  UniqueFunction& operator=(const UniqueFunction&) = delete;
  ~UniqueFunction() { reset(); }

  explicit operator bool() const noexcept { return ops_ != nullptr; }

  // Calling an empty UniqueFunction is a programming error, as for std::function.
  R operator()(Args... args) { return ops_->invoke(storage_, std::forward<Args>(args)...); }

  void reset() noexcept {
    if (ops_ != nullptr) {
      // The pointer is cleared before the target's destructor runs, so a destructor that reaches
      // back here finds the object empty and cannot destroy the target twice.
      const Ops* ops = std::exchange(ops_, nullptr);
      ops->destroy(storage_);
    }
  }

 private:
  // With 8-byte pointers this is 32 bytes: a 32-byte capture can stay inline, a 40-byte one goes
  // to the heap.
  static constexpr std::size_t kInlineSize = 4 * sizeof(void*);

  union Storage {
    void* heap;
    alignas(std::max_align_t) unsigned char buffer[kInlineSize];
  };

  struct Ops {
    R (*invoke)(Storage&, Args&&...);
    void (*move)(Storage& from, Storage& to) noexcept;  // leaves `from` destroyed
    void (*destroy)(Storage&) noexcept;
  };

  // A target whose move may throw goes to the heap, because the table's move is noexcept and there
  // only the pointer changes hands.
  template <class Target>
  static constexpr bool stored_inline = sizeof(Target) <= kInlineSize &&
                                        alignof(Target) <= alignof(std::max_align_t) &&
                                        std::is_nothrow_move_constructible_v<Target>;

  template <class Target>
  static Target& target(Storage& s) noexcept {
    if constexpr (stored_inline<Target>) {
      return *std::launder(reinterpret_cast<Target*>(s.buffer));
    } else {
      return *static_cast<Target*>(s.heap);
    }
  }

  template <class Target>
  static constexpr Ops kOpsFor{
      [](Storage& s, Args&&... args) -> R {
        return static_cast<R>(std::invoke(target<Target>(s), std::forward<Args>(args)...));
      },
      [](Storage& from, Storage& to) noexcept {
        if constexpr (stored_inline<Target>) {
          ::new (static_cast<void*>(to.buffer)) Target(std::move(target<Target>(from)));
          target<Target>(from).~Target();
        } else {
          to.heap = from.heap;
        }
      },
      [](Storage& s) noexcept {
        if constexpr (stored_inline<Target>) {
          target<Target>(s).~Target();
        } else {
          delete static_cast<Target*>(s.heap);
        }
      },
  };

  // Needs this object to be empty, since a target already here would be overwritten without being
  // destroyed; move assignment therefore calls reset() first.
  void take(UniqueFunction& other) noexcept {
    if (other.ops_ != nullptr) {
      other.ops_->move(other.storage_, storage_);
      ops_ = std::exchange(other.ops_, nullptr);
    }
  }

  Storage storage_;
  const Ops* ops_ = nullptr;
};

}  // namespace snapframe::runtime
