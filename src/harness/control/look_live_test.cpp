// Steering the real orvik's player: the client listening on mp_ruins with three bots, on a private X display
// over the software GPU, turned and fired through the control channel as the aiming stages do. One launch
// serves the suite; its cases run in order.
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "harness/control/console.h"
#include "harness/control/look.h"
#include "harness/control/session.h"
#include "harness/control/testing/live_client.h"
#include "harness/control/waits.h"
#include "testkit/temp_dir.h"

namespace harness::control {
namespace {

using namespace std::chrono_literals;

class ControlLookLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    live_ = new testing::LiveClient(ORVIK_CLIENT_BINARY,
                                    {"--listen", "--map", "mp_ruins", "--bots", "3", "--duration", "300"});
    if (live_->unavailable() || !live_->launched()) return;
    if (auto spawned = client_commands::wait_spawn(live_->session(), 120s); !spawned) {
      spawn_error_ = new std::string(spawned.error().message);
    }
  }
  static void TearDownTestSuite() {
    if (!live_->unavailable() && live_->launched()) (void)quit(std::move(live_->session()), 30s);
    delete live_;
    live_ = nullptr;
    delete spawn_error_;
    spawn_error_ = nullptr;
  }
  void SetUp() override {
    if (!live_->unavailable() && !live_->launched() &&
        testkit::read_text(live_->folder() / kClientLog).find("has no GfxWorld") != std::string::npos) {
      GTEST_SKIP() << "the install's mp_ruins has no render world yet (the client cannot draw it): "
                   << live_->launched().error().message;
    }
    ORVIK_LIVE_CLIENT_READY(*live_);
    ASSERT_EQ(spawn_error_, nullptr) << *spawn_error_;
  }

  static ControlSession& session() { return live_->session(); }
  static float number_at(std::string_view path) {
    const auto value = state_value(session(), path);
    EXPECT_TRUE(value && value->is_number()) << path << ": " << (value ? value->dump() : value.error().message);
    return value && value->is_number() ? value->get<float>() : 0.0f;
  }
  static float yaw() { return number_at("player.angles.1"); }

  static testing::LiveClient* live_;
  static std::string* spawn_error_;
};

testing::LiveClient* ControlLookLive::live_ = nullptr;
std::string* ControlLookLive::spawn_error_ = nullptr;

// The client's defaults: sensitivity 5, m_yaw and m_pitch 0.022, cl_yawspeed and cl_pitchspeed 140.
TEST_F(ControlLookLive, TheDriverReadsTheClientsLookSettings) {
  for (const auto& [name, value] : {std::pair{"sensitivity", 5.0f}, std::pair{"m_yaw", 0.022f}, std::pair{"m_pitch", 0.022f},
                                    std::pair{"cl_yawspeed", 140.0f}, std::pair{"cl_pitchspeed", 140.0f}}) {
    const auto read = cvar_float(session(), name, -1.0f);
    ASSERT_TRUE(read) << name << ": " << read.error().message;
    EXPECT_FLOAT_EQ(*read, value) << name;
  }
  const auto driver = look_driver(session());
  ASSERT_TRUE(driver) << driver.error().message;
  EXPECT_FLOAT_EQ(driver->yaw_per_count, 0.022f * 5.0f);
  EXPECT_FLOAT_EQ(driver->pitch_per_count, 0.022f * 5.0f);
  EXPECT_FLOAT_EQ(driver->yaw_key_speed, 140.0f);
  EXPECT_FLOAT_EQ(driver->pitch_key_speed, 140.0f);
}

TEST_F(ControlLookLive, AYawTurnMovesTheViewByItsAngle) {
  auto driver = look_driver(session());
  ASSERT_TRUE(driver) << driver.error().message;
  const float before = yaw();
  const auto turned = turn(*driver, session(), 45.0f, 0.0f, before);
  ASSERT_TRUE(turned) << turned.error().message;
  ASSERT_TRUE(pause(session(), 1s));
  EXPECT_NEAR(wrap_degrees(yaw() - before), 45.0f, 2.0f) << look_gate_note(*driver);
  if (driver->look_mode == LookMode::ArrowKeys) {
    EXPECT_NE(look_gate_note(*driver).find("look gate"), std::string::npos) << look_gate_note(*driver);
  }
}

// The arrow keys alone turn the view 35 degrees left and 20 down (pitch down is positive), within the
// check's 20 s, and the aligned shot takes rounds from the magazine: "+attack" is held until the magazine
// shows one round fewer, and the full-automatic gun the player carries fires on until the release comes.
TEST_F(ControlLookLive, TheKeysAloneAimAndFire) {
  auto driver = look_driver(session());
  ASSERT_TRUE(driver) << driver.error().message;
  const float pitch = number_at("player.aim_angles.0");
  const float yaw = number_at("player.aim_angles.1");
  const float clip = number_at("hud.report.weapon.clip");
  const auto aimed = client_hud::key_fallback_aim_and_fire(*driver, session());
  ASSERT_TRUE(aimed) << aimed.error().message;
  EXPECT_NEAR(wrap_degrees(number_at("player.aim_angles.1") - yaw), 35.0f, 4.0f);
  EXPECT_NEAR(number_at("player.aim_angles.0") - pitch, std::clamp(pitch + 20.0f, -60.0f, 60.0f) - pitch, 4.0f);
  const float left = number_at("hud.report.weapon.clip");
  EXPECT_LE(left, clip - 1.0f) << "the magazine held " << clip;
}

}  // namespace
}  // namespace harness::control
