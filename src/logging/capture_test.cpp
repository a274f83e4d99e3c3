/*
 * Checks captures inside the test process, then checks in a child process with real logging set up
 * that captured events stay out of the normal output. The in-process tests rely on logging never
 * being initialised here, which is why init() is called in the child alone. The child reports back
 * through its exit code, its error output and the files it leaves.
 */
#include "logging/capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "logging/log.h"
#include "logging/setup.h"
#include "testkit/child.h"
#include "testkit/temp_dir.h"

namespace logging {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Trace is recorded because a capture applies no level filter. Display text comes back without
// quotes, just as text does.
TEST(Capture, RecordsEveryLevelWithFields) {
  const auto events = capture_events([] {
    trace("sim::pm", "slide", {{"speed", 1.5}, {"grounded", true}});
    warn("client::sound", "missing alias", {{"alias", "weap_fire"}, {"from", Display{"zone"}}, {"n", -3}});
    error("fx", "");
  });
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].level, Level::Trace);
  EXPECT_EQ(events[0].target, "sim::pm");
  EXPECT_EQ(events[0].message, "slide");
  EXPECT_EQ(events[0].fields, (Pairs{{"speed", "1.5"}, {"grounded", "true"}}));
  EXPECT_EQ(events[1].fields, (Pairs{{"alias", "weap_fire"}, {"from", "zone"}, {"n", "-3"}}));
  EXPECT_EQ(events[1].field("alias"), "weap_fire");
  EXPECT_EQ(events[1].field("missing"), std::nullopt);
  EXPECT_EQ(events[1].field("missing alias"), std::nullopt);  // the message is not a field
  EXPECT_EQ(events[2].message, "");
  EXPECT_TRUE(events[2].fields.empty());
  EXPECT_EQ(events[2].field("message"), std::nullopt);
}

TEST(Capture, FirstFieldOfANameWins) {
  const auto events = capture_events([] { warn("fx", "m", {{"k", "first"}, {"k", "second"}}); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("k"), "first");
}

TEST(Capture, MasksSecrets) {
  const auto events = capture_events([] {
    warn("server::rcon", "typed: set rcon_password \"a b\"",
         {{"password", "two words"}, {"line", "rcon hunter2 status"}, {"addr", "connect 1.2.3.4 pw"},
          {"cd_key", ""}, {"user", "bob"}});
  });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "typed: set rcon_password \"***\"");
  // password loses both words since its name alone marks it as secret, while line and addr lose
  // just the secret word. The empty cd_key stays empty, which shows that no value was given.
  EXPECT_EQ(events[0].fields, (Pairs{{"password", "***"}, {"line", "rcon *** status"},
                                     {"addr", "connect 1.2.3.4 ***"}, {"cd_key", ""}, {"user", "bob"}}));
}

TEST(Capture, ReturnsTheOperationsResult) {
  auto [result, events] = capture_events([] {
    info("fx", "computing");
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_EQ(events.size(), 1u);
}

TEST(Capture, OtherThreadsAreNotRecorded) {
  const auto events = capture_events([] {
    // Joining before the next event means the other thread has finished logging while the capture
    // is still open, so its absence is not a matter of timing.
    std::thread([] { warn("fx", "elsewhere"); }).join();
    warn("fx", "here");
  });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "here");
}

TEST(Capture, NestsAndRestoresOnUnwinding) {
  std::vector<CapturedEvent> inner;
  const auto outer = capture_events([&] {
    warn("fx", "outer 1");
    EXPECT_THROW(capture_events([&] {
                   inner.push_back(CapturedEvent{Level::Info, "", "", {}});
                   warn("fx", "inner");
                   // finish() is never reached here, so the scope's destructor has to point the
                   // thread back at the outer capture. Otherwise "outer 2" would not be recorded
                   // there.
                   throw std::runtime_error("step failed");
                 }),
                 std::runtime_error);
    // The assignment replaces the placeholder pushed before the throw, so the later size of 1
    // stands for "inner 2" alone.
    inner = capture_events([] { warn("fx", "inner 2"); });
    warn("fx", "outer 2");
  });
  ASSERT_EQ(outer.size(), 2u);
  EXPECT_EQ(outer[0].message, "outer 1");
  EXPECT_EQ(outer[1].message, "outer 2");
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].message, "inner 2");
  // Back outside every capture, and this process never set logging up.
  EXPECT_FALSE(enabled(Level::Error, "fx"));
}

TEST(Capture, DeduplicatedSitesCountAfresh) {
  static dedup::DedupSite site;
  const auto emit = [] { logging::warn(site, "alias-missing", "client::sound", "missing alias"); };
  // Three calls outside bring this key's ordinary count to 3; the capture's run scope then counts
  // 1 and 2, both of which are let through. Back outside, the count goes on to 4, a power of two,
  // so it is emitted.
  for (int i = 0; i < 3; ++i) (void)dedup::should_emit(site, "alias-missing");
  const auto events = capture_events([&] {
    emit();
    emit();
  });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].field("seen"), "1");
  EXPECT_EQ(events[0].fields.front().first, "seen");
  EXPECT_EQ(events[1].field("seen"), "2");
  EXPECT_EQ(dedup::should_emit(site, "alias-missing"), (dedup::Outcome{dedup::Decision::Emit, 4}));
}

TEST(Capture, CapturedEventsStayOutOfTheLogFile) {
  const testkit::TempDir tmp;
  testkit::ChildEnv env;
  env.unset = {"ORVIK_LOG", "LOG_FILTER"};
  env.set = {{"ORVIK_LOG_DIR", tmp.path().string()}};
  const auto result = testkit::run_in_child(
      [] {
        init(LogConfig{.extra_layers = {}, .log_dir = {}, .app = "t", .echo = true});
        enable_console_sink();
        const Span span("outer");
        const auto events = capture_events([] {
          const Span inner("inner");
          warn("orvik::test", "captured");
        });
        warn("orvik::test", "written");
        // The child returns 0 only if the capture holds one event and the console sink one line,
        // so a captured warning that also reached the sink would fail the test.
        return events.size() == 1 && drain_console_lines().size() == 1 ? 0 : 1;
      },
      env);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_THAT(result.err, ::testing::HasSubstr(" WARN outer: orvik::test: written\n"));
  EXPECT_THAT(result.err, ::testing::Not(::testing::HasSubstr("captured")));
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
    const std::string text = testkit::read_text(entry.path());
    EXPECT_THAT(text, ::testing::HasSubstr("written"));
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("captured")));
  }
}

}  // namespace
}  // namespace logging
