#include "runtime/thread_name.h"

#include <pthread.h>

#include <cstring>

namespace snapframe::runtime {

void name_current_thread(const char* name) noexcept {
  char truncated[16] = {};
  std::strncpy(truncated, name, sizeof truncated - 1);
  pthread_setname_np(pthread_self(), truncated);
}

}  // namespace snapframe::runtime
