/*
 * Pins down how repeated log events are thinned out: a key passes at its 1st, 2nd, 4th, 8th
 * occurrence and so on, and the count travels with the event as the field `seen`. The tests climb
 * from bare counting on a KeyTable, through should_emit, where the count also depends on the site,
 * the epoch, the run scope and the thread, up to the call-site helpers and the lines a child
 * process writes. Sites are static and keep their counts between calls, so a test that needs one
 * declares its own and cannot disturb the others.
 */
#include "logging/dedup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "logging/capture.h"
#include "logging/log.h"
#include "logging/setup.h"
#include "testkit/child.h"

namespace logging::dedup {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The counts at which a key is let through, over `occurrences` of it.
std::vector<std::uint64_t> emitted_counts(DedupSite& site, std::string_view key, int occurrences) {
  std::vector<std::uint64_t> counts;
  for (int i = 0; i < occurrences; ++i) {
    const Outcome o = should_emit(site, key);
    if (o.decision == Decision::Emit) counts.push_back(o.count);
  }
  return counts;
}

TEST(CountKey, PowersOfTwo) {
  KeyTable table;
  std::vector<Outcome> outcomes;
  for (int i = 0; i < 10; ++i) outcomes.push_back(count_key(table, "udp-send"));
  EXPECT_THAT(outcomes, ElementsAre(Outcome{Decision::Emit, 1}, Outcome{Decision::Emit, 2},
                                    Outcome{Decision::Suppress, 3}, Outcome{Decision::Emit, 4},
                                    Outcome{Decision::Suppress, 5}, Outcome{Decision::Suppress, 6},
                                    Outcome{Decision::Suppress, 7}, Outcome{Decision::Emit, 8},
                                    Outcome{Decision::Suppress, 9}, Outcome{Decision::Suppress, 10}));
}

// A table has room for 512 distinct keys. Of the 600 here, key-0 to key-511 get a count of their
// own and the other 88 share the one overflow count.
TEST(CountKey, KeysPastTheLimitAreCountedTogether) {
  KeyTable table;
  int first_seen = 0;
  std::vector<std::uint64_t> overflow_emits;
  for (int i = 0; i < 600; ++i) {
    const Outcome o = count_key(table, fmt::format("key-{}", i));
    if (o.decision == Decision::Emit && o.count == 1) ++first_seen;
    // Only an overflow that is let through comes back as Overflow; the ones between the powers of
    // two are plain Suppress, so this list holds 7 counts and not 88.
    if (o.decision == Decision::Overflow) overflow_emits.push_back(o.count);
  }
  EXPECT_EQ(first_seen, 512);
  EXPECT_THAT(overflow_emits, ElementsAre(1, 2, 4, 8, 16, 32, 64));
  EXPECT_EQ(table.overflow, 88u);
  EXPECT_EQ(table.keys.size(), kMaxKeys);
  // A key that found room keeps its own count; one that did not still goes to the overflow.
  EXPECT_EQ(count_key(table, "key-0"), (Outcome{Decision::Emit, 2}));
  // The 89th arrival in the shared count. 89 is no power of two, so the answer is Suppress
  // although this key is refused a place of its own for the second time.
  EXPECT_EQ(count_key(table, "key-599"), (Outcome{Decision::Suppress, 89}));
}

// The same key text on two sites must not share a count: after three on the first site, the second
// still starts at 1. Another key on the first site starts at 1 as well.
TEST(ShouldEmit, SitesCountApart) {
  static DedupSite a;
  static DedupSite b;
  EXPECT_THAT(emitted_counts(a, "same", 3), ElementsAre(1, 2));
  EXPECT_THAT(emitted_counts(b, "same", 1), ElementsAre(1));
  EXPECT_THAT(emitted_counts(a, "other", 1), ElementsAre(1));
}

TEST(ShouldEmit, NewEpochStartsAfresh) {
  static DedupSite site;
  // Leaves the count at 3, so without the new epoch the next two calls would be 4 and 5 and the
  // list below would be just 4.
  EXPECT_THAT(emitted_counts(site, "k", 3), ElementsAre(1, 2));
  advance_epoch();
  EXPECT_THAT(emitted_counts(site, "k", 2), ElementsAre(1, 2));
}

// A scope counts in a table of its own and hides the one around it until it ends. The lambdas need
// no capture because the site is static.
TEST(ShouldEmit, RunScopesCountApartAndNest) {
  static DedupSite site;
  EXPECT_THAT(emitted_counts(site, "k", 3), ElementsAre(1, 2));  // outside: count 3
  run_scope([] {
    EXPECT_THAT(emitted_counts(site, "k", 2), ElementsAre(1, 2));
    run_scope([] { EXPECT_THAT(emitted_counts(site, "k", 1), ElementsAre(1)); });
    EXPECT_EQ(should_emit(site, "k"), (Outcome{Decision::Suppress, 3}));  // the outer scope's table intact
  });
  EXPECT_EQ(should_emit(site, "k"), (Outcome{Decision::Emit, 4}));
  // The value of the operation comes back through run_scope. A second scope starts at 1 again, so
  // nothing is kept from the earlier one.
  EXPECT_EQ(run_scope([] { return should_emit(site, "k"); }), (Outcome{Decision::Emit, 1}));
  // Count 5 follows the 4 from before the last scope, which shows that the scope added nothing to
  // the outer table.
  EXPECT_EQ(should_emit(site, "k"), (Outcome{Decision::Suppress, 5}));
}

TEST(ShouldEmit, ScopeEndsWhenItsOperationFails) {
  static DedupSite site;
  EXPECT_THROW(run_scope([] {
                 (void)should_emit(site, "k");
                 throw std::runtime_error("failed");
               }),
               std::runtime_error);
  // Counting is back outside: a scope left open would answer 2 here.
  EXPECT_EQ(should_emit(site, "k"), (Outcome{Decision::Emit, 1}));
}

TEST(ShouldEmit, ScopeCoversOnlyItsThread) {
  static DedupSite site;
  run_scope([] {
    (void)should_emit(site, "k");
    // A new thread is outside the scope of the thread that started it, so it counts in the site's
    // shared table. Joining before the next thread starts fixes the order, which makes the exact
    // counts 1 and 2 testable.
    std::thread([] { EXPECT_EQ(should_emit(site, "k"), (Outcome{Decision::Emit, 1})); }).join();
    std::thread([] { EXPECT_EQ(should_emit(site, "k"), (Outcome{Decision::Emit, 2})); }).join();
    // The scope's own second occurrence; had the two threads counted here, this would be the
    // fourth.
    EXPECT_EQ(should_emit(site, "k"), (Outcome{Decision::Emit, 2}));
  });
}

TEST(ShouldEmit, ThreadsShareTheSiteOutsideScopes) {
  static DedupSite site;
  std::vector<std::thread> threads;
  std::atomic<int> emitted{0};
  for (int t = 0; t < 4; ++t) {
    // Which thread gets which count is left to chance, but each count from 1 to 4000 must be
    // handed out exactly once. A lost or doubled increment could change the number of emits.
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (should_emit(site, "shared").decision == Decision::Emit) ++emitted;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(emitted.load(), 12);  // 1, 2, 4 ... 2048 of 4000
}

// However many fields the call site has, `seen` comes first and all of them follow in order.
TEST(CallSite, SeenLeadsFieldListsOfEverySize) {
  // With `seen` added, the lists hold 1, 16, 17 and 41 fields. emit_deduplicated keeps up to 16 in
  // an array on the stack and goes to the heap beyond that, so 15 and 16 sit on either side of
  // that border.
  for (const std::size_t field_count : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{40}}) {
    SCOPED_TRACE(field_count);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < field_count; ++i) names.push_back(fmt::format("f{}", i));
    std::vector<Field> fields;
    for (std::size_t i = 0; i < field_count; ++i) fields.push_back({names[i], i});
    // One site and one key serve all four rounds, yet `seen` is expected to be 1 each time: every
    // capture must count on its own.
    static DedupSite site;
    const auto events = capture_events([&] { emit_deduplicated(site, Level::Warn, "k", "net::netchan", "m", fields); });
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].fields.size(), field_count + 1);
    EXPECT_EQ(events[0].fields[0], (std::pair<std::string, std::string>{"seen", "1"}));
    for (std::size_t i = 0; i < field_count; ++i) {
      EXPECT_EQ(events[0].fields[i + 1], (std::pair<std::string, std::string>{names[i], std::to_string(i)}));
    }
  }
}

