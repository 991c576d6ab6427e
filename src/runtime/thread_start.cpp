/*
 * Moves the job into a new std::thread and turns a std::system_error into a returned error code.
 */
#include "runtime/thread_start.h"

#include <utility>

namespace snapframe::runtime {

ThreadStart start_system_thread(Job body) {
  try {
    return std::thread([body = std::move(body)]() mutable { body(); });
  } catch (const std::system_error& error) {
    return unexpected(error.code());
  }
}

}  // namespace snapframe::runtime
