/*
 * Checks the server's pacing loop and its single frame against a fixture whose clock, game and
 * network the test controls. The RunLoop tests go through run_for or run_until and read when
 * frames came, either from a FrameLog or from the waits the network recorded. The ServerFrame
 * tests call server_frame directly, so where level time matters they set it themselves: the loop
 * advances it, the frame does not. The game and network record their calls as text in one list
 * each, so an expected list fixes the order of steps as well as their presence. Set-up leaves
 * calls in those lists too, which is why some tests clear them first.
 */
#include <algorithm>
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ServerFixture;

// Each frame as (milliseconds since the fixture's start, level time).
struct FrameLog {
  std::vector<std::pair<std::int64_t, std::int32_t>> frames;

  // The observer keeps this and a reference to the fixture, so the log must stay where it is and
  // outlive the frames that are run. Times count from the attach, not from the fixture's creation.
  void attach(ServerFixture& f) {
    const nanoseconds start = f.clock.now();
    f.server->frame_observer = [this, &f, start](const FrameTiming&) {
      frames.emplace_back(std::chrono::duration_cast<milliseconds>(f.clock.now() - start).count(), f.server->level_time);
    };
  }
};

// The rate goes in as a startup command because a map start is what turns sv_fps into the frame
// length: 20 gives 50 ms, 30 gives 33 ms.
ServerFixture fixture_at(std::string_view fps) {
  return ServerFixture({.startup_commands = {fmt::format("set sv_fps {}", fps)}});
}

TEST(RunLoop, FramesFollowTheGrid) {
  ServerFixture f = fixture_at("20");
  f.start_map();
  FrameLog log;
  log.attach(f);
  run_for(*f.server, 200ms);
  using P = std::pair<std::int64_t, std::int32_t>;
  // The end of the run is exclusive: a frame would be due at 200, but the run stops there. The
  // logged level time already includes the frame's own step, hence 50 at time 0.
  EXPECT_THAT(log.frames, ElementsAre(P{0, 50}, P{50, 100}, P{100, 150}, P{150, 200}));
  EXPECT_EQ(f.server->frames_run, 4u);
  EXPECT_EQ(f.game->loop_allowance_clears, 4);

  // A second call continues on the same grid.
  f.clock.advance(20ms);
  run_for(*f.server, 60ms);
  // The frame due at 200 runs late, at 220, and the next still comes at 250 rather than 270,
  // because due times count from the grid and not from the last frame. The run ends at 280, before
  // the frame at 300.
  EXPECT_THAT(log.frames, ElementsAre(P{0, 50}, P{50, 100}, P{100, 150}, P{150, 200}, P{220, 250}, P{250, 300}));
}

// A limited catch-up: after a long stall the loop makes up a few frames and gives up the rest, so
// level time falls behind the clock for good.
TEST(RunLoop, AStallRunsFiveFramesAndMovesTheGrid) {
  ServerFixture f = fixture_at("20");
  f.start_map();
  FrameLog log;
  run_for(*f.server, 100ms);  // frames at 0 and 50; the next is due at 100
  // Attached at clock time 100, so the frames after the stall are logged at 500. The sixth entry
  // at 500 is the first frame of the restarted grid, due at once; the next follows at 550, inside
  // the run's end at 560.
  log.attach(f);
  f.clock.advance(500ms);     // ten steps late
  run_for(*f.server, 60ms);
  using P = std::pair<std::int64_t, std::int32_t>;
  // Five frames at once, then the grid starts again from now: the level gains five frames, not ten.
  EXPECT_THAT(log.frames, ElementsAre(P{500, 150}, P{500, 200}, P{500, 250}, P{500, 300}, P{500, 350}, P{500, 400},
                                      P{550, 450}));
}

