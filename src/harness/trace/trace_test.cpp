/*
 * Checks the capture and the recorder with a clock set by hand, and once through the real logging
 * stack. Layer joins clock, recorder and capture and calls the capture's callbacks directly, so a
 * test can choose starts and durations exactly. The results are read from the recorder's list,
 * from single JSON entries or from the written file. The last test runs this program again as a
 * child, because thread numbers count up for the whole process and earlier tests may have used the
 * first ones.
 */
#include "harness/trace/trace.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "logging/setup.h"
#include "testkit/child.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

using namespace std::chrono_literals;

// Feeds the layer as the logging stack does.
struct Layer {
  // Declared before the recorder, which is built from it and keeps a reference to it; capture
  // follows because it is built from recorder.
  platform::ManualClock clock{100s};  // the recorder starts wherever the clock stands
  std::shared_ptr<TraceRecorder> recorder;
  std::shared_ptr<logging::Consumer> capture;
  explicit Layer(std::size_t cap = kTraceCap)
      : recorder(TraceRecorder::make(kTraceWindow, cap, clock)), capture(trace::make_capture(recorder)) {}

  void at(std::chrono::nanoseconds since_start) { clock.set(100s + since_start); }
  void event(std::string_view message, std::initializer_list<logging::Field> fields = {}) {
    const logging::Event e(logging::Level::Info, "harness::child", message,
                           std::span<const logging::Field>(fields.begin(), fields.size()), std::chrono::system_clock::now());
    capture->on_event(e);
  }
  void open(std::uint64_t id, std::string_view name, std::initializer_list<logging::Field> fields = {}) {
    capture->on_span_open({id, name, std::span<const logging::Field>(fields.begin(), fields.size())});
  }
  void close(std::uint64_t id, std::string_view name) { capture->on_span_close(id, name); }
};

TEST(Trace, TheWindowDecidesByTheStart) {
  Layer layer;
  layer.at(29900ms);
  layer.event("inside");
  layer.at(29s);
  layer.open(1, "stage", {{"name", "net-match"}});
  layer.at(30s);
  layer.event("at the edge");
  layer.open(2, "late");
  layer.at(40s);
  layer.close(2, "late");
  layer.close(1, "stage");
  layer.at(31s);
  layer.event("after");

  const std::vector<TraceEvent> events = layer.recorder->events();
  // Span 2 was refused when it opened, so its close leaves nothing. The list is in order of
  // appending: stage starts earlier, at 29 s, but is appended at its close, after the event. Its
  // duration is 40 s - 29 s = 11,000,000 µs, reaching past the window's end.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "inside");
  EXPECT_EQ(events[0].ts, 29'900'000u);
  EXPECT_EQ(events[1], (TraceEvent{.kind = TraceKind::Complete, .dur = 11'000'000, .name = "stage", .ts = 29'000'000,
                                   .tid = trace::thread_number(), .args = {{"name", "\"net-match\""}}}));
}

TEST(Trace, MicrosecondsDropTheNanoseconds) {
  EXPECT_EQ(trace::microseconds(0ns), 0u);
  EXPECT_EQ(trace::microseconds(999ns), 0u);
  EXPECT_EQ(trace::microseconds(1s + 1999ns), 1'000'001u);
  // A hundred years of 365 days are 3,153,600,000 s; in nanoseconds that is about 3.15e18, which
  // still fits a signed 64-bit count.
  EXPECT_EQ(trace::microseconds(std::chrono::hours(24 * 365 * 100)), 3'153'600'000'000'000u);
}

TEST(Trace, FieldsKeepTheirDebugTextAndTheMessageNamesTheEvent) {
  Layer layer;
  layer.event("ready", {{"map", "mp_x"}, {"count", 3}, {"ok", true}, {"quote", "a\"b"}, {"message", "ignored"}});
  layer.open(7, "load", {{"message", "dropped"}, {"zone", logging::Display{"common_mp"}}});
  layer.close(7, "load");
  const nlohmann::json event = trace::event_json(layer.recorder->events()[0]);
  // A text field keeps its quotes in the debug text and JSON then escapes them again, so the quote
  // inside a"b ends up behind three backslashes. The Display value in the span below carries no
  // quotes.
  EXPECT_EQ(event.dump(), R"({"args":{"count":"3","map":"\"mp_x\"","ok":"true","quote":"\"a\\\"b\""},)"
                          R"("cat":"orvik","name":"ready","ph":"i","pid":1,"s":"t","tid":)" +
                              std::to_string(trace::thread_number()) + R"(,"ts":0})");
  const nlohmann::json span = trace::event_json(layer.recorder->events()[1]);
  EXPECT_EQ(span.dump(), R"({"args":{"zone":"common_mp"},"cat":"orvik","dur":0,"name":"load","ph":"X","pid":1,"tid":)" +
                             std::to_string(trace::thread_number()) + R"(,"ts":0})");
}

