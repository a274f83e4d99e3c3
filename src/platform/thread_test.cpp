/*
 * Checks that a Thread hands its body's outcome to the joiner and stops the body when destroyed,
 * and that usable_processors follows the calling thread's affinity mask while machine_processors
 * does not. Bodies report through locals captured by reference, which the tests read once the
 * thread has been joined. Masks are changed on short-lived threads, so the thread that runs the
 * tests keeps its own.
 */
#include "platform/thread.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/one_processor.h"
#include "platform/thread_name.h"
#include "util/check.h"

namespace platform {
namespace {

TEST(Thread, CleanBodyJoinsWithoutFailure) {
  std::string seen_name;
  Thread t("worker-1", [&](std::stop_token) { seen_name = platform::current_thread_name(); });
  EXPECT_TRUE(t.join().has_value());
  EXPECT_EQ(seen_name, "worker-1");
}

TEST(Thread, InternalFailureReachesTheJoiner) {
  Thread t("failing", [](std::stop_token) { ORVIK_CHECK(1 + 1 == 3, "arithmetic is broken"); });
  auto joined = t.join();
  ASSERT_FALSE(joined.has_value());
  EXPECT_NE(joined.error().find("arithmetic is broken"), std::string::npos);
  EXPECT_NE(joined.error().find("thread_test.cpp"), std::string::npos);  // the report names the place
}

TEST(Thread, OtherExceptionsAreReportedToo) {
  Thread t("throwing", [](std::stop_token) { throw std::runtime_error("boom"); });
  auto joined = t.join();
  ASSERT_FALSE(joined.has_value());
  EXPECT_EQ(joined.error(), "boom");
}

TEST(Thread, DestructorStopsAndJoins) {
  std::atomic<bool> ended = false;
  {
    // The body ends on a stop request alone, so a destructor that joined without asking first
    // would hang here.
    Thread t("looping", [&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::yield();
      ended = true;
    });
  }
  EXPECT_TRUE(ended);
}

#if defined(__linux__)
// A thread held to some processors (as `taskset` holds a process) counts those, not the machine's.
TEST(UsableProcessors, FollowTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
  }
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(usable_processors(), allowed.size());
  // With processors 4 and 6 allowed, the first round holds the thread to 4 and the second to both;
  // with one allowed, the second round is skipped.
  for (const std::size_t keep : {std::size_t{1}, std::size_t{2}}) {
    if (keep > allowed.size()) continue;
    SCOPED_TRACE(keep);
    // Stays 0 when the mask cannot be set, which fails the comparison below.
    unsigned seen = 0;
    std::jthread([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < keep; ++i) CPU_SET(allowed[i], &some);
      if (sched_setaffinity(0, sizeof(some), &some) == 0) seen = usable_processors();
    }).join();
    EXPECT_EQ(seen, keep);
  }
  EXPECT_EQ(usable_processors(), allowed.size());  // the other thread's mask was its own
}

// The machine's count is the machine's, on a thread held to one processor too.
TEST(MachineProcessors, IgnoreTheAffinityMask) {
  unsigned usable = 0;
  unsigned machine = 0;
  ASSERT_TRUE(testing::on_one_processor([&] {
    usable = usable_processors();
    machine = machine_processors();
  }));
  EXPECT_EQ(usable, 1u);
  EXPECT_EQ(machine, std::thread::hardware_concurrency());
}
#endif

}  // namespace
}  // namespace platform