TEST(RunLoop, AMapStartInsideTheLoopTakesTheNewFrameLength) {
  ServerFixture f = fixture_at("30");
  f.start_map();
  FrameLog log;
  log.attach(f);
  bool switched = false;
  f.network->during_pass = [&] {
    // The flag is needed because level time restarts with the new map and passes 99 again at its
    // second frame (50, 100), which would queue the map command once more.
    if (!switched && f.server->level_time >= 99) {
      switched = true;
      queue_commands(*f.server, "set sv_fps 20; map mp_docks");
    }
  };
  run_for(*f.server, 400ms);
  ASSERT_TRUE(switched);
  EXPECT_EQ(f.server->frame_length, 50);
  EXPECT_EQ(*f.server->map_name, "mp_docks");
  // The frames of the new map: level time restarts, and they come 50 ms apart.
  std::vector<std::int64_t> new_map;
  for (const auto& [at, level_time] : log.frames) {
    // Selected by clock time, since level times of the two maps overlap. The old map's frames come
    // at 0, 33 and 66.
    if (at >= 99) new_map.push_back(at);
  }
  // Without this the loop below would pass on an empty or one-element list.
  ASSERT_GE(new_map.size(), 4u);
  for (std::size_t i = 1; i < new_map.size(); ++i) EXPECT_EQ(new_map[i] - new_map[i - 1], 50) << i;
}

TEST(RunLoop, WithoutAMapPassesComeEvery50Ms) {
  ServerFixture f;
  run_for(*f.server, 120ms);
  // The idle wait is cut to what is left of the run: 50 + 50 + 20 = 120.
  EXPECT_THAT(f.network->waits, ElementsAre(50ms, 50ms, 20ms));
  EXPECT_EQ(f.server->frames_run, 0u);

  // A map started after a long idle time runs on a fresh grid instead of making up the idle time.
  f.clock.advance(10s);
  FrameLog log;
  log.attach(f);
  queue_commands(*f.server, "map mp_ruins");
  run_for(*f.server, 100ms);
  using P = std::pair<std::int64_t, std::int32_t>;
  // Ten idle seconds would be about 300 frames of 33 ms; instead the first frame comes at once and
  // the others at their normal distance.
  EXPECT_THAT(log.frames, ElementsAre(P{0, 33}, P{33, 66}, P{66, 99}, P{99, 132}));
}

TEST(RunLoop, ZeroFrameLengthStepsOneMillisecond) {
  ServerFixture f;
  f.start_map();
  // Set after start_map, because the map start writes frame_length itself. A step of zero would
  // never move the due time forward, so the loop counts it as 1 ms: five frames in 5 ms.
  f.server->frame_length = 0;
  run_for(*f.server, 5ms);
  EXPECT_EQ(f.server->frames_run, 5u);
}

TEST(RunLoop, PastDeadlineRunsNothingButFlushes) {
  ServerFixture f;
  f.start_map();
  print(*f.server, "hello\n");
  // Even when the deadline has already passed, pending console output is moved to the history,
  // where the line is kept without its newline.
  run_until(*f.server, f.clock.now() - 1ms);
  EXPECT_EQ(f.server->frames_run, 0u);
  EXPECT_TRUE(f.server->console_output.empty());
  EXPECT_THAT(f.server->console_history, ElementsAre("hello"));
}

TEST(RunLoop, WaitHoldsTheRestUntilTheNextPass) {
  ServerFixture f;
  queue_commands(*f.server, "echo a; wait; echo b");
  // With no map the passes are 50 ms apart, so a 10 ms run holds a single pass. That makes the
  // second run_for exactly the next pass, the one that releases the text after the wait.
  run_for(*f.server, 10ms);
  EXPECT_THAT(f.vocabulary->commands, ElementsAre("echo a"));
  run_for(*f.server, 10ms);
  EXPECT_THAT(f.vocabulary->commands, ElementsAre("echo a", "echo b"));
}

TEST(RunLoop, QuitStopsTheLoopAndLeavesLinesUnrun) {
  ServerFixture f;
  auto lines = std::make_shared<util::Channel<std::string>>(8);
  f.server->console_lines = lines;
  lines->try_send("echo one; quit; echo two");
  lines->close();  // a closed channel reads as empty afterwards
  run_for(*f.server, 1s);
  EXPECT_TRUE(f.server->quit);
  EXPECT_THAT(f.vocabulary->commands, ElementsAre("echo one"));
  // The text behind the quit stays in the buffer as it was typed, leading space included.
  EXPECT_THAT(f.server->commands.commands, ElementsAre(" echo two"));
  // No wait was recorded, so the loop left in the same pass instead of sleeping towards the
  // one-second deadline.
  EXPECT_TRUE(f.network->waits.empty());
}

