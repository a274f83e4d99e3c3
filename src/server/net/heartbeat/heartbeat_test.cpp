/*
 * Tests the heartbeat schedule by passing made-up times to `poll`, so that minutes go by without
 * waiting. Lookups still run on real threads, so `settle` repeats a poll at one fixed time until
 * none is pending and collects what was sent. Most tests resolve names from a `TableResolver` and
 * count its lookups; latches hold lookups open where the order matters, and one test goes through
 * a real socket to a fake master.
 */
#include "server/net/heartbeat/heartbeat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "logging/capture.h"
#include "net/master.h"
#include "net/oob.h"
#include "net/transport.h"
#include "testkit/net/fake_master.h"

namespace server::heartbeat {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

net::Address at(std::uint8_t last, std::uint16_t port = net::kMasterPort) {
  return net::Address::v4({10, 0, 0, last}, port);
}

// An instant resolver from a table; counts its lookups. Names that are not in the table fail.
struct TableResolver {
  std::map<std::string, net::Address, std::less<>> table;
  // `poll` takes a std::function and each resolver thread holds a copy of it, so the count is
  // shared between copies, and atomic because the threads add to it concurrently.
  std::shared_ptr<std::atomic<int>> lookups = std::make_shared<std::atomic<int>>(0);
  std::optional<net::Address> operator()(std::string_view name) const {
    ++*lookups;
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
  }
};

// Polls at `now` until no lookup is under way; every heartbeat emitted on the way, in order.
std::vector<net::Address> settle(HeartbeatState& state, std::chrono::nanoseconds now, bool is_public,
                                 const std::vector<std::string>& names, const Resolver& resolver) {
  std::vector<net::Address> sent;
  // Measured on the real clock, unlike `now`, so a lookup that hangs fails the test instead of
  // blocking it.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  do {
    for (const Outgoing& out : poll(state, now, is_public, names, resolver)) {
      EXPECT_EQ(out.message, net::OobMessage(net::oob::Heartbeat{28}));
      sent.push_back(out.to);
    }
    // Checked after the poll: the pass that takes in the last result also emits its heartbeat, so
    // nothing is missed by stopping here.
    if (state.pending.empty()) break;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_THAT(state.pending, IsEmpty()) << "a lookup never ended";
  return sent;
}

TEST(Heartbeat, HeartbeatsReachAFakeMasterThroughTheRealResolver) {
  auto master = testkit::FakeMaster::open();
  ASSERT_TRUE(master);
  // Port 0 lets the system pick a free one; the master's view of the sender is compared with it
  // below.
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  ASSERT_TRUE(socket);
  HeartbeatState state;
  // Two spellings of one endpoint, the second with a leading space and a plus sign; the target
  // list must still hold one address.
  const std::vector<std::string> names = {fmt::format("127.0.0.1:{}", master->port()),
                                          fmt::format(" 127.0.0.1:+{}", master->port())};
  const auto sent = settle(state, 0s, true, names, net::resolve_master);
  ASSERT_THAT(sent, ElementsAre(net::Address::v4({127, 0, 0, 1}, master->port())));
  for (const net::Address& to : sent) socket->send(to, net::oob::encode(net::oob::Heartbeat{net::oob::kProtocol}));
  const auto got = master->receive(5000ms);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from_port, socket->local_addr().port);
  EXPECT_EQ(net::oob::decode(got[0].bytes), net::OobMessage(net::oob::Heartbeat{28}));
}

