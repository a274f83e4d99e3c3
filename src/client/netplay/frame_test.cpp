#include "client/netplay/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "client/netplay/demo.h"
#include "client/netplay/labels.h"
#include "client/netplay/view_model.h"
#include "client/netplay/testing/frame_fakes.h"
#include "logging/capture.h"
#include "net/entity_state.h"
#include "net/game_state.h"
#include "net/view.h"
#include "sim/pm/params.h"

namespace netplay {
namespace {

using namespace std::chrono_literals;
using testing::make_netplay;

std::vector<std::string_view> names(const NetplayView& view) {
  std::vector<std::string_view> out;
  for (const PhaseTiming& p : view.phases) out.push_back(p.name);
  return out;
}

// A netplay in a session with the server.
std::unique_ptr<testing::MadeNetplay> connected_netplay() {
  auto made = make_netplay();
  if (made->netplay) testing::connect(*made->netplay);
  return made;
}

TEST(NetplayFrame, BeforeTheFirstSnapshotOnlyPumpsAndKeepsAlive) {
  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  testing::connect(*made->netplay);
  NetplayView view;
  frame(view, *made->netplay, 0.016f, {}, made->frame_services);
  EXPECT_EQ(view.state, NetplayView::kNothing);
  EXPECT_EQ(names(view), (std::vector<std::string_view>{"pump", "voice+menus"}));
  EXPECT_EQ(made->transport->sent.size(), 1u);
}

TEST(NetplayFrame, PhasesOfTheTwoPathsWithASnapshot) {
  struct Case {
    const char* name;
    bool follow;
    std::vector<std::string_view> phases;
  };
  const Case cases[] = {
      {"predicted", false,
       {"pump", "voice+menus", "input+cmd", "predict", "kick+camera+view_model", "hear+feedback", "events+look",
        "remote_players", "script_models+items+vehicles", "dof", "fx"}},
      {"followed", true, {"pump", "voice+menus", "input+cmd", "follow: kill_cam+players+models+fx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    testing::connect(*made->netplay);
    net::SnapshotFrame snapshot;
    if (c.follow) {
      snapshot.follow.emplace();
      snapshot.follow->spectatorclient = 3;
    }
    testing::add_snapshot(*made->netplay, snapshot, 5000);
    made->frame_services.kill_cam = true;
    NetplayView view;
    EXPECT_FALSE(made->netplay->view);
    frame(view, *made->netplay, 0.016f, {}, made->frame_services);
    EXPECT_EQ(view.state, NetplayView::kScene);
    EXPECT_EQ(names(view), c.phases);
    // The drawn eye is the netplay's view, in degrees, that a prop strike and viewpos start from.
    ASSERT_TRUE(made->netplay->view);
    EXPECT_EQ(made->netplay->view->origin, view.origin);
    EXPECT_FLOAT_EQ(made->netplay->view->angles[1] * std::numbers::pi_v<float> / 180, view.angles[1]);
    EXPECT_EQ(made->netplay->play.kill_cam_frames, c.follow ? 1u : 0u);
    EXPECT_EQ(made->netplay->play.predictions, c.follow ? 0u : 1u) << "a followed player is never predicted";
    EXPECT_FALSE(view.draws.empty());
  }
}

TEST(NetplayFrame, DemoPlaybackTakesTheFollowedPath) {
  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  // The header and one command far ahead, so the playback is still going after the frame's pump.
  std::vector<std::uint8_t> bytes{'O', 'V', 'K', 'D', 'E', 'M', 'O', 0, 28, 0, 0, 0,
                                  0, 0x40, 0x42, 0x0F, 0, 2, 0, 0, 0, 'h', 'i'};
  auto reader = net::snapshot::open_demo_bytes(bytes);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(start_demo_playback(*made->netplay, std::move(*reader)));
  auto* playing = std::get_if<net::connection::PlayingDemo>(&made->netplay->connection.state);
  ASSERT_TRUE(playing);
  testing::add_snapshot(*made->netplay, {}, 5000);
  NetplayView view;
  frame(view, *made->netplay, 0.016f, {}, made->frame_services);
  ASSERT_TRUE(std::holds_alternative<net::connection::PlayingDemo>(made->netplay->connection.state));
  EXPECT_EQ(names(view),
            (std::vector<std::string_view>{"pump", "voice+menus", "input+cmd", "follow: kill_cam+players+models+fx"}));
  EXPECT_EQ(made->netplay->play.predictions, 0u);
}

TEST(NetplayFrame, SlowFrameReports) {
  struct Case {
    std::chrono::nanoseconds hear;
    bool logged;
  };
  const Case cases[] = {{9'900us, false}, {10ms, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hear.count());
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    testing::add_snapshot(*made->netplay, {}, 5000);
    made->frame_services.delays["hear"] = c.hear;
    NetplayView view;
    const auto events = logging::capture_events([&] { frame(view, *made->netplay, 0.016f, {}, made->frame_services); });
    std::optional<std::string> steps;
    for (const auto& e : events) {
      if (e.message == "a slow network frame: where its milliseconds went") steps = std::string(*e.field("steps"));
    }
    EXPECT_EQ(steps.has_value(), c.logged);
    if (steps) {
      EXPECT_EQ(*steps, "hear+feedback 10.0");
    }
  }

  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  made->frame_services.delays["expire"] = 12ms;
  int logged = 0;
  for (int n = 0; n < 17; ++n) {
    NetplayView view;
    const auto events = logging::capture_events([&] { frame(view, *made->netplay, 0.016f, {}, made->frame_services); });
    for (const auto& e : events) logged += e.message == "a slow network frame: where its milliseconds went";
  }
  EXPECT_EQ(logged, 16) << "the 17th slow frame logs nothing";
}

TEST(NetplayFrame, SlowFrameStepsAreTheLongestSix) {
  const PhaseTiming phases[] = {{"a", 0.4f}, {"b", 3}, {"c", 1}, {"d", 2}, {"e", 0.5f},
                                {"f", 7}, {"g", 0.6f}, {"h", 0.7f}};
  EXPECT_EQ(slow_frame_steps(phases), "f 7.0, b 3.0, d 2.0, c 1.0, h 0.7, g 0.6");
}

TEST(NetplayFrame, VoiceOfMutedTalkersAndWithPlaybackOff) {
  struct Case {
    bool playback;
    std::vector<std::uint8_t> decoded;
  };
  const Case cases[] = {{true, {1, 3}}, {false, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playback);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    Netplay& netplay = *made->netplay;
    netplay.play.voice_playback = c.playback;
    netplay.play.muted[2] = true;
    for (std::uint8_t talker : {1, 2, 3}) netplay.connection.received_voice.push_back({.talker = talker});
    NetplayView view;
    frame(view, netplay, 0.016f, {}, made->frame_services);
    EXPECT_EQ(made->frame_services.voiced, c.decoded);
    EXPECT_TRUE(netplay.connection.received_voice.empty());
    // The HUD's talkers are the talkers heard: stamped when decoded, never for a muted one.
    for (std::uint8_t talker : {1, 2, 3}) {
      const bool heard = std::ranges::find(c.decoded, talker) != c.decoded.end();
      EXPECT_EQ(netplay.play.voice_heard[talker].has_value(), heard) << int{talker};
    }
  }
}

TEST(NetplayFrame, DeltaAngleChangeTurnsTheViewTheShortWay) {
  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  Netplay& netplay = *made->netplay;
  net::SnapshotFrame snapshot;
  testing::add_snapshot(netplay, snapshot, 5000);
  NetplayView view;
  frame(view, netplay, 0.016f, {}, made->frame_services);
  const float yaw = netplay.view_yaw;
  snapshot.player_state.delta_angles[1] = 350;
  made->clock.advance(16ms);
  testing::add_snapshot(netplay, snapshot, 5016);
  frame(view, netplay, 0.016f, {}, made->frame_services);
  EXPECT_FLOAT_EQ(netplay.view_yaw, yaw - 10);
  EXPECT_FLOAT_EQ(wrap_difference(-170, 170), 20);
  EXPECT_FLOAT_EQ(wrap_difference(180, 0), -180);
}

TEST(NetplayFrame, TheLooksViewKickTurnsTheViewButNotTheAim) {
  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  Netplay& netplay = *made->netplay;
  testing::add_snapshot(netplay, net::SnapshotFrame{}, 5000);
  NetplayView view;
  frame(view, netplay, 0.016f, {}, made->frame_services);
  const Vec3 rest = view.angles;
  const float yaw = netplay.view_yaw;
  made->frame_services.look.view_kick = {2, -3};
  made->clock.advance(16ms);
  testing::add_snapshot(netplay, net::SnapshotFrame{}, 5016);
  frame(view, netplay, 0.016f, {}, made->frame_services);
  constexpr float kRadians = 0.017453292f;
  EXPECT_NEAR(view.angles[0], rest[0] + 2 * kRadians, 1e-5f);
  EXPECT_NEAR(view.angles[1], rest[1] - 3 * kRadians, 1e-5f);
  EXPECT_FLOAT_EQ(view.angles[2], rest[2]);
  EXPECT_FLOAT_EQ(netplay.view_yaw, yaw);
}

// The view's largest lean, turn and death-camera distance are kept for the run's statistics: a lean counts
// only while alive, the turn is the frame's change of the view, and a dead player's range is how far the
// death camera put the eye from the player's own.
TEST(NetplayFrame, TheViewsLargestLeanTurnAndDeathRangeAreKept) {
  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  Netplay& netplay = *made->netplay;
  const ViewStats& stats = netplay.play.view_stats;
  net::SnapshotFrame snapshot;
  testing::add_snapshot(netplay, snapshot, 5000);
  NetplayView view;
  frame(view, netplay, 0.016f, {}, made->frame_services);
  EXPECT_FLOAT_EQ(stats.turn_max, 0) << "the first frame has no turn";

  snapshot.player_state.delta_angles[1] = 350;  // turns the view 10 degrees, the short way round
  made->clock.advance(16ms);
  testing::add_snapshot(netplay, snapshot, 5016);
  frame(view, netplay, 0.016f, {}, made->frame_services);
  EXPECT_NEAR(stats.turn_max, 10, 0.05f);
  EXPECT_FLOAT_EQ(stats.death_range_max, 0);

  // A snapshot newer than every command: the predicted player is the snapshot's.
  snapshot.player_state.command_time = 1'000'000;
  snapshot.player_state.lean = -0.25f;
  made->clock.advance(16ms);
  testing::add_snapshot(netplay, snapshot, 5032);
  frame(view, netplay, 0.016f, {}, made->frame_services);
  const float quarter_lean_move = stats.lean_max;
  EXPECT_NEAR(quarter_lean_move, 8.685f, 0.01f) << "a quarter lean moves the eye 20 x 0.4375 units, rolled 7 degrees";

  snapshot.player_state.lean = 0.75f;
  snapshot.player_state.move_type = 7;
  made->frame_services.death_eye = {300, 400, snapshot.player_state.origin[2]};
  made->clock.advance(16ms);
  testing::add_snapshot(netplay, snapshot, 5048);
  frame(view, netplay, 0.016f, {}, made->frame_services);
  EXPECT_FLOAT_EQ(stats.lean_max, quarter_lean_move) << "a dead player's lean is not the view's";
  EXPECT_GT(stats.death_range_max, 499);
  EXPECT_LT(stats.death_range_max, 501 + snapshot.player_state.view_height);
}

// The lean the run keeps is how far it moved the drawn eye sideways, in units, so that a full lean (half a
// fraction, the most the movement allows) reads as the camera moving well over a unit, while a lean only just
// begun reads as the fraction of a unit the camera really moved.
TEST(NetplayFrame, TheLeanKeptIsHowFarItMovedTheDrawnEyeSideways) {
  struct Case {
    float lean;
    float moved;  // 20 x (2 - |lean|) x |lean|, shortened by the lean's roll of 16 x (2 - |lean|) x lean degrees
    std::uint64_t lean_frames;
  };
  const Case cases[] = {
      {0.5f, 14.672f, 1},
      {-0.5f, 14.672f, 1},
      {-0.25f, 8.685f, 1},
      {0.01f, 0.398f, 1},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lean);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    Netplay& netplay = *made->netplay;
    net::SnapshotFrame snapshot;
    snapshot.player_state.command_time = 1'000'000;  // newer than every command: the snapshot's player is drawn
    snapshot.player_state.origin[0] = 100;
    snapshot.player_state.origin[1] = -40;
    snapshot.player_state.lean = c.lean;
    testing::add_snapshot(netplay, snapshot, 5000);
    NetplayView view;
    frame(view, netplay, 0.016f, {}, made->frame_services);
    const float drawn_sideways = std::hypot(view.origin[0] - 100, view.origin[1] + 40);
    EXPECT_NEAR(drawn_sideways, c.moved, 0.01f);
    EXPECT_NEAR(netplay.play.view_stats.lean_max, drawn_sideways, 1e-4f);
    EXPECT_EQ(netplay.play.view_stats.lean_frames, c.lean_frames);
  }
}

// The look hears of each coming back to life of the local player, the first spawn among them, and of none
// while he stays alive or dead: a shock he died with ends when he is back.
TEST(NetplayFrame, EachRespawnIsToldToTheLook) {
  struct Look final : LookState {
    void reset_for_level() override {}
    void player_respawned() override { ++respawns; }
    int respawns = 0;
  };
  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  Netplay& netplay = *made->netplay;
  auto owned = std::make_unique<Look>();
  const Look& look = *owned;
  netplay.look_state = std::move(owned);
  net::SnapshotFrame snapshot;
  snapshot.player_state.command_time = 1'000'000;  // the predicted player is the snapshot's
  NetplayView view;
  std::int32_t server_time = 5000;
  const auto play_with = [&](std::uint8_t move_type) {
    snapshot.player_state.move_type = move_type;
    made->clock.advance(16ms);
    testing::add_snapshot(netplay, snapshot, server_time += 16);
    frame(view, netplay, 0.016f, {}, made->frame_services);
  };
  const struct {
    std::uint8_t move_type;
    int respawns;
  } steps[] = {{0, 1}, {0, 1}, {7, 1}, {7, 1}, {0, 2}, {6, 2}, {7, 2}, {1, 3}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.move_type);
    play_with(step.move_type);
    EXPECT_EQ(look.respawns, step.respawns);
  }
}

TEST(NetplayFrame, FogFromConfigStringNineReachesTheView) {
  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  net::ClientSession& session = testing::connect(*made->netplay);
  session.game_state.config_strings[9] = "100 0.01 0.5 0.25 1 0";
  testing::add_snapshot(*made->netplay, {}, 5000);
  NetplayView view;
  frame(view, *made->netplay, 0.016f, {}, made->frame_services);
  EXPECT_TRUE(view.fog_enabled);
  EXPECT_FLOAT_EQ(view.fog_halfway, 0.6931472f / 0.01f);
  EXPECT_FLOAT_EQ(view.fog[2], 0.5f);
}

TEST(NetplayFrame, ChangedMovementConfigStringReachesPrediction) {
  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  net::ClientSession& session = testing::connect(*made->netplay);
  testing::add_snapshot(*made->netplay, {}, 5000);
  NetplayView view;
  frame(view, *made->netplay, 0.016f, {}, made->frame_services);
  EXPECT_EQ(made->netplay->move_params->jump_height, sim::pm::MoveParams{}.jump_height);

  sim::pm::MoveParams served;
  served.jump_height = 64;
  session.game_state.config_strings[2] = sim::pm::pm_params::to_config_string(served);
  made->clock.advance(16ms);
  frame(view, *made->netplay, 0.016f, {}, made->frame_services);
  EXPECT_EQ(made->netplay->move_params->jump_height, 64);
  EXPECT_EQ(made->netplay->play.movement_text, session.game_state.config_strings[2]);
}

TEST(NetplayFrame, TurretPoseFailureEmptiesTheSlotAndWarns) {
  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  testing::connect(*made->netplay);
  net::SnapshotFrame snapshot;
  net::EntityState turret = net::snapshot::new_entity_state(40);
  turret.type = 3;
  turret.flags = 0x40;
  turret.other_num = 0;
  snapshot.entities.push_back(turret);
  testing::add_snapshot(*made->netplay, snapshot, 5000);
  NetplayView view;
  frame(view, *made->netplay, 0.016f, {}, made->frame_services);
  EXPECT_TRUE(made->netplay->play.turret.has_value());

  made->frame_services.turret_fails = true;
  made->clock.advance(16ms);
  const auto events = logging::capture_events([&] { frame(view, *made->netplay, 0.016f, {}, made->frame_services); });
  EXPECT_FALSE(made->netplay->play.turret.has_value());
  bool warned = false;
  for (const auto& e : events) warned |= e.message == "turret rest pose failed" && e.field("error") == "no such model";
  EXPECT_TRUE(warned);
}

TEST(NetplayFrame, ViewModelFlagsAndDeadPlayer) {
  struct Case {
    std::uint32_t flags;
    std::uint8_t move_type;
    bool hidden;
    float angle;
    bool death_camera;
  };
  const Case cases[] = {{0, 0, false, 90, false}, {0x100, 0, true, 55, false}, {0x200, 0, true, 55, false},
                        {0, 5, true, 90, false},  {0, 7, false, 90, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags + c.move_type);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    net::SnapshotFrame snapshot;
    snapshot.player_state.player_flags = c.flags;
    snapshot.player_state.move_type = c.move_type;
    testing::add_snapshot(*made->netplay, snapshot, 5000);
    NetplayView view;
    frame(view, *made->netplay, 0.016f, {}, made->frame_services);
    EXPECT_EQ(view.hide_view_model, c.hidden);
    EXPECT_EQ(view.view_model_angle, c.angle);
    const auto& calls = made->frame_services.calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "death camera"), c.death_camera ? 1 : 0);
    if (c.death_camera) {
      EXPECT_EQ(view.origin, (Vec3{1, 2, 3}));
    }
  }
}

TEST(NetplayFrame, ViewModelDrawFillsTheSceneState) {
  struct Case {
    const char* name;
    bool gun;
    bool draw_gun;
    bool follow;
    std::uint8_t state;
  };
  const Case cases[] = {
      {"gun", true, true, false, NetplayView::kSceneWithViewModel},
      {"no view model", false, true, false, NetplayView::kScene},
      {"gun off", true, false, false, NetplayView::kScene},
      {"followed", true, true, true, NetplayView::kScene},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    const auto gun = std::make_shared<int>(7);
    if (c.gun) made->frame_services.gun = gun;
    made->netplay->play.settings.draw_gun = c.draw_gun;
    net::SnapshotFrame snapshot;
    if (c.follow) snapshot.follow.emplace();
    testing::add_snapshot(*made->netplay, snapshot, 5000);
    NetplayView view;
    frame(view, *made->netplay, 0.016f, {}, made->frame_services);
    EXPECT_EQ(view.state, c.state);
    EXPECT_EQ(made->netplay->play.first_person, c.state) << "the gun probe reads the frame's scene state";
    const bool drawn = std::any_of(view.draws.begin(), view.draws.end(),
                                   [&](const PartInstance& p) { return p.model == gun; });
    EXPECT_EQ(drawn, c.state == NetplayView::kSceneWithViewModel);
  }
}

TEST(NetplayFrame, EyeBobIsKeptAndItsLargestRemembered) {
  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  Netplay& netplay = *made->netplay;
  net::SnapshotFrame running;
  running.follow.emplace();  // the followed view bobs with the snapshot's own player state
  running.player_state.velocity[0] = 200;
  running.player_state.bob_cycle = 40;
  testing::add_snapshot(netplay, running, 5000);
  NetplayView view;
  frame(view, netplay, 0.016f, {}, made->frame_services);
  const float bob = netplay.play.eye_bob;
  EXPECT_GT(bob, 0.1f);
  EXPECT_EQ(netplay.play.view_stats.bob_max, bob);

  netplay.play.view_stats.bob_max = 100;
  frame(view, netplay, 0.016f, {}, made->frame_services);
  EXPECT_EQ(netplay.play.eye_bob, bob);
  EXPECT_EQ(netplay.play.view_stats.bob_max, 100) << "a smaller bob leaves the largest as it was";
}

TEST(NetplayFrame, ServerTimesAtTheEdgesOfTheRange) {
  // Clean under the sanitizers: every difference of two server times is taken in 64 bits.
  for (const std::int32_t t : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(t);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    const std::int32_t other_end = t < 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
    made->netplay->prediction.step_smoothing = {.step_offset = 8, .step_time = other_end};
    made->netplay->play.landing_time = other_end;
    net::SnapshotFrame snapshot;
    snapshot.player_state.command_time = t;
    testing::add_snapshot(*made->netplay, snapshot, t);
    NetplayView view;
    frame(view, *made->netplay, 0.016f, {}, made->frame_services);
    EXPECT_EQ(view.state, NetplayView::kScene);
  }
}

TEST(NetplayFrame, EachCommandIsJudgedAgainstTheTimeItsOwnFrameDraws) {
  // A slow frame is no stamp error: the command and the others drawn with it share the frame's server time.
  // Only a command clock running ahead of the drawn time shows in the samples.
  struct Case {
    const char* name;
    std::chrono::milliseconds frame_gap;
    std::int32_t command_clock_ahead;  // of the first frame's render time
    std::vector<std::int32_t> leads;
  };
  const Case cases[] = {
      {"fast frames", 16ms, 0, {0, 0, 0}},
      {"software-rendered frames", 70ms, 0, {0, 0, 0}},
      {"a hitch", 250ms, 0, {0, 0, 0}},
      {"a command clock 140 ms ahead", 50ms, 140, {43, 92, 141}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = connected_netplay();
    ASSERT_TRUE(made->netplay);
    Netplay& netplay = *made->netplay;
    testing::add_snapshot(netplay, {}, 5000);
    if (c.command_clock_ahead != 0) netplay.play.last_command_time = 4900 + c.command_clock_ahead;
    NetplayView view;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) made->clock.advance(c.frame_gap);
      frame(view, netplay, 0.016f, {}, made->frame_services);
    }
    const auto samples = netplay.play.command_stats.lead_samples.values();
    EXPECT_EQ(std::vector<std::int32_t>(samples.begin(), samples.end()), c.leads);
  }
}

