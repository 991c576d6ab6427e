#include "stream/named_thread.h"

#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

namespace snapframe::stream {
namespace {

struct Launch {
  std::unique_ptr<ThreadJob> job;
};

// The value a thread returns when its job threw; its address is the marker.
int abnormal_end_marker;

extern "C" void* thread_main(void* arg) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(arg));
  try {
    launch->job->run();
    launch->job.reset();
  } catch (...) {
    // Anything escaping the job is a fault of the job, not of its caller;
    // the awaiting side reports it. The job (and what it owns) is still
    // destroyed as `launch` goes out of scope.
    return &abnormal_end_marker;
  }
  return nullptr;
}

}  // namespace

NamedThread::NamedThread(NamedThread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    detach();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

NamedThread::~NamedThread() { detach(); }

void NamedThread::detach() noexcept {
  if (joinable_) {
    pthread_detach(handle_);
    joinable_ = false;
  }
}

Expected<NamedThread, std::string> NamedThread::spawn(const char* name, size_t stack_size,
                                                      std::unique_ptr<ThreadJob> job) {
  auto launch = std::make_unique<Launch>();
  launch->job = std::move(job);

  pthread_attr_t attributes;
  if (int rc = pthread_attr_init(&attributes); rc != 0) {
    return unexpected(std::generic_category().message(rc));
  }
  const auto smallest = static_cast<size_t>(PTHREAD_STACK_MIN);
  if (stack_size < smallest) stack_size = smallest;
  int rc = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t handle{};
  if (rc == 0) rc = pthread_create(&handle, &attributes, thread_main, launch.get());
  pthread_attr_destroy(&attributes);
  if (rc != 0) return unexpected(std::generic_category().message(rc));
  launch.release();  // now owned by thread_main
  // Named from here rather than from inside, so the name is in place once
  // spawn returns. Linux takes at most 15 bytes.
  char short_name[16] = {};
  std::strncpy(short_name, name, sizeof short_name - 1);
  pthread_setname_np(handle, short_name);
  return NamedThread(handle);
}

ThreadEnd NamedThread::join() {
  if (!joinable_) return ThreadEnd::Normal;
  void* result = nullptr;
  joinable_ = false;
  if (pthread_join(handle_, &result) != 0) return ThreadEnd::Abnormal;
  return result == &abnormal_end_marker ? ThreadEnd::Abnormal : ThreadEnd::Normal;
}

}  // namespace snapframe::stream
