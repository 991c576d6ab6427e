#include "framed/named_thread.h"

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>
#include <utility>

#include "runtime/cpu_affinity.h"
#include "runtime/thread_name.h"

namespace snapframe::framed {
namespace {

struct Launch {
  std::unique_ptr<ThreadJob> job;
  std::string name;
  runtime::StartElsewhere placement;
};

// The value a thread returns when its job ended abnormally; its address is
// the marker.
int abnormal_end_marker;

extern "C" void* thread_main(void* arg) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(arg));
  // Named from inside, which is one cheap call; from outside it means
  // opening a file under /proc, on the creator's time.
  runtime::name_current_thread(launch->name.c_str());
  launch->placement.restore();
  ThreadEnd end = ThreadEnd::Abnormal;
  try {
    end = launch->job->run();
    launch->job.reset();
  } catch (...) {
    // Jobs report their failures as values; anything escaping is a fault
    // the awaiting side reports all the same. The job (and what it owns) is
    // still destroyed as `launch` goes out of scope.
  }
  return end == ThreadEnd::Abnormal ? &abnormal_end_marker : nullptr;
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

Expected<NamedThread, std::error_code> NamedThread::spawn(const char* name, size_t stack_size,
                                                      std::unique_ptr<ThreadJob> job) {
  auto launch = std::make_unique<Launch>();
  launch->job = std::move(job);
  launch->name = name;

#if defined(PTHREAD_STACK_MIN)
  const auto smallest = static_cast<size_t>(PTHREAD_STACK_MIN);
  if (stack_size < smallest) stack_size = smallest;
#endif
  pthread_t handle{};
  int rc = 0;
  for (bool elsewhere : {true, false}) {
    pthread_attr_t attributes;
    if (rc = pthread_attr_init(&attributes); rc != 0) break;
    rc = pthread_attr_setstacksize(&attributes, stack_size);
    launch->placement = runtime::StartElsewhere{};
    const bool placed = elsewhere && rc == 0 && launch->placement.apply(attributes);
    if (rc == 0) rc = pthread_create(&handle, &attributes, thread_main, launch.get());
    pthread_attr_destroy(&attributes);
    // The CPU set may have changed under us; then start as usual.
    if (rc != EINVAL || !placed) break;
  }
  if (rc != 0) return unexpected(std::error_code(rc, std::generic_category()));
  launch.release();  // now owned by thread_main
  return NamedThread(handle);
}

ThreadEnd NamedThread::join() {
  if (!joinable_) return ThreadEnd::Normal;
  void* result = nullptr;
  joinable_ = false;
  if (pthread_join(handle_, &result) != 0) return ThreadEnd::Abnormal;
  return result == &abnormal_end_marker ? ThreadEnd::Abnormal : ThreadEnd::Normal;
}

}  // namespace snapframe::framed