TEST(NetplayFrame, AfterAStallTheCommandClockFollowsTheServerAgainWithinAFewFrames) {
  // The server sends every 50 ms and its clock reads 10 s more than ours. During the client's 20 s stall the
  // socket keeps the oldest snapshots, 4 s of them or all when its buffer is large: after it they arrive at
  // once, stale, before the fresh ones.
  struct Case {
    const char* name;
    std::chrono::milliseconds stall;
    std::chrono::milliseconds frame_after;
    std::size_t kept = 80;  // snapshots of the stall the socket held
  };
  const Case cases[] = {{"a 20 s stall, then 70 ms frames", 20s, 70ms},
                        {"a 20 s stall, then 250 ms frames", 20s, 250ms},
                        {"a 20 s stall whose every snapshot waited in the socket, then 250 ms frames", 20s, 250ms, 400},
                        {"a 900 ms hitch", 900ms, 70ms}};
  constexpr std::int64_t kServerAhead = 10'000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = connected_netplay();
    ASSERT_TRUE(made->netplay);
    Netplay& netplay = *made->netplay;
    const auto local = [&] { return static_cast<std::int64_t>(net::client::now_ms(netplay.connection)); };
    std::int64_t next_sent = 0;
    // What the server sent up to now (at most `kept` of them), arriving now.
    const auto receive = [&](std::size_t kept) {
      for (std::size_t n = 0; next_sent <= local(); next_sent += 50) {
        if (n++ >= kept) continue;
        net::SnapshotFrame snapshot;
        snapshot.server_time = static_cast<std::int32_t>(kServerAhead + next_sent);
        net::view::push_frame(netplay.connection.view, net::client::now_ms(netplay.connection), std::move(snapshot));
      }
    };
    NetplayView view;
    std::vector<std::int32_t> times;
    const auto play = [&](std::chrono::milliseconds gap) {
      made->clock.advance(gap);
      receive(std::numeric_limits<std::size_t>::max());
      frame(view, netplay, 0.016f, {}, made->frame_services);
      times.push_back(netplay.play.last_command_time);
    };
    made->clock.advance(1s);
    for (int i = 0; i < 20; ++i) play(50ms);
    made->clock.advance(c.stall);
    receive(c.kept);
    frame(view, netplay, 0.016f, {}, made->frame_services);
    times.push_back(netplay.play.last_command_time);
    for (int i = 0; i < 20; ++i) {
      play(c.frame_after);
      if (i >= 2) {
        // Drawn 100 ms behind the server; a late burst may hold the clock back a little longer, never by seconds.
        EXPECT_GE(times.back(), kServerAhead + local() - 100 - 100) << "frame " << i << " after the stall";
      }
    }
    EXPECT_TRUE(std::ranges::is_sorted(times)) << "a command time never goes back";
  }
}