TEST(ServerFrame, StepsRunInOrder) {
  ServerFixture f;
  f.start_map();
  f.client_in_game(0);
  f.bot_in_game(1);
  // Grown so that number 75 exists; it lies among the spawned numbers, which begin at 72.
  f.server->level.entities.resize(80);
  f.server->level.entities[75] = game::new_entity(EntityKind::General, "script_model");
  f.server->level.entities[75].has_anim_tree = true;
  // The event lies 0.01 s into a frame of 0.033 s. The advance stops there, the notify and its
  // script threads run, and a second advance covers the remaining 0.023 s.
  f.game->anim_events[75].push_back({"footstep", "left", 0.01});
  f.game->touch_rounds = 1;
  f.network->network = true;
  f.network->queue_usercmds(0, 1, 40);
  f.game->calls.clear();
  // Stands in for the loop's step. The bot's command then carries t=33, while the human's keeps
  // its own time of 40.
  f.server->level_time += f.server->frame_length;
  server_frame(*f.server);
  EXPECT_THAT(f.game->calls,
              ElementsAre("publish_info_cvars false", "age_debug_draw", "check_votes", "client_think 0 t=40 b=0",
                          "run_pending_calls", "bot_think 1", "client_think 1 t=33 b=1", "run_pending_calls",
                          "run_touch_triggers 0", "run_touch_triggers 1", "run_pending_calls", "run_queued_touches 0",
                          "run_current_threads", "run_queued_touches 0", "run_current_threads",
                          "advance_anim_tree 75 0.033", "notify_entity 75 footstep left", "run_current_threads",
                          "advance_anim_tree 75 0.023", "run_vm_frame", "run_pending_calls",
                          "record_lag_compensation", "finish_disconnects", "publish_debug_draw"));
  EXPECT_THAT(f.network->calls, ElementsAre("flush_commands", "send_snapshots 33", "deliver_game_messages"));
  // The game's LevelState has its own frame number, time and duration, which the frame fills from
  // the server's values.
  EXPECT_EQ(f.server->level.frame_number, 1u);
  EXPECT_EQ(f.server->level.level_time, 33);
  EXPECT_EQ(f.server->level.frame_duration, 33);
}

TEST(ServerFrame, TimingSplitsTheFrameByPhase) {
  ServerFixture f;
  f.start_map();
  f.client_in_game(0);
  f.bot_in_game(1);
  f.network->network = true;
  f.network->queue_usercmds(0, 2);
  // Each cost is charged to the clock per call, and the four differ, so time booked under the
  // wrong phase would show. The sum is 1 + 3 * 2 + 4 + 8 = 19, which leaves nothing for rest_ms.
  f.game->bot_cost = 1ms;
  f.game->think_cost = 2ms;
  f.game->vm_frame_cost = 4ms;
  f.network->snapshot_cost = 8ms;
  const FrameTiming timing = server_frame(*f.server);
  EXPECT_DOUBLE_EQ(timing.bot_ms, 1.0);
  EXPECT_DOUBLE_EQ(timing.think_ms, 6.0);  // two human commands and the bot's one
  EXPECT_DOUBLE_EQ(timing.world_ms, 4.0);
  EXPECT_DOUBLE_EQ(timing.net_ms, 8.0);
  EXPECT_DOUBLE_EQ(timing.total_ms, 19.0);
  EXPECT_DOUBLE_EQ(timing.rest_ms, 0.0);
}

