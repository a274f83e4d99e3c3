// The DevTools pipe client: its message cutting, and a real headless Chromium on a page of the test's own,
// where the machine has one (CI must).
#include "harness/stages/web/devtools.h"

#include <signal.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/stages/web/web_client.h"
#include "harness/stages/web/testing/installed_server.h"
#include "harness/stages/web/web_match.h"
#include "server/core/server.h"
#include "testkit/browser.h"
#include "testkit/gpu/gpu.h"
#include "testkit/temp_dir.h"

namespace harness::devtools {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

TEST(DevToolsMessages, EachNulEndsOneMessageWhereverTheReadsCut) {
  struct Case {
    std::vector<std::string_view> reads;
    std::vector<std::string> messages;
    // Bytes still held after the last read: 5 for the unended {"id" of the fourth case, 6 for "no
    // end".
    std::size_t left;
  };
  using namespace std::string_view_literals;
  // The sv suffix keeps the NULs, where a view made from a plain literal would stop at the first.
  // In the second case the middle read both ends one message and opens the next; two bare NULs
  // give two empty messages, not none.
  const Case cases[] = {
      {{"{\"id\":1}\0"sv}, {"{\"id\":1}"}, 0},
      {{"{\"id\""sv, ":1}\0{\"method\""sv, ":\"x\"}\0"sv}, {"{\"id\":1}", "{\"method\":\"x\"}"}, 0},
      {{"\0\0"sv}, {"", ""}, 0},
      {{"{\"id\":2}\0{\"id\""sv}, {"{\"id\":2}"}, 5},
      {{"no end"sv}, {}, 6},
  };
  for (const Case& c : cases) {
    MessageReader reader;
    std::vector<std::string> got;
    for (const std::string_view read : c.reads) {
      reader.append(read);
      while (auto message = reader.next()) got.push_back(std::move(*message));
    }
    EXPECT_EQ(got, c.messages);
    EXPECT_EQ(reader.pending(), c.left);
  }
}

// The system clock, with a hook run on every reading once it is set: a way to act in the middle of a wait.
class HookedClock final : public platform::Clock {
 public:
  std::chrono::nanoseconds now() const override {
    if (hook) hook();
    return platform::system_clock().now();
  }
  std::function<void()> hook;
};

// Signal 0 delivers nothing and just asks whether the group has a process; ESRCH says it has none.
// A killed process still counts until it is reaped, so this turns true after the reap, not after
// the kill.
bool group_gone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

class DevToolsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto found = testkit::find_chromium();
    if (!found) {
      // FAIL returns from SetUp, so the skip below is for machines outside CI; either one keeps
      // the test's body from running.
      if (testkit::gpu::in_ci()) FAIL() << "no Chromium on this machine";
      GTEST_SKIP() << "no Chromium on this machine";
    }
    browser_ = *found;
  }
  Session open(const std::string& address, const platform::Clock& clock = platform::system_clock()) {
    const std::string args[] = {address};
    auto session = Session::start(browser_, args, -1, clock);
    if (!session) throw std::runtime_error(session.error().message);
    return std::move(*session);
  }
  std::filesystem::path browser_;
  testkit::PageServer page_{
      "<html><head><title>devtools page</title></head><body><script>window.answer = 6 * 7;</script></body></html>"};
  // Reads page_'s port, so it must stay declared after page_: members are initialised in the order
  // of their declaration.
  std::string address_ = "http://127.0.0.1:" + std::to_string(page_.port()) + "/";
};

