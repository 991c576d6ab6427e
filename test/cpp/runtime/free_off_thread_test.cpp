// Freeing on the compute pool: from several threads at once, across a
// shutdown and without a runtime. What it guards is for the sanitizers to
// see (a race on the batch, a double free).

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "runtime/free_off_thread.h"
#include "runtime/runtime.h"

namespace snapframe::runtime {
namespace {

void free_many(int count) {
  for (int i = 0; i < count; ++i) free_off_thread(std::malloc(256 * 1024));
}

TEST(FreeOffThread, FreesFromManyThreadsWithAndWithoutARuntime) {
  RuntimeOptions options;
  options.compute_threads = 2;
  ensure_runtime(options);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(free_many, 101);
  free_many(13);
  for (std::thread& thread : threads) thread.join();
  shutdown_runtime();  // batches still queued are destroyed, which frees them
  free_many(21);       // no runtime: freed by the caller
  free_off_thread(nullptr);
}

}  // namespace
}  // namespace snapframe::runtime
