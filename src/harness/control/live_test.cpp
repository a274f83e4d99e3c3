// The control session against the real orvik on the synthetic install, on a private X display over the
// software GPU: what the fakes stand in for, checked once end to end. One client launch serves the suite;
// its cases run in order (later ones find the client where earlier ones left it) and the last ends it.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "harness/control/console.h"
#include "harness/control/input.h"
#include "harness/control/screenshot.h"
#include "harness/control/session.h"
#include "harness/control/testing/live_client.h"
#include "harness/control/cvars.h"
#include "harness/control/waits.h"
#include "harness/stages/client_menu/client_leave.h"
#include "testkit/child.h"
#include "testkit/temp_dir.h"
#include "util/ascii.h"

namespace harness::control {
namespace {

using namespace std::chrono_literals;

// A cvar of no module's, made by the client's command line.
constexpr std::string_view kSetCvar = "orvik_live_word";
constexpr std::string_view kSetValue = "lavapipe";

class ControlLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    live_ = new testing::LiveClient(ORVIK_CLIENT_BINARY, {"+set", std::string(kSetCvar), std::string(kSetValue)});
  }
  static void TearDownTestSuite() {
    delete live_;
    live_ = nullptr;
  }
  void SetUp() override { ORVIK_LIVE_CLIENT_READY(*live_); }

  static ControlSession& session() { return live_->session(); }
  // Runs the case's body as a check step, so that the run record has steps of its own.
  template <class Body>
  static auto step(std::string_view name, Body&& body) {
    return check_step(session(), name, std::forward<Body>(body));
  }

  static testing::LiveClient* live_;
};

testing::LiveClient* ControlLive::live_ = nullptr;

TEST_F(ControlLive, APingAnswersWithTheFrameCounter) {
  const auto pong = step("ping", [] { return request(session(), Json{{"cmd", "ping"}}); });
  ASSERT_TRUE(pong) << pong.error().message;
  const Json& count = pong->contains("frames") ? (*pong)["frames"] : (*pong)["frame"];
  ASSERT_TRUE(count.is_number_unsigned()) << pong->dump();
  EXPECT_EQ((*pong)["id"], session().last_id());
}

TEST_F(ControlLive, TheMainMenuOpens) {
  const auto open = step("main menu", [] {
    return expect_within(session(), Json{{"menu.open.0", "main"}}, 60s, "the main menu did not open");
  });
  EXPECT_TRUE(open) << open.error().message;
}

TEST_F(ControlLive, AConsoleLineSetsACvar) {
  const auto ran = step("console set", [] { return console_command(session(), "set orvik_probe 7"); });
  ASSERT_TRUE(ran) << ran.error().message;
  const auto value = cvar_float(session(), "orvik_probe", -1.0f);
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ(*value, 7.0f);
}

TEST_F(ControlLive, ACvarQueryAnswersTheSetTextAndNullForAnUnknownName) {
  const auto value = step("cvar=read", [] { return cvar_value(session(), kSetCvar); });
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ(*value, Json(std::string(kSetValue)));
  const auto unknown = cvar_value(session(), "orvik_live_no_such_cvar");
  ASSERT_TRUE(unknown) << unknown.error().message;
  EXPECT_TRUE(unknown->is_null()) << unknown->dump();
}

TEST_F(ControlLive, AnUnknownCommandIsAnsweredPastItsEcho) {
  const auto answered = step("console reply", [] {
    return console_await_reply(session(), "orvik_probe_word", "Unknown command \"orvik_probe_word\"");
  });
  EXPECT_TRUE(answered) << answered.error().message;
}

TEST_F(ControlLive, ACaptureIsAPictureOfTheWindow) {
  const auto copy = step("capture", [] { return capture(session(), "live"); });
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_EQ(*copy, live_->folder() / "live.png");
  EXPECT_GE(std::filesystem::file_size(*copy), kMinCaptureBytes);
  const auto picture = client_models::read_screenshot(*copy);
  ASSERT_TRUE(picture) << picture.error().message;
  EXPECT_EQ(picture->width, 1280u);
  EXPECT_EQ(picture->height, 720u);
}

