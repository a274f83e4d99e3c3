#include "client/netplay/aim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/netplay/targets.h"
#include "client/netplay/testing/frame_fakes.h"
#include "net/game_state.h"
#include "net/snapshot.h"

namespace netplay {
namespace {

// The stairs room: the steps rise along +x from x = 0; the eye stands on the floor before them, looking
// at them along +x.
constexpr Vec3 kEye{-300, 0, 60};
constexpr Vec3 kPlayer{-300, 0, 0};
constexpr std::int32_t kServerTime = 5000;

struct AimRig {
  std::unique_ptr<testing::MadeNetplay> made = testing::make_netplay();
  net::SnapshotFrame frame;

  explicit AimRig(bool connected = true) {
    if (!connected) return;
    net::ClientSession& session = testing::connect(netplay());
    auto& strings = session.game_state.config_strings;
    strings[net::ui::kClientInfoBase + 0] = net::ui::write_client_info({.name = "me", .team = 1});
    strings[net::ui::kClientInfoBase + 1] = net::ui::write_client_info({.name = "foe", .team = 2});
    strings[net::ui::kClientInfoBase + 2] = net::ui::write_client_info({.name = "mate", .team = 1});
    strings[net::ui::kClientInfoBase + 3] = net::ui::write_client_info({.name = "hidden", .team = 2});
    strings[net::ui::kClientInfoBase + 4] = net::ui::write_client_info({.name = "near", .team = 2});
    strings[net::ui::kClientInfoBase + 5] = net::ui::write_client_info({.name = "dead", .team = 2});
    netplay().projection_scales = {1, 1};
  }
  Netplay& netplay() { return *made->netplay; }
  net::EntityState& player(std::uint16_t number, Vec3 origin) {
    net::EntityState& e = frame.entities.emplace_back(net::snapshot::new_entity_state(number));
    e.type = net::entity_type::kPlayer;
    e.other_num = number;  // a player's client
    for (std::size_t i = 0; i < 3; ++i) e.origin[i] = origin[i];
    return e;
  }
  // Everyone of the scene: the own player, an enemy ahead, a team mate, an enemy behind the steps, an enemy
  // near the eye but off the screen's centre, a dead enemy.
  void scene() {
    player(0, kPlayer);
    player(1, {-200, 0, 0});
    player(2, {-200, -20, 0});
    player(3, {200, 0, 0});
    player(4, {-260, 25, 0});
    player(5, {-150, 0, 0}).flags = 0x4;
  }
  void snapshot() { testing::add_snapshot(netplay(), frame, kServerTime - 100); }
  std::vector<std::uint16_t> targets(Vec3 eye = kEye, float pitch = 0, float yaw = 0) {
    std::vector<std::uint16_t> out;
    for (const auto& t : melee_targets(netplay(), kServerTime, 0, eye, kPlayer, pitch, yaw)) out.push_back(t.entity);
    return out;
  }
};

TEST(MeleeTargetList, EnemiesOnScreenAndInSightByCentreOffset) {
  AimRig rig;
  rig.scene();
  rig.snapshot();
  // The near enemy is closer but off centre: the list goes by the screen, not the distance.
  EXPECT_EQ(rig.targets(), (std::vector<std::uint16_t>{1, 4}));
  // Turned away, nobody is on the screen.
  EXPECT_TRUE(rig.targets(kEye, 0, 180).empty());
  const auto list = melee_targets(rig.netplay(), kServerTime, 0, kEye, kPlayer, 0, 0);
  ASSERT_FALSE(list.empty());
  EXPECT_FLOAT_EQ(list[0].distance_squared, 100 * 100);
  EXPECT_FLOAT_EQ(list[0].aim_point[2], 0.75f * 70);
}

TEST(MeleeTargetList, EmptyWithoutAGameStateOrASnapshot) {
  AimRig unconnected(false);
  unconnected.scene();
  unconnected.snapshot();
  EXPECT_TRUE(unconnected.targets().empty());
  AimRig no_snapshot;
  EXPECT_TRUE(no_snapshot.targets().empty());
}

TEST(MeleeTargetList, WithoutTeamsEveryOtherPlayerCounts) {
  AimRig rig;
  auto& strings = std::get<net::connection::Connected>(rig.netplay().connection.state).session->game_state.config_strings;
  strings[net::ui::kClientInfoBase + 0] = net::ui::write_client_info({.name = "me", .team = 0});
  rig.player(0, kPlayer);
  rig.player(2, {-200, -20, 0});
  rig.snapshot();
  EXPECT_EQ(rig.targets(), (std::vector<std::uint16_t>{2}));
}

TEST(MeleeStep, ChargesAndLocksOnTheEnemyAhead) {
  AimRig rig;
  rig.scene();
  rig.snapshot();
  const MeleeQuery query{.server_time = kServerTime, .client = 0, .eye = kEye, .origin = kPlayer, .angles = {0, 0},
                         .button = true, .melee_flag = true, .charge_allowed = true, .dt = 0.01f};
  const MeleeStep step = melee_step(rig.netplay(), query);
  EXPECT_EQ(step.charge_distance, 100);
  EXPECT_FLOAT_EQ(step.charge_yaw, 0);
  EXPECT_EQ(rig.netplay().play.melee_lock.entity, std::optional<std::uint16_t>(1));
  // The aim point lies 7.5 below the eye, 100 ahead: the view dips toward it at 40 % a 10 ms frame.
  const float wanted = std::atan2(7.5f, 100.0f) * 57.29578f;
  EXPECT_NEAR(step.pitch_change, 0.4f * wanted, 1e-4f);
  EXPECT_NEAR(step.yaw_change, 0, 1e-4f);

  // Not allowed a charge, and no longer in the melee state: no lunge, the lock goes.
  MeleeQuery idle = query;
  idle.charge_allowed = false;
  idle.melee_flag = false;
  EXPECT_EQ(melee_step(rig.netplay(), idle).charge_distance, 0);
  EXPECT_EQ(rig.netplay().play.melee_lock, automelee::MeleeLock{});
}

struct DofCase {
  AimRig rig;
  sim::state::PlayerState ps;
  EyeContext eye;