TEST(Heartbeat, OneHeartbeatPerAddressAndCycle) {
  TableResolver resolver{{{"a", at(1)}, {"a2", at(1)}, {"b", at(2)}}};
  HeartbeatState state;
  const std::vector<std::string> names = {"a", "a", "a2", "", "b"};
  EXPECT_THAT(settle(state, 0s, true, names, resolver), ::testing::UnorderedElementsAre(at(1), at(2)));
  // Lookups for a, a2 and b. The second "a" finds the first pending or cached, and the empty name
  // is skipped.
  EXPECT_EQ(*resolver.lookups, 3);
  // The first send at 0 s puts the next at 60 s, so 59 s is early, 60 s is due, and 61 s falls in
  // the cycle that ends at 120 s.
  EXPECT_THAT(poll(state, 59s, true, names, resolver), IsEmpty());
  EXPECT_EQ(poll(state, 60s, true, names, resolver).size(), 2u);
  EXPECT_THAT(poll(state, 61s, true, names, resolver), IsEmpty());
  EXPECT_EQ(*resolver.lookups, 3);
}

TEST(Heartbeat, AMasterKnownBetweenCyclesGetsItsFirstHeartbeatAtOnce) {
  // Holds the lookup of "slow" open until the test has seen the heartbeat to the fast master.
  std::latch late(1);
  TableResolver table{{{"fast", at(1)}, {"slow", at(2)}}};
  const Resolver resolver = [&](std::string_view name) {
    if (name == "slow") late.wait();
    return table(name);
  };
  HeartbeatState state;
  const std::vector<std::string> names = {"fast", "slow"};
  // The fast master resolves first; the slow one is still under way.
  std::vector<net::Address> sent;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (sent.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const Outgoing& out : poll(state, 0s, true, names, resolver)) sent.push_back(out.to);
    std::this_thread::yield();
  }
  EXPECT_THAT(sent, ElementsAre(at(1)));
  late.count_down();
  // At 10 s no cycle is due; only the slow master is sent to, because it was not among the last
  // targets.
  EXPECT_THAT(settle(state, 10s, true, names, resolver), ElementsAre(at(2)));
  EXPECT_THAT(poll(state, 30s, true, names, resolver), IsEmpty());
  // The extra heartbeat at 10 s did not move the deadline set at 0 s, so both masters are due
  // together at 60 s.
  EXPECT_EQ(poll(state, 60s, true, names, resolver).size(), 2u);
}

TEST(Heartbeat, FailedNamesAreRetriedAfterFifteenSecondsAndResolvedOnesAfterTenMinutes) {
  TableResolver resolver{{{"good", at(1)}}};
  HeartbeatState state;
  const std::vector<std::string> names = {"good", "bad"};
  EXPECT_THAT(settle(state, 0s, true, names, resolver), ElementsAre(at(1)));
  EXPECT_EQ(*resolver.lookups, 2);
  settle(state, 14s, true, names, resolver);
  EXPECT_EQ(*resolver.lookups, 2);
  settle(state, 15s, true, names, resolver);
  // Only "bad" is looked up again at 15 s; "good" stays fresh until 600 s.
  EXPECT_EQ(*resolver.lookups, 3);
  // A stale address keeps getting heartbeats while it is looked up again.
  resolver.table.clear();
  EXPECT_THAT(settle(state, 600s, true, names, resolver), ElementsAre(at(1)));
  // Both names are stale at 600 s, which adds two lookups to the three before.
  EXPECT_EQ(*resolver.lookups, 5);
  // The failed lookup at 600 s replaced the good address, so no target is left.
  EXPECT_THAT(settle(state, 660s, true, names, resolver), IsEmpty());
}

