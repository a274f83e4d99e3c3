// A thread held to one processor, as `taskset -c N` holds a process, for tests of what counts processors:
//
//   std::optional<unsigned> seen;
//   ASSERT_TRUE(platform::testing::on_one_processor([&] { seen = platform::usable_processors(); }));
#pragma once

#if defined(__linux__)
#include <sched.h>
#endif

#include <functional>
#include <thread>

namespace platform::testing {

// Runs `body` on a thread of its own held to the first processor the caller may use; false, and `body` not
// run, when the system cannot hold a thread so.
inline bool on_one_processor(const std::function<void()>& body) {
#if defined(__linux__)
  cpu_set_t all;
  CPU_ZERO(&all);
  if (sched_getaffinity(0, sizeof(all), &all) != 0) return false;
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) ++first;
  if (first == CPU_SETSIZE) return false;
  bool held = false;
  std::jthread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0) return;
    held = true;
    body();
  }).join();
  return held;
#else
  (void)body;
  return false;
#endif
}

}  // namespace platform::testing