TEST_F(DevToolsLive, AnExpressionIsEvaluatedInThePageAndNothingIsLeft) {
  pid_t group = 0;
  std::filesystem::path profile;
  {
    Session session = open(address_);
    group = session.child().pid();
    profile = session.profile();
    EXPECT_TRUE(std::filesystem::is_directory(profile));
    ASSERT_TRUE(session.attach_page(60s)) << "no page";
    // The answer, 6 * 7 = 42, is set by the page's own script, so it shows that the document asked
    // is this page; readyState alone could be complete on a blank one.
    const auto loaded = session.wait_true("document.readyState === 'complete' && window.answer === 42", "the page loaded", 60s);
    ASSERT_TRUE(loaded) << loaded.error().message;
    struct Case {
      std::string_view expression;
      Json value;
    };
    // undefined has no form in JSON and is expected as null. nlohmann makes an object of the pair
    // that begins with the string "a", and an array of {1, "b"}.
    const Case cases[] = {{"window.answer", 42},
                          {"document.title", "devtools page"},
                          {"Promise.resolve(5)", 5},
                          {"({a: [1, 'b']})", Json{{"a", {1, "b"}}}},
                          {"undefined", nullptr}};
    for (const Case& c : cases) {
      const auto value = session.evaluate(c.expression, 30s);
      ASSERT_TRUE(value) << c.expression << ": " << value.error().message;
      EXPECT_EQ(*value, c.value) << c.expression;
    }
    const auto thrown = session.evaluate("(() => { throw new Error('boom'); })()", 30s);
    ASSERT_FALSE(thrown);
    // Just the beginning is compared: the engine's description of an Error goes on with its stack.
    EXPECT_TRUE(thrown.error().message.starts_with("(() => { throw new Error('boom'); })() threw: Error: boom"))
        << thrown.error().message;
    const auto unknown = session.command("Nothing.here", Json::object(), 30s);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().message.starts_with("Nothing.here: ")) << unknown.error().message;
  }
  EXPECT_TRUE(group_gone(group));
  EXPECT_FALSE(std::filesystem::exists(profile));
}

TEST_F(DevToolsLive, APageNeverReadyEndsAtTheLimitWithTheReadinessText) {
  Session session = open(address_);
  ASSERT_TRUE(session.attach_page(60s));
  // Loaded first: a page still loading may answer its first evaluations late on a busy machine.
  const auto loaded = session.wait_true("document.readyState === 'complete'", "the page loaded", 60s);
  ASSERT_TRUE(loaded) << loaded.error().message;
  // The page never sets orvikReady, so an evaluation compares undefined with true and gives false,
  // the text the error ends with.
  const auto waited = session.wait_true("window.orvikReady === true", "the page was not ready", 5000ms);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, "the page was not ready within 5000 ms: false");
}

// The page answers once and then never again: the evaluation the limit cuts short does not hide that answer.
TEST_F(DevToolsLive, AnEvaluationCutAtTheLimitLeavesThePagesLastAnswer) {
  Session session = open(address_);
  ASSERT_TRUE(session.attach_page(60s));
  const auto loaded = session.wait_true("document.readyState === 'complete'", "the page loaded", 60s);
  ASSERT_TRUE(loaded) << loaded.error().message;
  // The first evaluation sets asked to 1 and gives a string, which is not true, so the wait asks
  // again. The second makes it 2 and awaits a promise that never settles, until the 3000 ms are
  // over. The message carries the first answer as JSON, hence the quotes.
  const auto waited = session.wait_true(
      "(window.asked = (window.asked || 0) + 1) === 1 ? 'not yet' : new Promise(() => {})", "the page was not ready", 3000ms);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, "the page was not ready within 3000 ms: \"not yet\"");
}

TEST_F(DevToolsLive, ABrowserKilledMidWaitEndsTheWaitWithItsText) {
  // Declared before the session, which keeps a pointer to it.
  HookedClock clock;
  Session session = open(address_, clock);
  ASSERT_TRUE(session.attach_page(60s));
  const pid_t group = session.child().pid();
  const std::filesystem::path profile = session.profile();
  // The wait has begun when it first reads the clock; the browser goes at the next reading.
  int readings = 0;
  // Set after attach_page, so that the readings of starting and attaching do not count. Testing
  // for exactly 2 sends the signal once; a later one could reach a group number given out again
  // after the reap.
  clock.hook = [&] {
    if (++readings == 2) ::kill(-group, SIGKILL);
  };
  // Not the hooked clock, whose readings are counted. The wait may last 60 s, so an end within 30
  // s cannot be its limit.
  const auto started = std::chrono::steady_clock::now();
  const auto waited = session.wait_true("new Promise(() => {})", "the page answered", 60s);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, kPipeClosed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the wait ended when the pipe closed";
  clock.hook = nullptr;
  const auto again = session.evaluate("1", 1s);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, kPipeClosed);
  { Session gone = std::move(session); }
  // The session was moved into the block above and dropped there, which reaps the killed browser;
  // until then its zombie would still answer for the group.
  EXPECT_TRUE(group_gone(group));
  EXPECT_FALSE(std::filesystem::exists(profile));
}

