/*
 * Prints the message, flushes stderr and aborts, so destructors and exit handlers do not run.
 */
#include "runtime/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace snapframe::runtime {

void fatal_error(const char* message) noexcept {
  std::fprintf(stderr, "snapframe: fatal error: %s\n", message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace snapframe::runtime