TEST(ServerFrame, HumansRunAtMost24CommandsAFrame) {
  ServerFixture f;
  f.start_map();
  f.client_in_game(0);
  f.network->network = true;
  // Thirty commands with times 1 to 30. The first frame runs 1 to 24 and the rest stay queued, so
  // the second frame runs 25 to 30.
  f.network->queue_usercmds(0, 30, 1);
  f.game->record = true;
  f.server->level_time = 100;
  server_frame(*f.server);
  EXPECT_EQ(f.game->thought.size(), 24u);
  EXPECT_EQ(f.server->level.clients[0].frame_record.received, 24u);
  EXPECT_EQ(f.server->level.clients[0].last_command_arrival, 100);
  f.server->level_time = 133;
  server_frame(*f.server);
  EXPECT_EQ(f.game->thought.size(), 30u);
  EXPECT_EQ(f.game->thought.back().time, 30);
  // A reference to the live record, which the next server_frame overwrites; these checks have to
  // come before it.
  const FrameCommandRecord& record = f.server->level.clients[0].frame_record;
  EXPECT_EQ(record.received, 6u);
  EXPECT_TRUE(record.has_run);
  EXPECT_EQ(record.last_run.time, 30);
  EXPECT_EQ(record.base.time, 24);  // the command held from the frame before
  // Nothing queued: nothing runs.
  server_frame(*f.server);
  EXPECT_EQ(f.game->thought.size(), 30u);
  EXPECT_FALSE(f.server->level.clients[0].frame_record.has_run);
}

TEST(ServerFrame, SynchronousClientsRunOneCommandEveryFrame) {
  ServerFixture f({.startup_commands = {"set g_synchronousClients 1"}});
  f.start_map();
  GameClient& client = f.client_in_game(0);
  // Nothing has been received yet, so the first frame repeats this held command, stamped with the
  // level time.
  client.command.buttons = 4;
  f.network->network = true;
  f.server->level_time = 500;
  server_frame(*f.server);
  ASSERT_EQ(f.game->thought.size(), 1u);
  EXPECT_EQ(f.game->thought[0].time, 500);
  EXPECT_EQ(f.game->thought[0].buttons, 4u);
  // The last received command wins, with the level time.
  UserCmd received;
  received.time = 7;
  received.buttons = 9;
  // Two commands wait, yet one runs: the earlier is skipped, and the later has its time of 7
  // replaced by 533.
  f.network->usercmds[0] = {UserCmd{}, received};
  f.server->level_time = 533;
  server_frame(*f.server);
  ASSERT_EQ(f.game->thought.size(), 2u);
  EXPECT_EQ(f.game->thought[1].time, 533);
  EXPECT_EQ(f.game->thought[1].buttons, 9u);
  EXPECT_TRUE(f.server->level.clients[0].frame_record.synchronous);
}

TEST(ServerFrame, CommandTimesAreClampedToASecondBehind) {
  ServerFixture f;
  f.start_map();
  f.client_in_game(0);
  f.network->network = true;
  f.server->level_time = 10000;
  // 2000 lies more than 1000 ms behind the level time of 10000, so the stored time is raised to
  // 10000 - 1000 = 9000.
  f.network->queue_usercmds(0, 1, 2000);
  server_frame(*f.server);
  EXPECT_EQ(f.server->level.clients[0].last_command_time, 9000);
  EXPECT_EQ(f.game->thought[0].time, 2000);  // the command itself runs as it came
  // A time behind the last one and the level is not stored.
  f.network->queue_usercmds(0, 1, 9500);
  f.network->queue_usercmds(0, 1, 9400);
  server_frame(*f.server);
  // 9500 is within the last second and is stored as it is; 9400 arrives after it and does not pull
  // the stored time back.
  EXPECT_EQ(f.server->level.clients[0].last_command_time, 9500);
}

TEST(ServerFrame, BotsFireOnlyWhenAllowed) {
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    // The setting is a startup command, so each case needs a fresh fixture.
    ServerFixture f({.startup_commands = {fmt::format("set sv_botsPressAttackBtn {}", allowed ? 1 : 0)}});
    f.start_map();
    f.bot_in_game(2);
    f.server->level_time = 33;
    server_frame(*f.server);
    ASSERT_EQ(f.game->thought.size(), 1u);
    // Compares the lowest button bit alone; whatever else the bot presses does not matter here.
    EXPECT_EQ(f.game->thought[0].buttons & 1u, allowed ? 1u : 0u);
    EXPECT_NE(f.server->level.clients[2].bot, nullptr);
  }
}

