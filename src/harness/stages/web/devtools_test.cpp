// The DevTools pipe client: its message cutting, and a real headless Chromium on a page of the test's own,
// where the machine has one (CI must).
#include "harness/stages/web/devtools.h"

#include <signal.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/browser.h"
#include "testkit/gpu/gpu.h"

namespace harness::devtools {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

TEST(DevToolsMessages, EachNulEndsOneMessageWhereverTheReadsCut) {
  struct Case {
    std::vector<std::string_view> reads;
    std::vector<std::string> messages;
    std::size_t left;
  };
  using namespace std::string_view_literals;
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

bool group_gone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

class DevToolsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto found = testkit::find_chromium();
    if (!found) {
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
    const auto loaded = session.wait_true("document.readyState === 'complete' && window.answer === 42", "the page loaded", 60s);
    ASSERT_TRUE(loaded) << loaded.error().message;
    struct Case {
      std::string_view expression;
      Json value;
    };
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
  const auto waited = session.wait_true("window.orvikReady === true", "the page was not ready", 1500ms);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, "the page was not ready within 1500 ms: false");
}

TEST_F(DevToolsLive, ABrowserKilledMidWaitEndsTheWaitWithItsText) {
  HookedClock clock;
  Session session = open(address_, clock);
  ASSERT_TRUE(session.attach_page(60s));
  const pid_t group = session.child().pid();
  const std::filesystem::path profile = session.profile();
  // The wait has begun when it first reads the clock; the browser goes at the next reading.
  int readings = 0;
  clock.hook = [&] {
    if (++readings == 2) ::kill(-group, SIGKILL);
  };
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
  EXPECT_TRUE(group_gone(group));
  EXPECT_FALSE(std::filesystem::exists(profile));
}

}  // namespace
}  // namespace harness::devtools
