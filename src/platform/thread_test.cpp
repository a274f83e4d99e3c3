#include "platform/thread.h"

#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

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
    Thread t("looping", [&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::yield();
      ended = true;
    });
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace platform
