#pragma once
// One object per thread, made on first use and destroyed when its thread
// ends: what a thread_local object with a destructor would be, without its
// fault under emulated TLS (MinGW's GCC, which builds the Windows module),
// where a thread's thread_local storage is freed before the destructors of
// the objects in it run, so they read, write and free through freed memory.
// A pthread key's destructor is handed the object itself and touches no
// thread_local storage. So thread_local is kept for values without a
// destructor (pointers, flags), and this serves the rest.

#include <new>

#include <pthread.h>

namespace snapframe {

template <typename T>
class ThreadOwned {
 public:
  ThreadOwned() noexcept : have_key_(pthread_key_create(&key_, destroy) == 0) {}
  // The key is never deleted: threads may end after static destructors ran.
  ~ThreadOwned() = default;
  ThreadOwned(const ThreadOwned&) = delete;
  ThreadOwned& operator=(const ThreadOwned&) = delete;

  // The calling thread's object; null when it has none (yet, or any more:
  // while the thread ends, after its object was destroyed).
  T* find() const noexcept { return have_key_ ? static_cast<T*>(pthread_getspecific(key_)) : nullptr; }

  // The calling thread's object, made now when it has none; null when the
  // system refused the key or the memory.
  T* get() noexcept {
    if (T* found = find()) return found;
    if (!have_key_) return nullptr;
    T* made = new (std::nothrow) T();
    if (made != nullptr && pthread_setspecific(key_, made) != 0) {
      delete made;
      made = nullptr;
    }
    return made;
  }

 private:
  static void destroy(void* object) { delete static_cast<T*>(object); }

  pthread_key_t key_{};
  bool have_key_;
};

}  // namespace snapframe
