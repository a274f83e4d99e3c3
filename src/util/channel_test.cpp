/*
 * Exercises the bounded channel from one thread and from several. The single-threaded tests fix
 * the order of items, the refusal when full and what remains readable after a close. The threaded
 * ones pause briefly so that a peer can block, then free it by receiving or closing and join it
 * before reading what it wrote.
 */
#include "util/channel.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace util {
namespace {

using namespace std::chrono_literals;

TEST(Channel, KeepsOrderAndRefusesWhenFull) {
  Channel<int> ch(2);
  EXPECT_EQ(ch.try_send(1), SendResult::Sent);
  EXPECT_EQ(ch.try_send(2), SendResult::Sent);
  EXPECT_EQ(ch.try_send(3), SendResult::Full);
  EXPECT_EQ(ch.try_recv(), 1);
  EXPECT_EQ(ch.try_send(3), SendResult::Sent);
  EXPECT_EQ(ch.try_recv(), 2);
  EXPECT_EQ(ch.try_recv(), 3);
  EXPECT_EQ(ch.try_recv(), std::nullopt);
}

TEST(Channel, SenderWaitsForRoom) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.send(1));
  std::atomic<bool> second_sent = false;
  std::jthread sender([&] {
    ch.send(2);
    second_sent = true;
  });
  // Gives the sender time to reach its blocking send. A late start cannot fail the next check,
  // since the flag is then still false.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second_sent);  // back-pressure: no room yet
  EXPECT_EQ(ch.recv(), 1);
  EXPECT_EQ(ch.recv(), 2);
  // The value 2 can arrive before the sender stores its flag, so only the join makes the last
  // check reliable.
  sender.join();
  EXPECT_TRUE(second_sent);
}

TEST(Channel, CloseDrainsThenEnds) {
  Channel<int> ch(4);
  ch.send(7);
  ch.send(8);
  ch.close();
  EXPECT_FALSE(ch.send(9));
  EXPECT_EQ(ch.try_send(9), SendResult::Closed);
  EXPECT_EQ(ch.recv(), 7);
  EXPECT_EQ(ch.recv(), 8);
  EXPECT_EQ(ch.recv(), std::nullopt);
}

TEST(Channel, CloseWakesBlockedPeers) {
  Channel<int> full(1);
  full.send(1);
  Channel<int> empty(1);
  // Both results start as the opposite of what is expected, so a peer that never stored its result
  // fails the test.
  std::optional<int> received = 42;
  bool sent = true;
  std::jthread receiver([&] { received = empty.recv(); });
  std::jthread sender([&] { sent = full.send(2); });
  std::this_thread::sleep_for(20ms);
  empty.close();
  full.close();
  receiver.join();
  sender.join();
  EXPECT_EQ(received, std::nullopt);
  EXPECT_FALSE(sent);
}

TEST(Channel, ManyProducersLoseNothing) {
  Channel<int> ch(8);
  constexpr int kProducers = 4, kEach = 2000;
  std::vector<std::jthread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&ch, p] {
      // Producer p sends its own block of 2000 numbers, so together they send 0 to 7999 once each.
      for (int i = 0; i < kEach; ++i) ch.send(p * kEach + i);
    });
  }
  long long sum = 0;
  for (int i = 0; i < kProducers * kEach; ++i) sum += *ch.recv();
  const long long n = kProducers * kEach;
  // The sum of 0 to 7999 is 31996000; a single lost item other than 0 would change it.
  EXPECT_EQ(sum, n * (n - 1) / 2);
}

TEST(Channel, RecvForTimesOut) {
  Channel<int> ch(1);
  EXPECT_EQ(ch.recv_for(5ms), std::nullopt);
}

}  // namespace
}  // namespace util
