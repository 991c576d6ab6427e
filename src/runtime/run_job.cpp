/*
 * Invokes the job in place and leaves it intact, so the caller decides when its captures are
 * destroyed; an escaping exception becomes a fatal error.
 */
#include "runtime/run_job.h"

#include <exception>
#include <string>

#include "runtime/fatal.h"

namespace snapframe::runtime {

void run_job(Job& job) noexcept {
  try {
    job();
  } catch (const std::exception& e) {
    const std::string message = std::string("a runtime task threw: ") + e.what();
    fatal_error(message.c_str());
  } catch (...) {
    fatal_error("a runtime task threw a non-standard exception");
  }
}

}  // namespace snapframe::runtime
