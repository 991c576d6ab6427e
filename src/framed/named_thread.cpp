#include "framed/named_thread.h"

#include <sched.h>

#include <climits>
#include <string>
#include <system_error>
#include <utility>

#include "runtime/thread_name.h"

namespace snapframe::framed {
namespace {

struct Launch {
  std::unique_ptr<ThreadJob> job;
  std::string name;
  // The CPUs the thread may finally use, when it starts on fewer.
  bool restore_cpus = false;
  cpu_set_t cpus;
};

// A new thread is often queued on its creator's CPU, where it waits for a
// time slice (measured: several milliseconds while the creator stays busy)
// although other CPUs are idle. Starting it on the creator's CPU set minus
// the CPU the creator runs on puts it elsewhere at once; it takes the whole
// set back as its first step. False where there is no other CPU to use.
bool start_elsewhere(pthread_attr_t& attributes, Launch& launch) {
  if (sched_getaffinity(0, sizeof launch.cpus, &launch.cpus) != 0) return false;
  const int current = sched_getcpu();
  if (current < 0 || current >= CPU_SETSIZE || !CPU_ISSET(current, &launch.cpus) ||
      CPU_COUNT(&launch.cpus) < 2) {
    return false;
  }
  cpu_set_t others = launch.cpus;
  CPU_CLR(current, &others);
  if (pthread_attr_setaffinity_np(&attributes, sizeof others, &others) != 0) return false;
  launch.restore_cpus = true;
  return true;
}

// The value a thread returns when its job ended abnormally; its address is
// the marker.
int abnormal_end_marker;

extern "C" void* thread_main(void* arg) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(arg));
  // Named from inside, which is one cheap call; from outside it means
  // opening a file under /proc, on the creator's time.
  runtime::name_current_thread(launch->name.c_str());
  if (launch->restore_cpus) pthread_setaffinity_np(pthread_self(), sizeof launch->cpus, &launch->cpus);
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

  const auto smallest = static_cast<size_t>(PTHREAD_STACK_MIN);
  if (stack_size < smallest) stack_size = smallest;
  pthread_t handle{};
  int rc = 0;
  for (bool elsewhere : {true, false}) {
    pthread_attr_t attributes;
    if (rc = pthread_attr_init(&attributes); rc != 0) break;
    rc = pthread_attr_setstacksize(&attributes, stack_size);
    launch->restore_cpus = false;
    const bool placed = elsewhere && rc == 0 && start_elsewhere(attributes, *launch);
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