TEST(Heartbeat, FailuresAreWarnedAtTheFirstSecondFourthAndEighth) {
  // `run_resolver` is called directly here, without a thread, so the warnings come in a fixed
  // order.
  auto results = std::make_shared<ResultChannel>(16);
  const Resolver never = [](std::string_view) { return std::optional<net::Address>(); };
  const auto events = logging::capture_events([&] {
    for (int i = 0; i < 9; ++i) {
      // Failure counts live in a static site for the whole process, so the exact counts below need
      // names that no other test lets fail.
      run_resolver("nowhere", results, never);
      results->try_recv();
    }
    run_resolver("elsewhere", results, never);
  });
  std::vector<std::string> seen;
  for (const auto& e : events) {
    EXPECT_EQ(e.message, "master name did not resolve");
    seen.push_back(fmt::format("{} {}", e.field("master").value_or(""), e.field("seen").value_or("")));
  }
  // Nine failures warn at the 1st, 2nd, 4th and 8th, and another name starts its own count.
  EXPECT_THAT(seen, ElementsAre("nowhere 1", "nowhere 2", "nowhere 4", "nowhere 8", "elsewhere 1"));
  // A server that is gone leaves a closed channel; the result is dropped.
  results->close();
  // Nothing to assert: the call only has to return normally with the channel closed.
  run_resolver("x", results, [](std::string_view) { return std::optional<net::Address>(at(9)); });
}

TEST(Heartbeat, PublicOffStopsHeartbeatsAndOnAgainSendsAtOnce) {
  TableResolver resolver{{{"a", at(1)}}};
  HeartbeatState state;
  const std::vector<std::string> names = {"a"};
  EXPECT_EQ(settle(state, 0s, true, names, resolver).size(), 1u);
  EXPECT_THAT(poll(state, 10s, false, names, resolver), IsEmpty());
  EXPECT_THAT(state.last_targets, IsEmpty());
  EXPECT_THAT(poll(state, 70s, false, names, resolver), IsEmpty());
  // The address cached at 0 s is still fresh at 80 s, so the heartbeat goes out in the first
  // public pass with no new lookup.
  EXPECT_THAT(poll(state, 80s, true, names, resolver), ElementsAre(::testing::Field(&Outgoing::to, at(1))));
  EXPECT_THAT(poll(state, 81s, true, names, resolver), IsEmpty());
  request_now(state);
  EXPECT_EQ(poll(state, 82s, true, names, resolver).size(), 1u);
}

TEST(Heartbeat, AListenServerNeverLooksUpOrSends) {
  TableResolver resolver{{{"a", at(1)}}};
  HeartbeatState state;
  const std::vector<std::string> names = {"a"};
  for (int s = 0; s < 200; s += 20) EXPECT_THAT(poll(state, std::chrono::seconds(s), false, names, resolver), IsEmpty());
  EXPECT_EQ(*resolver.lookups, 0);
  EXPECT_THAT(state.pending, IsEmpty());
}

TEST(Heartbeat, RemovedNamesLeaveTheCache) {
  TableResolver resolver{{{"a", at(1)}, {"b", at(2)}}};
  HeartbeatState state;
  settle(state, 0s, true, {"a", "b"}, resolver);
  EXPECT_EQ(state.cache.size(), 2u);
  const std::vector<std::string> only_b = {"b"};
  // Names are pruned from the cache even in a pass that is not public.
  poll(state, 1s, false, only_b, resolver);
  EXPECT_THAT(state.cache, ElementsAre(::testing::Key("b")));
  poll(state, 2s, true, std::vector<std::string>{}, resolver);
  EXPECT_THAT(state.cache, IsEmpty());
}

TEST(Heartbeat, AtMostFiveLookupsAtOnce) {
  std::latch hold(1);
  const Resolver blocked = [&](std::string_view) {
    hold.wait();
    return std::optional<net::Address>(at(1));
  };
  HeartbeatState state;
  std::vector<std::string> names;
  for (int i = 0; i < 7; ++i) names.push_back(fmt::format("m{}", i));
  poll(state, 0s, true, names, blocked);
  // Five of the seven names hold threads; the other two are neither pending nor cached yet.
  EXPECT_EQ(state.pending.size(), kMaxResolvers);
  hold.count_down();
  // As results free places, the same polls start the two names left over, so all seven end up
  // cached.
  settle(state, 0s, true, names, blocked);
  EXPECT_EQ(state.cache.size(), 7u);
}

}  // namespace
}  // namespace server::heartbeat
