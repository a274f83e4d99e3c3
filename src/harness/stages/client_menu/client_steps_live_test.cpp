// The check steps the client stages share, run against the real orvik on the synthetic install rather than
// the fakes of their own tests: each suite launches the client once, on a private X display over the
// software GPU, and its cases run in order, the last ending the client. ClientStepsLive stays at the front
// end, with the harness profile's config laid out as the commands stage lays it out; ClientStepsMatchLive
// listens on mp_ruins and joins through the stock team and class menus.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/control/input.h"
#include "harness/control/session.h"
#include "harness/control/testing/live_client.h"
#include "harness/control/waits.h"
#include "harness/stages/client_menu/client_commands.h"
#include "harness/stages/client_menu/client_commands_steps.h"
#include "harness/stages/client_menu/client_custom_class.h"
#include "harness/stages/client_menu/client_ingame_menu.h"
#include "harness/stages/client_world/client_equipment.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/client_world/world_steps.h"

namespace harness::client_steps_live {
namespace {

using namespace std::chrono_literals;
using control::Json;
using control::testing::LiveClient;

// The record the session keeps of the last step run.
Json last_step(control::ControlSession& session) {
  return session.steps().empty() ? Json(nullptr) : session.steps().back();
}

class ClientStepsLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    live_ = new LiveClient(ORVIK_CLIENT_BINARY, {}, [](const std::filesystem::path& folder) {
      return client_commands::prepare_config(control::config_folder(folder));
    });
  }
  static void TearDownTestSuite() {
    delete live_;
    live_ = nullptr;
  }
  void SetUp() override { ORVIK_LIVE_CLIENT_READY(*live_); }

  static control::ControlSession& session() { return live_->session(); }
  static LiveClient* live_;
};

LiveClient* ClientStepsLive::live_ = nullptr;

// The step's exec runs the profile's file by its name under the config folder, which brings the marker the
// file holds back over the value the step set before it.
TEST_F(ClientStepsLive, TheProfileFileRunsFromTheConfigFolder) {
  const auto step = client_commands::writeconfig_exports_and_usage(session());
  EXPECT_TRUE(step) << step.error().message;
  const Json record = last_step(session());
  EXPECT_EQ(record["step"], "writeconfig exports and usage") << record.dump();
  EXPECT_EQ(record["ok"], true) << record.dump();
}

TEST_F(ClientStepsLive, AQuitEndsTheClientWithZero) {
  EXPECT_EQ(control::quit(std::move(session()), 30s), (control::ExitOutcome{.exited = true, .code = 0}));
}

class ClientStepsMatchLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    live_ = new LiveClient(ORVIK_CLIENT_BINARY,
                           {"--listen", "--map", "mp_ruins", "--bots", "1", "--no-autojoin", "--duration", "300"});
  }
  static void TearDownTestSuite() {
    delete live_;
    live_ = nullptr;
  }
  void SetUp() override { ORVIK_LIVE_CLIENT_READY(*live_); }

  static control::ControlSession& session() { return live_->session(); }
  static void expect_recorded_ok(std::string_view name) {
    const Json record = last_step(session());
    EXPECT_EQ(record["step"], name) << record.dump();
    EXPECT_EQ(record["ok"], true) << record.dump();
  }
  static LiveClient* live_;
};

LiveClient* ClientStepsMatchLive::live_ = nullptr;

TEST_F(ClientStepsMatchLive, TheTeamMenuPicksOpFor) {
  const auto step = world_steps::team_menu(session(), "team menu", "OpFor");
  ASSERT_TRUE(step) << step.error().message;
  expect_recorded_ok("team menu");
}

TEST_F(ClientStepsMatchLive, TheClassMenuSpawnsSpecOpsWithTheSubMachineGun) {
  const auto step = world_steps::class_menu(session(), "class menu", "Spec Ops");
  ASSERT_TRUE(step) << step.error().message;
  expect_recorded_ok("class menu");
  const auto weapon = client_equipment::wait_weapon(session(), "mp5", 20s, "Spec Ops did not hold the mp5");
  EXPECT_TRUE(weapon) << weapon.error().message;
  const auto team = control::state_value(session(), "hud.live.own_team");
  ASSERT_TRUE(team) << team.error().message;
  EXPECT_EQ(*team, 1) << "1 is OpFor";
}

TEST_F(ClientStepsMatchLive, TheMenuKeyOpensTheInGameMenuAndEscapeClosesIt) {
  const auto opened = client_ingame_menu::open_menu(session());
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(control::key(session(), "escape", control::Action::Tap));
  const auto closed = client_ingame_menu::wait_no_menu(session(), "Escape did not close the in-game menu");
  EXPECT_TRUE(closed) << closed.error().message;
}

// The in-game menu's Choose Class asks the server for the class menu, which opens once the in-game menu has
// closed: the server closes it with the answer.
TEST_F(ClientStepsMatchLive, ChooseClassInTheInGameMenuOpensTheClassMenu) {
  const auto opened = client_ingame_menu::open_menu(session());
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(control::wait_frames(session(), 1s));
  const auto clicked = control::click_menu_item(session(), "Choose Class");
  ASSERT_TRUE(clicked) << clicked.error().message;
  const auto shown = stages::wait_top_menu(session(), "changeclass", 5s);
  EXPECT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(control::key(session(), "escape", control::Action::Tap));
  const auto closed = client_ingame_menu::wait_no_menu(session(), "Escape did not close the class menu");
  EXPECT_TRUE(closed) << closed.error().message;
}

TEST_F(ClientStepsMatchLive, TheInstallLocalizesTheCreateAClassTexts) {
  const std::vector<std::string> names = {"MPUI_SUB_MACHINE_GUNS", "WEAPON_P90"};
  const auto strings = client_custom_class::localized_strings(live_->install(), names);
  ASSERT_TRUE(strings) << strings.error().message;
  EXPECT_EQ(strings->at("MPUI_SUB_MACHINE_GUNS"), "SMG");
  EXPECT_EQ(strings->at("WEAPON_P90"), "P90");
}

TEST_F(ClientStepsMatchLive, AQuitEndsTheClientWithZero) {
  EXPECT_EQ(control::quit(std::move(session()), 30s), (control::ExitOutcome{.exited = true, .code = 0}));
}

}  // namespace
}  // namespace harness::client_steps_live
