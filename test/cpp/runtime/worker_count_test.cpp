/*
 * Checks how the worker count is chosen: a strict parse of the text, an environment variable that
 * overrides the processor count when it parses, and a processor count that follows the affinity
 * mask. Both the environment and the mask outlast a test, so ScopedVariable puts the variable back
 * in its destructor, and the affinity test resets the mask before judging its result.
 */
#include "runtime/worker_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace snapframe::runtime {
namespace {

TEST(WorkerCount, ParsesOnlyPlainPositiveCounts) {
  struct Case {
    const char* text;
    std::optional<std::size_t> count;
  };
  // Leading zeros are still decimal, so 0012 is 12; 1024 is the largest count taken, and 1025
  // gives nullopt rather than being clamped.
  const Case cases[] = {
      {"1", 1},           {"4", 4},           {"0012", 12},        {"1024", 1024},
      {"", std::nullopt}, {"0", std::nullopt}, {"-3", std::nullopt}, {"+3", std::nullopt},
      {" 4", std::nullopt}, {"4 ", std::nullopt}, {"4x", std::nullopt}, {"0x10", std::nullopt},
      {"1025", std::nullopt}, {"99999999999999999999999999", std::nullopt}, {"2.5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_worker_count(c.text), c.count) << '"' << c.text << '"';
}

// Restores the variable as it was, so other tests see the real environment.
class ScopedVariable {
 public:
  explicit ScopedVariable(const char* value) {
    // Copied into a string because the setenv or unsetenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(kWorkerThreadsVariable)) saved_ = old;
    if (value) {
      setenv(kWorkerThreadsVariable, value, 1);
    } else {
      unsetenv(kWorkerThreadsVariable);
    }
  }
  ~ScopedVariable() {
    if (saved_) {
      setenv(kWorkerThreadsVariable, saved_->c_str(), 1);
    } else {
      unsetenv(kWorkerThreadsVariable);
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(WorkerCount, EnvironmentOverridesTheProcessorCountUnlessTheValueIsBad) {
  const std::size_t processors = available_processors();
  {
    ScopedVariable set("3");
    EXPECT_EQ(worker_count_from_environment(), 3u);
  }
  for (const char* bad : {"0", "lots", "-1", "", "100000"}) {
    ScopedVariable set(bad);
    EXPECT_EQ(worker_count_from_environment(), processors) << '"' << bad << '"';
  }
  ScopedVariable unset(nullptr);
  EXPECT_EQ(worker_count_from_environment(), processors);
}

TEST(WorkerCount, HonoursTheAffinityMask) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  // CPU 0 may be outside the mask, so the test picks the lowest CPU it is allowed.
  int first_cpu = 0;
  while (!CPU_ISSET(first_cpu, &original)) ++first_cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first_cpu, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t restricted = available_processors();
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(restricted, 1u);
}

}  // namespace
}  // namespace snapframe::runtime
