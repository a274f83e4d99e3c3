#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include <latch>
#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Whether the calling thread may make a thread it starts real-time (root may, unless it gave the right up).
bool may_make_real_time() {
  std::latch release(1);
  std::jthread worker([&] { release.wait(); });
  const sched_param real_time{.sched_priority = 1};
  const bool made = pthread_setschedparam(worker.native_handle(), SCHED_FIFO, &real_time) == 0;
  release.count_down();
  return made;
}

// Run as root, a thread may make what it starts real-time (some libraries do for their workers); once it gave
// the right up, neither it nor the threads it starts can, and its own policy stays the ordinary one.
TEST(ForgoRealTime, NeitherTheThreadNorWhatItStartsMakesThreadsRealTime) {
  bool took = false;
  bool lowered_may = true;
  bool started_may = true;
  int policy = -1;
  std::jthread([&] {
    took = forgo_real_time();
    policy = sched_getscheduler(0);
    lowered_may = may_make_real_time();
    std::jthread([&] { started_may = may_make_real_time(); }).join();
  }).join();
  ASSERT_TRUE(took);
  EXPECT_FALSE(lowered_may);
  EXPECT_FALSE(started_may);
  EXPECT_EQ(policy, SCHED_OTHER);
}

}  // namespace
}  // namespace platform