TEST(ServerFrame, ClientsRemovedByTheGameAreDropped) {
  ServerFixture f;
  f.start_map();
  f.client_in_game(0);
  f.network->network = true;
  // The network holds three slots while the game has a client in slot 0 alone. That mismatch is
  // what marks 3 and 4 for dropping.
  f.network->occupied = {{0, "Ann"}, {3, "^1Bob"}, {4, "Cy"}};
  // Slot 4 is missing from the game just as slot 3 is, so this entry is what changes its reason
  // from a kick to inactivity.
  f.server->level.inactivity_drops = {4};
  const auto events = logging::capture_events([&] { server_frame(*f.server); });
  EXPECT_THAT(f.network->calls,
              ElementsAre("error 3 Player kicked", "empty 3", "print_to_others 3 ^1Bob^7 was kicked",
                          "error 4 You were dropped for inactivity", "empty 4",
                          "print_to_others 4 Cy^7 was dropped for inactivity", "flush_commands", "send_snapshots 0",
                          "deliver_game_messages"));
  // The console line loses the colour codes, whereas the message to the other players keeps them
  // and adds ^7 after the name so that its colour ends there.
  EXPECT_THAT(f.console(), ElementsAre("3:Bob was kicked", "4:Cy was dropped for inactivity"));
  EXPECT_TRUE(f.server->level.inactivity_drops.empty());
  std::vector<std::string> reasons;
  for (const auto& e : events) {
    if (e.message == "client dropped by the game") reasons.emplace_back(*e.field("reason"));
  }
  EXPECT_THAT(reasons, ElementsAre("was kicked", "was dropped for inactivity"));
}

TEST(ServerFrame, AnEntitySendsAtMost64AnimationEventsAFrame) {
  ServerFixture f;
  f.start_map();
  f.server->level.entities.resize(80);
  f.server->level.entities[75] = game::new_entity(EntityKind::General, "script_model");
  f.server->level.entities[75].has_anim_tree = true;
  // At time 0.0 the events use up none of the frame's duration, so the count is the limit that
  // stops them: 64 of 70, leaving 6.
  for (int i = 0; i < 70; ++i) f.game->anim_events[75].push_back({"anim", "note", 0.0});
  f.game->calls.clear();
  const auto events = logging::capture_events([&] { server_frame(*f.server); });
  EXPECT_EQ(std::ranges::count(f.game->calls, std::string("notify_entity 75 anim note")), 64);
  EXPECT_EQ(f.game->anim_events[75].size(), 6u) << "the rest wait for the next frame";
  EXPECT_THAT(events, Contains(::testing::Field(&logging::CapturedEvent::level, logging::Level::Warn)));
  f.game->calls.clear();
  server_frame(*f.server);
  EXPECT_EQ(std::ranges::count(f.game->calls, std::string("notify_entity 75 anim note")), 6);
}

TEST(ServerFrame, LevelFlowIsQueuedInOrder) {
  ServerFixture f;
  f.start_map();
  LevelState& level = f.server->level;
  level.rotate_map = 1;
  level.pending_map_change = "mp_docks";
  level.fast_restart = 1;
  server_frame(*f.server);
  // The changes are queued as command text and not carried out within the frame, so the level
  // stays intact until its frame is done.
  EXPECT_THAT(f.server->commands.commands, ElementsAre("map_rotate", "map mp_docks", "fast_restart"));
  EXPECT_EQ(f.server->map_rotation_counter, 1u);
  // The requests are cleared once queued; otherwise the following frame would queue them again.
  EXPECT_EQ(level.rotate_map, 0);
  EXPECT_EQ(level.fast_restart, 0);
}

TEST(ServerFrame, AMapChangeThatIsNoPlainNameIsDropped) {
  // The name is pasted into a command line after "map ", where a semicolon or a newline would
  // begin a second command and a space a second argument.
  for (const std::string_view name : {"mp_x;quit", "mp x", "", "mp_x\nquit", "../mp"}) {
    SCOPED_TRACE(name);
    ServerFixture f;
    f.start_map();
    f.server->level.pending_map_change = std::string(name);
    const auto events = logging::capture_events([&] { server_frame(*f.server); });
    EXPECT_TRUE(f.server->commands.commands.empty());
    EXPECT_THAT(events, Contains(::testing::Field(&logging::CapturedEvent::level, logging::Level::Warn)));
  }
  ServerFixture f;
  f.start_map();
  // Upper case, a dash, an underscore and a digit are accepted, and the case is passed on
  // unchanged.
  f.server->level.pending_map_change = "MP-Docks_2";
  server_frame(*f.server);
  EXPECT_THAT(f.server->commands.commands, ElementsAre("map MP-Docks_2"));
}