TEST(NetplayFrame, StairStepsAndEyeSpeeds) {
  struct Case {
    const char* name;
    float smoothing;  // the step smoothing's height left at the second frame
    float rise;       // how far the player rose between the frames
    std::uint64_t steps, jumps;
  };
  const Case cases[] = {
      {"covered", 16, 16, 1, 0},
      {"not covered", 0, 16, 0, 1},
      {"too small to count", 0, 2, 0, 0},
      {"too large to count", 0, 30, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    Netplay& netplay = *made->netplay;
    net::SnapshotFrame snapshot;
    snapshot.player_state.command_time = 1 << 30;
    snapshot.number = 1;
    testing::add_snapshot(netplay, snapshot, 5000);
    NetplayView view;
    frame(view, netplay, 0.016f, {}, made->frame_services);

    made->clock.advance(16ms);
    snapshot.number = 2;
    snapshot.player_state.command_time += 16;  // a new confirmed state: no prediction error between the two
    snapshot.player_state.origin[2] += c.rise;
    testing::add_snapshot(netplay, snapshot, 5016);
    netplay.prediction.step_smoothing = {.step_offset = c.smoothing, .step_time = 5016 - kRenderDelayMs};
    frame(view, netplay, 0.016f, {}, made->frame_services);
    const ViewStats& stats = netplay.play.view_stats;
    EXPECT_EQ(stats.stair_steps, c.steps);
    EXPECT_EQ(stats.visible_jumps, c.jumps);
    EXPECT_EQ(stats.eye_speeds.size(), c.rise - c.smoothing < 64 ? 1u : 0u);
  }
}

// The death camera looks at the corpse from where the walls let it: a still corpse keeps a still eye, so
// its frames add no eye speed, however near the camera was pulled in.
TEST(NetplayFrame, AStillCorpseMovesNoEye) {
  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  Netplay& netplay = *made->netplay;
  made->frame_services.death_eye = {1, 2, 3};
  net::SnapshotFrame snapshot;
  snapshot.player_state.move_type = 7;
  // The eye 24 units from the camera.
  snapshot.player_state.origin[0] = 1;
  snapshot.player_state.origin[1] = 26;
  snapshot.player_state.origin[2] = -5;
  snapshot.player_state.view_height = 8;
  snapshot.player_state.command_time = 1 << 30;
  NetplayView view;
  for (std::uint32_t i = 1; i <= 4; ++i) {
    snapshot.number = i;
    testing::add_snapshot(netplay, snapshot, static_cast<std::int32_t>(5000 + 16 * i));
    frame(view, netplay, 0.016f, {}, made->frame_services);
    made->clock.advance(16ms);
  }
  EXPECT_EQ(view.origin, (Vec3{1, 2, 3}));
  const auto speeds = netplay.play.view_stats.eye_speeds.values();
  EXPECT_EQ(speeds.size(), 3u);
  EXPECT_TRUE(std::ranges::all_of(speeds, [](float s) { return s == 0; })) << speeds.back() << " units per second";
}

TEST(NetplayFrame, CrosshairSlot) {
  struct Case {
    const char* name;
    std::uint8_t weapon_state;
    std::uint8_t move_type;
    bool draw_crosshair;
    float ads;
    bool hide_when_aiming;
    std::int32_t hidden_until;
    bool shown;
  };
  const Case cases[] = {
      {"ready", 0, 0, true, 0, false, 0, true},          {"reloading", 7, 0, true, 0, false, 0, false},
      {"melee", 12, 0, true, 0, false, 0, false},        {"state 5 keeps it", 5, 0, true, 0, false, 0, true},
      {"dead", 0, 7, true, 0, false, 0, false},          {"switched off", 0, 0, false, 0, false, 0, false},
      {"fully aimed, hidden", 0, 0, true, 1, true, 0, false}, {"fully aimed", 0, 0, true, 1, false, 0, true},
      {"server hides it", 0, 0, true, 0, false, 5001, false}, {"hiding ended", 0, 0, true, 0, false, 5000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    FrameState& play = made->netplay->play;
    play.settings.draw_crosshair = c.draw_crosshair;
    play.hide_crosshair_when_aiming = c.hide_when_aiming;
    play.crosshair_hidden_until = c.hidden_until;
    net::SnapshotFrame snapshot;
    snapshot.player_state.weapon_state = c.weapon_state;
    snapshot.player_state.move_type = c.move_type;
    snapshot.player_state.ads_fraction = c.ads;
    snapshot.player_state.command_time = 1 << 30;  // nothing to replay: the state stays as set
    testing::add_snapshot(*made->netplay, snapshot, 5000);
    NetplayView view;
    frame(view, *made->netplay, 0.016f, {}, made->frame_services);
    EXPECT_EQ(play.crosshair.has_value(), c.shown);
    EXPECT_EQ(play.view_stats.crosshair_frames[c.weapon_state], c.shown ? 1u : 0u);
  }
}

// The crosshair shows the weapon in hand: the off-hand grenade while one is readied (a cooking grenade's
// reticle grows), the primary weapon otherwise.
TEST(NetplayFrame, CrosshairSlotTakesTheOffhandWeaponWhileItIsInHand) {
  struct Case {
    const char* name;
    std::uint32_t weapon_flags;
    std::uint16_t weapon;
  };
  constexpr std::uint16_t kPrimary = 3;
  constexpr std::uint16_t kOffhand = 9;
  const Case cases[] = {
      {"primary in hand", 0, kPrimary},
      {"off-hand readied", kViewsOffhand, kOffhand},
      {"neighbouring flags leave the primary", 0x1 | 0x4, kPrimary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    net::SnapshotFrame snapshot;
    snapshot.player_state.weapon = kPrimary;
    snapshot.player_state.offhand_weapon = kOffhand;
    snapshot.player_state.weapon_flags = c.weapon_flags;
    snapshot.player_state.command_time = 1 << 30;
    testing::add_snapshot(*made->netplay, snapshot, 5000);
    NetplayView view;
    frame(view, *made->netplay, 0.016f, {}, made->frame_services);
    ASSERT_TRUE(made->netplay->play.crosshair.has_value());
    EXPECT_EQ(made->netplay->play.crosshair->weapon, c.weapon);
  }
}

// The control channel's crosshair flags come from the shown player: the predicted one carries the kind of
// the target the HUD judged last, whatever the server sent in those bits; a followed one shows the server's.
TEST(NetplayFrame, TheShownPlayerCarriesTheLastCrosshairTargetKind) {
  struct Case {
    const char* name;
    bool follow;
    std::uint32_t sent_flags;
    std::uint32_t kind;
    std::uint32_t shown_flags;
  };
  const Case cases[] = {
      {"enemy under the crosshair", false, 0x80, kEnemyTarget, 0x80 | kEnemyTarget},
      {"teammate under the crosshair", false, 0x2, kFriendlyTarget, 0x2 | kFriendlyTarget},
      {"no target clears the sent bits", false, 0x80 | 0x18, 0, 0x80},
      {"a followed player keeps the server's bits", true, 0x8, kEnemyTarget, 0x8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    net::SnapshotFrame snapshot;
    if (c.follow) {
      snapshot.follow.emplace();
      snapshot.follow->spectatorclient = 3;
    }
    snapshot.player_state.weapon_flags = c.sent_flags;
    snapshot.player_state.command_time = 1 << 30;
    testing::add_snapshot(*made->netplay, snapshot, 5000);
    made->netplay->play.crosshair_target_kind = c.kind;
    NetplayView view;
    frame(view, *made->netplay, 0.016f, {}, made->frame_services);
    ASSERT_TRUE(made->netplay->play.shown_player.has_value());
    EXPECT_EQ(made->netplay->play.shown_player->weapon_flags, c.shown_flags);
  }
}

// A player whose sights are fully up sees no crosshair, whatever its opacity settings.
TEST(NetplayFrame, ANewGameHidesTheCrosshairBehindFullyRaisedSights) {
  for (const float ads : {0.5f, 1.0f}) {
    SCOPED_TRACE(ads);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    FrameState& play = made->netplay->play;
    play.settings.crosshair_alpha_min = 0.75f;
    net::SnapshotFrame snapshot;
    snapshot.player_state.ads_fraction = ads;
    snapshot.player_state.command_time = 1 << 30;
    testing::add_snapshot(*made->netplay, snapshot, 5000);
    NetplayView view;
    frame(view, *made->netplay, 0.016f, {}, made->frame_services);
    EXPECT_EQ(play.crosshair.has_value(), ads < 1.0f);
  }
}

// Pending answers that nothing takes stay bounded over a long game; the newest are the ones kept, in order.
TEST(NetplayFrame, PendingMenuAnswersKeepTheNewestUpToTheLimit) {
  FrameState play;
  std::vector<net::ui::UiEvent> events;
  for (std::size_t n = 0; n < net::ui::kEventLimit + 5; ++n) {
    events.emplace_back(net::ui::event::Print{.text = std::to_string(n)});
  }
  queue_pending_menu_events(play, events);
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(play.menu_pending.size(), net::ui::kEventLimit);
  EXPECT_EQ(std::get<net::ui::event::Print>(play.menu_pending.front()).text, "5");
  events.emplace_back(net::ui::event::Print{.text = "last"});
  queue_pending_menu_events(play, events);
  ASSERT_EQ(play.menu_pending.size(), net::ui::kEventLimit);
  EXPECT_EQ(std::get<net::ui::event::Print>(play.menu_pending.front()).text, "6");
  EXPECT_EQ(std::get<net::ui::event::Print>(play.menu_pending.back()).text, "last");
}

// The team menu the server opens is answered in the auto-join mode and kept from the menus; otherwise it
// reaches them, for the player to answer.
TEST(NetplayFrame, OnlyTheAutoJoinModeAnswersTheTeamMenu) {
  for (const bool auto_join : {true, false}) {
    SCOPED_TRACE(auto_join);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    made->netplay->auto_join = auto_join;
    net::ClientSession& session = testing::connect(*made->netplay);
    session.game_state.ready = true;
    net::ui::apply_server_command(session.game_state, net::ui::command::OpenMenu{.name = "team_marinesopfor"});
    NetplayView view;
    frame(view, *made->netplay, 0.016f, {}, made->frame_services);
    const auto& pending = made->netplay->play.menu_pending;
    const bool shown = std::ranges::any_of(pending, [](const net::ui::UiEvent& e) {
      const auto* open = std::get_if<net::ui::event::OpenMenu>(&e);
      return open != nullptr && open->name == "team_marinesopfor";
    });
    EXPECT_EQ(shown, !auto_join);
  }
}

// The server's map commands over a connection that loaded mp_a: the join's own game state is no change, any
// later one is (the same map in another case is a restart the frame driver decides on), and so is a first
// one naming another map. Each frame's frames are taken once; the newest of a frame's commands wins.
TEST(NetplayFrame, MapCommandsAfterTheJoinAreLevelChanges) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> frames;  // the map commands arriving before each frame
    std::vector<std::optional<std::string>> taken;  // what the frame driver takes after each frame
  };
  const Case cases[] = {
      {"join, restart, next map", {{"mp_a"}, {}, {"MP_A"}, {"mp_b"}}, {std::nullopt, std::nullopt, "MP_A", "mp_b"}},
      {"the server moved on before the join", {{"mp_c"}}, {"mp_c"}},
      {"two in one frame", {{"mp_a", "mp_b", "mp_c"}}, {"mp_c"}},
      {"the loaded map again after a change", {{"mp_b"}, {"mp_a"}}, {"mp_b", "mp_a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = make_netplay();
    ASSERT_TRUE(made->netplay);
    made->netplay->content_registry.map_name = "mp_a";
    net::ClientSession& session = testing::connect(*made->netplay);
    NetplayView view;
    for (std::size_t n = 0; n < c.frames.size(); ++n) {
      SCOPED_TRACE(n);
      for (const std::string& map : c.frames[n]) net::ui::apply_server_command(session.game_state, net::ui::command::Map{map});
      session.game_state.ready = true;
      frame(view, *made->netplay, 0.016f, {}, made->frame_services);
      EXPECT_EQ(take_level_change(*made->netplay), c.taken[n]);
      EXPECT_EQ(take_level_change(*made->netplay), std::nullopt) << "taken twice";
    }
  }
}

// A restart's map command comes with the first snapshot of the restarted level, whose clock starts near 0:
// the command of that frame, before the frame driver reloads the level, follows the new clock already.
TEST(NetplayFrame, TheFrameThatSeesARestartStampsItsCommandOnTheNewLevelsClock) {
  auto made = make_netplay();
  ASSERT_TRUE(made->netplay);
  Netplay& netplay = *made->netplay;
  netplay.content_registry.map_name = "mp_a";
  net::ClientSession& session = testing::connect(netplay);
  NetplayView view;
  const auto snapshot_at = [&](std::int32_t server_time) {
    net::SnapshotFrame snapshot;
    snapshot.server_time = server_time;
    net::view::push_frame(netplay.connection.view, net::client::now_ms(netplay.connection), std::move(snapshot));
  };
  net::ui::apply_server_command(session.game_state, net::ui::command::Map{"mp_a"});
  session.game_state.ready = true;
  for (std::int32_t t = 60'000; t <= 61'000; t += 50) {
    made->clock.advance(50ms);
    snapshot_at(t);
    frame(view, netplay, 0.016f, {}, made->frame_services);
  }
  ASSERT_GE(netplay.play.last_command_time, 60'000);

  made->clock.advance(50ms);
  net::ui::apply_server_command(session.game_state, net::ui::command::Map{"mp_a"});
  net::view::clear_frames(netplay.connection.view);
  snapshot_at(300);
  frame(view, netplay, 0.016f, {}, made->frame_services);
  EXPECT_EQ(take_level_change(netplay), "mp_a");
  EXPECT_LT(netplay.play.last_command_time, 1'000) << "stamped on the old level's clock";
  EXPECT_GE(netplay.play.last_command_time, 200);
}

}  // namespace
}  // namespace netplay
