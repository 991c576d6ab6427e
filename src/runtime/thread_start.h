#pragma once
// The runtime starts every thread through a ThreadStarter: the system's by
// default, and in tests one that refuses starts the way a process at its
// thread limit does.

#include <functional>
#include <system_error>
#include <thread>

#include "common/expected.h"
#include "runtime/job.h"

namespace snapframe::runtime {

using ThreadStart = Expected<std::thread, std::error_code>;
using ThreadStarter = std::function<ThreadStart(Job body)>;

// A std::thread running `body`, or the system's reason it could not start.
ThreadStart start_system_thread(Job body);

}  // namespace snapframe::runtime