// The disabled page's run: ready once the page holds its canvas, else ended at its limit with the readiness
// text; either way the browser is reaped, its profile removed and no process of it left.
TEST_F(DevToolsLive, TheDisabledPageRunEndsReadyOrAtItsLimitAndLeavesNothing) {
  testkit::TempDir dir;
  auto made = web_testing::installed_server(dir);
  ASSERT_TRUE(made.has_value()) << made.error();
  server::Server& server = **made;
  // An ASSERT in here ends the lambda and not the test. The types are asserted before get, which
  // throws on a value of another type.
  const auto check_cleanup = [](const Json& document) {
    const Json& cleanup = document["cleanup"];
    EXPECT_EQ(cleanup["reaped"], true) << cleanup.dump();
    EXPECT_EQ(cleanup["profile_removed"], true) << cleanup.dump();
    EXPECT_EQ(cleanup["errors"], Json::array()) << cleanup.dump();
    ASSERT_TRUE(cleanup["profile"].is_string()) << cleanup.dump();
    EXPECT_TRUE(cleanup["profile"].get<std::string>().contains("orvik-webmatch-disabled-")) << cleanup.dump();
    EXPECT_FALSE(std::filesystem::exists(cleanup["profile"].get<std::string>()));
    ASSERT_TRUE(cleanup["process_group"].is_number_integer()) << cleanup.dump();
    EXPECT_TRUE(group_gone(cleanup["process_group"].get<pid_t>()));
  };

  testkit::PageServer canvas("<html><body><canvas width=\"64\" height=\"64\"></canvas></body></html>");
  const std::string canvas_address = "http://127.0.0.1:" + std::to_string(canvas.port()) + "/";
  const web_match::DisabledRun ready = web_match::disabled_run(browser_, canvas_address, dir / "ready.log", server, 60s);
  EXPECT_FALSE(ready.error) << *ready.error;
  EXPECT_EQ(ready.document["url"], canvas_address);
  EXPECT_EQ(ready.document["ready"], true) << ready.document.dump();
  EXPECT_EQ(ready.document["passed"], true) << ready.document.dump();
  check_cleanup(ready.document);

  // The fixture's own page has no canvas, so it is not ready when the 2 s are over. The error goes
  // on with JSON and is compared up to its opening brace.
  const web_match::DisabledRun never = web_match::disabled_run(browser_, address_, dir / "never.log", server, 2s);
  ASSERT_TRUE(never.error);
  EXPECT_TRUE(never.error->starts_with("disabled page not ready within 2 s: {")) << *never.error;
  EXPECT_EQ(never.document["ready"], false);
  EXPECT_EQ(never.document["readiness_error"], "the page answered false") << never.document.dump();
  EXPECT_EQ(never.document["passed"], false);
  check_cleanup(never.document);
}

// web-client's adapter probe: the first JSON object the web server passes on is the page's report (a line
// that is none is dropped), and a page that sends none ends at the limit; the profile goes either way.
TEST_F(DevToolsLive, TheAdapterProbeTakesThePagesReportOrEndsAtItsLimit) {
  testkit::TempDir dir;
  // Counts the profile folders left under the prefix adapter_probe builds from the process number
  // and the back end, so those of other processes do not count.
  const auto probe_profiles = [] {
    std::size_t found = 0;
    const std::string prefix = "orvik-web-" + std::to_string(::getpid()) + "-webgpu-";
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
      found += entry.path().filename().string().starts_with(prefix);
    }
    return found;
  };
  // Both lines are queued before the probe starts, which the capacity of 4 has room for. The first
  // is not JSON and is dropped; the second is an object and is taken.
  util::Channel<std::string> reports(4);
  ASSERT_TRUE(reports.send("serving"));
  ASSERT_TRUE(reports.send(R"({"adapter": null, "unavailable": true})"));
  const auto report = web_client::adapter_probe(browser_, "webgpu", address_, dir / "webgpu.log", reports, 60s);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*report, Json({{"adapter", nullptr}, {"unavailable", true}}));
  EXPECT_EQ(probe_profiles(), 0u);

  // The first probe took both lines out of the channel, so this one finds it empty and reaches its
  // limit.
  const auto none = web_client::adapter_probe(browser_, "webgpu", address_, dir / "none.log", reports, 2s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the page sent no report within 2 s");
  EXPECT_EQ(probe_profiles(), 0u);
}

}  // namespace
}  // namespace harness::devtools
