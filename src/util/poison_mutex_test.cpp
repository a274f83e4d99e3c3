#include "util/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace util {
namespace {

TEST(PoisonMutex, OnlyAHolderThatUnwindsPoisons) {
  PoisonMutex<std::vector<int>> shared;
  {
    auto held = shared.lock();
    held->push_back(1);
  }
  // An exception thrown and caught before the lock is taken, or after it is released, leaves it clean.
  try {
    throw std::runtime_error("before");
  } catch (const std::exception&) {
    auto held = shared.lock();
    EXPECT_FALSE(held.poisoned());
    held->push_back(2);
  }
  EXPECT_FALSE(shared.lock().poisoned());
  EXPECT_EQ(*shared.lock(), (std::vector<int>{1, 2}));

  std::jthread writer([&] {
    try {
      auto held = shared.lock();
      held->push_back(3);
      throw std::runtime_error("half-way");
    } catch (const std::exception&) {
    }
  });
  writer.join();
  const auto held = shared.lock();
  EXPECT_TRUE(held.poisoned());
  EXPECT_EQ(held->size(), 3u);  // the data stays, marked
}

}  // namespace
}  // namespace util