  // One enemy in sight, 100 units from the player; the others are left out or hidden.
  DofCase() {
    rig.player(0, kPlayer);
    rig.player(1, {-200, 0, 0});
    rig.player(2, {-200, -20, 0});
    rig.player(3, {200, 0, 0});
    rig.snapshot();
    for (std::size_t i = 0; i < 3; ++i) ps.origin[i] = kPlayer[i];
    ps.client_num = 0;
    eye = {.server_time = kServerTime, .client = 0, .dt = 0.016f, .eye = kEye, .angles = {0, 0, 0}, .player = &ps};
  }
  // How far the view travels before the steps stop it.
  float view_distance() {
    const Vec3 end{kEye[0] + 8192, kEye[1], kEye[2]};
    return 8192 * rig.netplay().entity_world.world.trace_box(kEye, end, {}, {}, 0, kFocusMask).fraction;
  }
};

TEST(AimDepthOfFieldStep, ScriptValuesWinAndLeaveTheAimAlone) {
  DofCase c;
  const float forced[6] = {0, 0, 200, 0, 3, 4};
  std::copy(std::begin(forced), std::end(forced), c.ps.depth_of_field);
  c.ps.view_model_depth_of_field[0] = 5;
  c.ps.view_model_depth_of_field[1] = 20;
  c.ps.ads_fraction = 1;
  c.rig.netplay().dof.near_end = 77;
  const DepthOfField out = depth_of_field(c.rig.netplay(), c.eye);
  EXPECT_EQ(out, (DepthOfField{5, 20, 0, 0, 200, 0, 3, 4}));
  EXPECT_EQ(c.rig.netplay().dof.near_end, 77);
}

TEST(AimDepthOfFieldStep, FromTheAimTheViewRayAndTheTargets) {
  struct Case {
    const char* what;
    float aim;
    std::uint8_t move_type;
    std::uint32_t player_flags;
    // With the one visible target 100 units from the player: near end 70 (the target less 30), far start
    // 1000 or the view distance. Without targets: near end 256.
    bool with_target;
  };
  const Case cases[] = {
      {"half aimed, a target in sight", 0.5f, 0, 0, true},
      {"the player state allows no targets", 0.5f, 0, 0x2, false},
      {"a movement type that gathers none", 0.5f, 4, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DofCase c;
    c.ps.ads_fraction = k.aim;
    c.ps.move_type = k.move_type;
    c.ps.player_flags = k.player_flags;
    const float v = c.view_distance();
    ASSERT_LT(v, 8192);
    const float near_end = k.with_target ? 70 : std::min(v < 256 ? v - 30 : 256.0f, 256.0f);
    const float far_start = std::max(k.with_target ? 1000.0f : 2500.0f, v);
    const DepthOfField out = depth_of_field(c.rig.netplay(), c.eye);
    EXPECT_FLOAT_EQ(out.near_start, 0.5f);
    EXPECT_FLOAT_EQ(out.near_end, 0.5f * near_end);
    EXPECT_FLOAT_EQ(out.far_start, 2500 + 0.5f * far_start);
    EXPECT_FLOAT_EQ(out.far_end, 2500 + 0.5f * 4 * far_start);
    EXPECT_EQ(c.rig.netplay().dof, (DepthOfField{0, 0, out.near_start, out.near_end, out.far_start, out.far_end,
                                                 out.near_blur, out.far_blur}));
  }
}

TEST(AimDepthOfFieldStep, NotAimingRestsWithTheViewModelRange) {
  DofCase c;
  c.rig.netplay().dof.near_end = 77;
  c.ps.view_model_depth_of_field[1] = 12;
  const DepthOfField out = depth_of_field(c.rig.netplay(), c.eye);
  EXPECT_EQ(out, (DepthOfField{0, 12, 0, 0, 5000, 5000, 6, 0}));
  EXPECT_EQ(c.rig.netplay().dof, dof::kResting);
}

}  // namespace
}  // namespace netplay
