/*
 * Tests the polling loop of await_list alone, with made-up queries and a manual clock, so its 90
 * second deadline passes without real waiting. The clock is shared by the fake query and the loop,
 * and moves only when the query advances it.
 */
#include "harness/stages/net/net_master.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace harness::net_master {
namespace {

using namespace std::chrono_literals;

// A query that lasts its 3 s on the manual clock and lists `names` from its `from`th call on (`before`
// until then).
struct FakeQuery {
  // A reference, because await_list must see the time this query uses up.
  platform::ManualClock& clock;
  std::vector<std::string> before;
  std::vector<std::string> names;
  int from = 0;
  int calls = 0;
  util::Result<std::vector<std::string>> operator()() {
    clock.advance(kQueryLength);
    // The count goes up after the comparison, so `from` is zero-based: with 2, calls 0 and 1 give
    // `before` and the third call gives `names`.
    return calls++ >= from ? names : before;
  }
};

TEST(NetMasterPhase, TheListIsAskedForUntilItMatchesOrTheDeadlinePassed) {
  struct Case {
    const char* label;
    std::vector<std::string> before;
    std::vector<std::string> names;
    int from;
    std::optional<std::string> failure;
    int calls;
  };
  // A phase that never matches takes 31 queries: after 30 of 3 s the clock stands at 90 s, which
  // is not yet past the deadline, and after the next it stands at 93 s.
  const Case cases[] = {
      {"both public servers at the third query", {}, {"Alpha", "Bravo"}, 2, std::nullopt, 3},
      {"a private server that heartbeats", {}, {"Alpha", "Bravo", "Hidden"}, 0,
       R"(the list never showed Alpha and Bravo; last: ["Alpha", "Bravo", "Hidden"])", 31},
      {"a silent master", {}, {}, 0, "the list never showed Alpha and Bravo; last: []", 31},
      {"a server without a host name", {}, {"", "Alpha"}, 0, R"(the list never showed Alpha and Bravo; last: ["", "Alpha"])", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::ManualClock clock;
    FakeQuery fake{.clock = clock, .before = c.before, .names = c.names, .from = c.from};
    const Query query = [&] { return fake(); };
    EXPECT_EQ(await_list(query, {"Alpha", "Bravo"}, "the list never showed Alpha and Bravo", clock), c.failure);
    EXPECT_EQ(fake.calls, c.calls) << "the deadline is looked at after each query";
  }
}

TEST(NetMasterPhase, AQueryErrorEndsThePhaseAtOnce) {
  platform::ManualClock clock;
  int calls = 0;
  const Query query = [&]() -> util::Result<std::vector<std::string>> {
    ++calls;
    return util::fail("Address already in use");
  };
  EXPECT_EQ(await_list(query, {"Alpha"}, "the stopped server stayed listed", clock), "Address already in use");
  // The clock has not moved here, so it is the error that ended the phase and not the deadline.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace harness::net_master