TEST(Trace, TheFileListsEntriesByStartAndKeepsTheOrderOfEqualStarts) {
  Layer layer;
  layer.at(1s);
  layer.open(1, "outer");
  layer.at(2s);
  layer.event("first at 2");
  layer.event("second at 2");
  layer.at(3s);
  // The span closes last and so is appended last; sorting by start puts it first, while the two
  // events at 2 s keep their order.
  layer.close(1, "outer");
  testkit::TempDir dir;
  ASSERT_TRUE(trace::write_trace(*layer.recorder, dir / "trace.json").has_value());
  const std::string text = testkit::read_text(dir / "trace.json");
  EXPECT_TRUE(text.starts_with(R"({"displayTimeUnit":"ms","traceEvents":[{"args":{},"cat":"orvik","dur":2000000,"name":"outer")"));
  EXPECT_TRUE(text.ends_with("]}"));
  const nlohmann::json read = nlohmann::json::parse(text);
  ASSERT_EQ(read["traceEvents"].size(), 3u);
  EXPECT_EQ(read["traceEvents"][0]["name"], "outer");
  EXPECT_EQ(read["traceEvents"][1]["name"], "first at 2");
  EXPECT_EQ(read["traceEvents"][2]["name"], "second at 2");

  EXPECT_EQ(trace::write_trace(*layer.recorder, dir / "no" / "trace.json").error(), std::errc::no_such_file_or_directory);
}

TEST(Trace, TheCapIsExact) {
  static_assert(kTraceCap == 200'000);
  constexpr std::size_t kCap = 1000;
  Layer layer(kCap);
  // An open span takes no place in the list. The loop appends 999 entries and the next event the
  // 1,000th; span 2 is then refused at its opening, and span 1, accepted earlier, is dropped at
  // its close because the list is full.
  layer.open(1, "open before the list filled");
  for (std::size_t i = 1; i < kCap; ++i) layer.event("e");
  layer.event("one too many");
  layer.open(2, "opened when full");
  layer.close(2, "opened when full");
  layer.close(1, "open before the list filled");
  EXPECT_EQ(layer.recorder->event_count(), kCap);
  // The clock still stands at the recorder's start, so the cap alone causes this refusal.
  EXPECT_FALSE(layer.recorder->accepts(layer.clock.now()));
  testkit::TempDir dir;
  ASSERT_TRUE(trace::write_trace(*layer.recorder, dir / "trace.json").has_value());
  EXPECT_EQ(nlohmann::json::parse(testkit::read_text(dir / "trace.json"))["traceEvents"].size(), kCap);
}

// Through the real logging stack in a fresh process (this test program started again for this test alone):
// thread numbers start there, and spans carry the fields given when they opened.
constexpr std::string_view kFreshRun = "ORVIK_TRACE_TEST_FRESH_DIR";

TEST(Trace, TheFirstRecordingThreadIsNumberOne) {
  // The variable marks the child run, which records and writes into the given folder; the return
  // that ends this branch keeps it from starting a child of its own.
  if (const char* fresh = std::getenv(std::string(kFreshRun).c_str())) {
    const std::filesystem::path dir = fresh;
    auto recorder = TraceRecorder::make(kTraceWindow, kTraceCap);
    platform::FakeEnvironment env{{"ORVIK_LOG_DIR", (dir / "logs").string()}, {"ORVIK_LOG", "info"}};
    logging::init({.extra_layers = {trace::make_capture(recorder)}, .log_dir = std::nullopt, .app = "trace-test", .echo = false}, env);
    // Joined before the main thread logs, so this thread draws number 1 and the main thread number
    // 2.
    std::jthread([] { logging::info("harness::child", "from a thread"); }).join();
    {
      // The block ends the span before the file is written; a span still open would be missing
      // from it.
      const logging::Span span("stage", {{"name", "net-match"}});
      logging::warn("harness::child", "from main");
    }
    logging::debug("harness::child", "filtered out");
    ASSERT_TRUE(trace::write_trace(*recorder, dir / "trace.json").has_value());
    return;
  }
  testkit::TempDir dir;
  const testkit::ChildResult result =
      testkit::run_program("/proc/self/exe", {"--gtest_filter=Trace.TheFirstRecordingThreadIsNumberOne"},
                           {.set = {{std::string(kFreshRun), dir.path().string()}}, .unset = {}, .clear = false});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  const nlohmann::json events = nlohmann::json::parse(testkit::read_text(dir / "trace.json"))["traceEvents"];
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["name"], "from a thread");
  EXPECT_EQ(events[0]["tid"], 1);
  EXPECT_EQ(events[1]["name"], "stage");
  EXPECT_EQ(events[1]["args"], (nlohmann::json{{"name", "\"net-match\""}}));
  EXPECT_EQ(events[1]["tid"], 2);
  EXPECT_EQ(events[2]["name"], "from main");
  EXPECT_EQ(events[2]["tid"], 2);
}

}  // namespace
}  // namespace harness