// The call-site helpers: filter first, `seen` right after the message, the overflow event.
TEST(CallSite, WrittenLines) {
  // The stack stays installed for the rest of a process, so init runs in a child and the other
  // tests keep a process without one.
  testkit::ChildEnv env;
  env.unset = {"ORVIK_LOG_DIR", "LOG_FILTER"};
  env.set = {{"ORVIK_LOG", "info"}};
  const auto result = testkit::run_in_child(
      [] {
        init(LogConfig{.extra_layers = {}, .log_dir = {}, .app = "t", .echo = true});
        static DedupSite site;
        // These three must leave no count behind. If the filter ran after the counting, the first
        // written line would carry seen=4 and not seen=1.
        for (int i = 0; i < 3; ++i) logging::debug(site, "k", "net::netchan", "filtered out");
        (void)set_log_filter("debug");
        for (int i = 0; i < 2; ++i) logging::debug(site, "k", "net::netchan", "now written", {{"from", "a"}});
        static DedupSite crowded;
        // The last two keys find the table full. They are overflow 1 and 2, both powers of two, so
        // both are written.
        for (std::size_t i = 0; i < kMaxKeys + 2; ++i) logging::warn(crowded, fmt::format("{}", i), "net::netchan", "w");
        return 0;
      },
      env);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < result.err.size()) {
    const std::size_t end = result.err.find('\n', start);
    // Cuts off the time stamp, which is 27 characters, and the space after it. The rest starts
    // with the level label, whose padding is why WARN lines begin with a space.
    lines.push_back(result.err.substr(start + 28, end - start - 28));
    start = end + 1;
  }
  // Two debug lines, one line for each key that found room, and two overflow lines. Checked with
  // ASSERT because the lines are indexed below.
  ASSERT_EQ(lines.size(), 2 + kMaxKeys + 2);
  EXPECT_EQ(lines[0], "DEBUG net::netchan: now written seen=1 from=\"a\"");
  EXPECT_EQ(lines[1], "DEBUG net::netchan: now written seen=2 from=\"a\"");
  EXPECT_EQ(lines[2], " WARN net::netchan: w seen=1");
  EXPECT_EQ(lines[2 + kMaxKeys],
            " WARN net::netchan: too many distinct keys at this call site; the rest are counted together seen=1");
  EXPECT_EQ(lines[3 + kMaxKeys],
            " WARN net::netchan: too many distinct keys at this call site; the rest are counted together seen=2");
}

}  // namespace
}  // namespace logging::dedup
