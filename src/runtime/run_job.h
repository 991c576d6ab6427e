#pragma once
// Runs one job on a runtime thread. Jobs are expected to turn their own
// failures into values; an exception that still escapes means a broken
// invariant, and unwinding through a worker loop would leave waiters hanging,
// so it ends the process with the exception's message.

#include "runtime/job.h"

namespace snapframe::runtime {

void run_job(Job& job) noexcept;

}  // namespace snapframe::runtime