TEST(ServerFrame, VotesAndScriptFaults) {
  ServerFixture f;
  f.start_map();
  f.game->votes_due = {"map mp_docks"};
  // A script error does not abort the frame: the vote's command is still queued, and the error
  // ends up as one report text.
  f.game->vm_frame_errors = {gsc::ScriptError{"boom", {}, false}};
  server_frame(*f.server);
  EXPECT_THAT(f.server->commands.commands, ElementsAre("map mp_docks"));
  ASSERT_EQ(f.server->script_error_texts.size(), 1u);
  EXPECT_EQ(f.server->script_error_texts[0], "******* script runtime error *******\nboom\n");
  f.game->vm_frame_errors.clear();
  server_frame(*f.server);
  EXPECT_EQ(f.server->script_error_texts.size(), 1u);  // a frame without errors reports nothing
}

TEST(ServerFrame, WithoutAMapOnlyTheNetworkPhaseRuns) {
  ServerFixture f;
  f.game->calls.clear();
  server_frame(*f.server);
  EXPECT_THAT(f.game->calls, ElementsAre("publish_info_cvars false", "age_debug_draw", "check_votes", "publish_debug_draw"));
  // With no map there are no snapshots to send; unsent data is discarded instead.
  EXPECT_THAT(f.network->calls, ElementsAre("discard_unsent"));
}

TEST(ServerFrame, ArchiveTimesAreCappedByTheOldestSnapshot) {
  ServerFixture f;
  f.start_map();
  f.network->network = true;
  // The oldest snapshot is 1500 - 1000 = 500 ms old, so no client can look back further than 0.5
  // s. Client 0 is cut from 2.0 to 0.5, and client 1 at 0.25 is already within it.
  f.network->oldest_archive = 1000;
  f.server->level_time = 1500;
  f.server->level.clients[0].archive_time = 2.0f;
  f.server->level.clients[1].archive_time = 0.25f;
  f.server->level.clients[2].archive_time = std::numeric_limits<float>::quiet_NaN();
  f.server->level.clients[0].view_delay = 2.0f;
  server_frame(*f.server);
  EXPECT_FLOAT_EQ(f.server->level.clients[0].archive_time, 0.5f);
  EXPECT_FLOAT_EQ(f.server->level.clients[0].view_delay, 0.5f);
  EXPECT_FLOAT_EQ(f.server->level.clients[1].archive_time, 0.25f);
  // NaN comes through unchanged rather than being replaced by the cap.
  EXPECT_TRUE(std::isnan(f.server->level.clients[2].archive_time));
}

TEST(ServerFrame, PlayerLoopSoundsAreCleared) {
  ServerFixture f;
  f.start_map();
  f.client_in_game(0).number = 0;
  f.server->level.entities[0].loop_sound = 7;
  f.server->level.entities.resize(80);
  f.server->level.entities[75] = game::new_entity(EntityKind::General, "script_model");
  f.server->level.entities[75].loop_sound = 9;
  server_frame(*f.server);
  EXPECT_EQ(f.server->level.entities[0].loop_sound, 0);
  // The script model keeps its sound: the clearing is for players' entities, not for the whole
  // table.
  EXPECT_EQ(f.server->level.entities[75].loop_sound, 9);
}

TEST(Server, DestructionSendsFlatlinesWithANetwork) {
  for (const bool network : {true, false}) {
    SCOPED_TRACE(network);
    // Declared outside the inner block because the callback writes to it while the fixture is
    // being destroyed at that block's end.
    bool sent = false;
    {
      ServerFixture f;
      f.network->network = network;
      f.network->on_flatline = [&] { sent = true; };
    }
    EXPECT_EQ(sent, network);
  }
}

}  // namespace
}  // namespace server
