// Steering the real orvik's player: the client listening on mp_ruins with three bots, on a private X display
// over the software GPU, turned and fired through the control channel as the aiming stages do. One launch
// serves the suite; its cases run in order.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "harness/control/console.h"
#include "harness/control/input.h"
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
      return;
    }
    // The bots only fill the match: left to play, they shoot the player mid-turn often enough on a loaded
    // machine that every attempt of a case can be spoilt. Idle, they stand still and never fire.
    if (auto idle = request(live_->session(), Json{{"cmd", "server"}, {"op", "cvar"}, {"name", "bot_idle"}, {"value", "1"}});
        !idle) {
      spawn_error_ = new std::string("the bots could not be idled: " + idle.error().message);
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
  // A number of the state document; none while it is missing (a dead player has no weapon, for one).
  static std::optional<float> number_at(std::string_view path) {
    const auto value = state_value(session(), path);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<float>();
  }
  // The three bots play the match and may shoot the player in the middle of a case, which throws his view
  // about or kills him: such a case runs again once he lives, up to kAttempts times.
  static constexpr int kAttempts = 8;
  static bool alive() {
    const auto value = state_value(session(), "player.alive");
    return value && *value == true;
  }
  // What shows that the bots got at the player: his health and how often he has spawned.
  struct Wellbeing {
    std::optional<float> health = number_at("player.health");
    std::optional<float> spawns = number_at("player.spawn_count");
  };
  static bool unhurt_since(const Wellbeing& before) {
    const Wellbeing now;
    return alive() && now.health && before.health && *now.health >= *before.health && now.spawns && now.spawns == before.spawns;
  }
  static util::Result<Json> respawned() {
    return expect_within(session(), Json{{"player.alive", true}}, 30s, "the player did not respawn");
  }
  // Every shot attempt fires a few rounds: a magazine running low is reloaded before the next one.
  static util::Result<Json> loaded() {
    if (number_at("hud.report.weapon.clip").value_or(0.0f) >= 5.0f) return Json();
    if (auto reloading = key_bind(session(), "+reload", Action::Tap); !reloading) return std::unexpected(reloading.error());
    return expect_within(session(), Json{{"hud.report.weapon.clip", Json{{"ge", 5}}}}, 10s, "the magazine was not reloaded");
  }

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
  std::optional<LookDriver> driver;
  float moved = 0.0f;
  bool unhurt = false;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    ASSERT_TRUE(respawned());
    auto made = look_driver(session());
    ASSERT_TRUE(made) << made.error().message;
    driver = std::move(*made);
    const Wellbeing health_before;
    const std::optional<float> before = number_at("player.angles.1");
    if (!before) continue;
    const auto turned = turn(*driver, session(), 45.0f, 0.0f, *before);
    ASSERT_TRUE(turned) << turned.error().message;
    ASSERT_TRUE(pause(session(), 1s));
    const std::optional<float> after = number_at("player.angles.1");
    moved = after ? wrap_degrees(*after - *before) : 0.0f;
    unhurt = unhurt_since(health_before);
    if (unhurt) break;
  }
  // A turn the player was hurt or killed in says nothing of the look path: report that, not its angle.
  ASSERT_TRUE(unhurt) << "every attempt was spoilt by harm to the player";
  EXPECT_NEAR(moved, 45.0f, 2.0f) << look_gate_note(*driver);
  if (driver->look_mode == LookMode::ArrowKeys) {
    EXPECT_NE(look_gate_note(*driver).find("look gate"), std::string::npos) << look_gate_note(*driver);
  }
}

// The arrow keys alone turn the view 35 degrees left and 20 down (pitch down is positive), within the
// check's 20 s, and the aligned shot takes rounds from the magazine: "+attack" is held until the magazine
// shows one round fewer, and the full-automatic gun the player carries fires on until the release comes.
TEST_F(ControlLookLive, TheKeysAloneAimAndFire) {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    ASSERT_TRUE(respawned());
    if (const auto reloaded = loaded(); !reloaded && attempt < kAttempts) continue;
    auto driver = look_driver(session());
    ASSERT_TRUE(driver) << driver.error().message;
    const Wellbeing health_before;
    const std::optional<float> pitch = number_at("player.aim_angles.0");
    const std::optional<float> yaw = number_at("player.aim_angles.1");
    const std::optional<float> clip = number_at("hud.report.weapon.clip");
    const auto aimed = client_hud::key_fallback_aim_and_fire(*driver, session());
    const std::optional<float> new_pitch = number_at("player.aim_angles.0");
    const std::optional<float> new_yaw = number_at("player.aim_angles.1");
    const std::optional<float> left = number_at("hud.report.weapon.clip");
    if (attempt < kAttempts && !unhurt_since(health_before)) continue;
    ASSERT_TRUE(aimed) << aimed.error().message;
    ASSERT_TRUE(pitch && yaw && clip && new_pitch && new_yaw && left);
    EXPECT_NEAR(wrap_degrees(*new_yaw - *yaw), 35.0f, 4.0f);
    EXPECT_NEAR(*new_pitch - *pitch, std::clamp(*pitch + 20.0f, -60.0f, 60.0f) - *pitch, 4.0f);
    EXPECT_LE(*left, *clip - 1.0f) << "the magazine held " << *clip;
    return;
  }
}

}  // namespace
}  // namespace harness::control