// The stock main menu opens main_text on top of it, whose "Start New Server" opens createserver.
TEST_F(ControlLive, AClickOnStartNewServerOpensCreateServer) {
  constexpr std::string_view kItem = "Start New Server";
  const auto menu = state(session(), "menu");
  ASSERT_TRUE(menu) << menu.error().message;
  const auto top = client_commands::top_menu(menu->value("open", Json::array()));
  bool shown = false;
  if (top) {
    for (const Json& item : items_of_menu(menu->value("items", Json::array()), *top)) {
      shown = shown || (item.value("visible", false) && util::iequals(text_or_name_label(item), kItem));
    }
  }
  if (!shown) {
    GTEST_SKIP() << "the install's main menu shows no \"" << kItem << "\" (the stock main_text menu is not in it yet): "
                 << menu->dump().substr(0, 400);
  }
  const auto clicked = step("click", [&] { return click_menu_item(session(), kItem); });
  ASSERT_TRUE(clicked) << clicked.error().message;
  const auto opened = expect_within(session(), Json{{"menu.open", Json{{"contains", "createserver"}}}}, 10s,
                                    "createserver did not open");
  ASSERT_TRUE(opened) << opened.error().message;
  const auto now_on_top = client_commands::top_menu(session());
  ASSERT_TRUE(now_on_top) << now_on_top.error().message;
  EXPECT_EQ(*now_on_top, "createserver");
}

TEST_F(ControlLive, TheRunRecordHoldsTheStepsAndTheSections) {
  const auto run = write_run(session(), kRunFile, {"client", "menu"});
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_TRUE(std::filesystem::is_regular_file(live_->folder() / kRunFile));
  EXPECT_TRUE((*run)["client"].is_object()) << (*run)["client"].dump();
  EXPECT_TRUE((*run)["menu"].is_object()) << (*run)["menu"].dump().substr(0, 200);
  ASSERT_GE((*run)["steps"].size(), 5u) << (*run)["steps"].dump();
  EXPECT_EQ((*run)["steps"][0]["step"], "ping");
  for (const Json& step : (*run)["steps"]) EXPECT_EQ(step["ok"], true) << step.dump();
}

TEST_F(ControlLive, AQuitEndsTheClientWithZero) {
  EXPECT_EQ(quit(std::move(session()), 60s), (ExitOutcome{.exited = true, .code = 0}));
  EXPECT_FALSE(testkit::read_text(live_->folder() / kClientLog).empty());
}

// A session dropped without its quit, as a failing stage drops it, takes its client with it.
TEST_F(ControlLive, ADroppedSessionLeavesNoClientBehind) {
  testing::LiveClient dropped(ORVIK_CLIENT_BINARY, {});
  ORVIK_LIVE_CLIENT_READY(dropped);
  const std::string address_file = (dropped.folder() / kAddressFile).string();
  ASSERT_EQ(testkit::processes_with_word(address_file).size(), 1u);
  { const ControlSession gone = std::move(dropped.session()); }
  EXPECT_EQ(testkit::processes_with_word(address_file), std::vector<int>{});
}

// Leaving through the stock menus as the client-leave stage does: main_text's "Quit" opens quit_popmenu,
// whose "Yes" ends the client; the request after the clicks fails with a text the stage counts as that end.
TEST_F(ControlLive, QuitAndYesEndTheClientUnderTheNextRequest) {
  testing::LiveClient leaving(ORVIK_CLIENT_BINARY, {});
  ORVIK_LIVE_CLIENT_READY(leaving);
  ControlSession& left = leaving.session();
  const auto menu = expect_within(left, Json{{"menu.open", Json{{"contains", "main_text"}}}}, 60s,
                                  "main_text did not open");
  ASSERT_TRUE(menu) << menu.error().message;
  const auto clicked = client_leave::step::click_quit(left);
  ASSERT_TRUE(clicked) << clicked.error().message;
  // The client may still answer a few frames' requests before it is gone; each pause lets it run 0.1 s.
  util::Result<void> next;
  for (int tries = 0; tries < 300 && next; ++tries) next = wait_frames(left, 100ms);
  ASSERT_FALSE(next) << "the client still answers 30 s after Yes";
  EXPECT_TRUE(client_leave::click_quit(next.error().message)) << next.error().message;
  EXPECT_EQ(wait_exit(std::move(left), 30s), (ExitOutcome{.exited = true, .code = 0}));
}

}  // namespace
}  // namespace harness::control
