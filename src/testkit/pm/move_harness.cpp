/*
 * Feeds commands one at a time through sim::pm::move_player and records what each did. Only the
 * player state and the previous command pass from one command to the next; the world and the
 * parameters belong to the harness and stay fixed during a run. The comparison helpers sort
 * members by type, floats by bits and the rest by ==, and expect_deterministic uses them to
 * compare whole runs. Its findings are reported as test failures, not returned.
 */
#include "testkit/pm/move_harness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace testkit {
namespace {

// Floats compare by their bits, so that 0 and −0 and any NaN count as different.
bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
// Takes the members that are not floats. A float argument prefers the plain overload above, so it
// is not compared with ==.
template <class T>
bool same(const T& a, const T& b) {
  return a == b;
}
// Without this overload two arrays would reach == as pointers and compare by address. Each element
// goes through same() again, so float arrays are compared by bits too.
template <class T, std::size_t N>
bool same(const T (&a)[N], const T (&b)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}
bool same(const Vec3& a, const Vec3& b) { return same(a[0], b[0]) && same(a[1], b[1]) && same(a[2], b[2]); }

bool same(const MoveSample& a, const MoveSample& b) {
  return a.command_time == b.command_time && same(a.origin, b.origin) && same(a.velocity, b.velocity) &&
         a.move_flags == b.move_flags && a.ground_entity == b.ground_entity &&
         a.view_height_target == b.view_height_target && same(a.view_height, b.view_height);
}

}  // namespace

std::uint32_t angle_code(float degrees) {
  const double turns = static_cast<double>(degrees) / 360.0;
  // Subtracting the floor brings negative angles into one turn: -90 is -0.25 turns, becomes 0.75
  // and gives 49152. The mask is needed because rounding can reach a full turn: 359.999 rounds to
  // 65536, which has to become 0.
  return static_cast<std::uint32_t>(std::lround((turns - std::floor(turns)) * 65536.0)) & 0xFFFF;
}

sim::pm::MoveParams mantle_params(std::int32_t up_ms, std::int32_t over_ms) {
  sim::pm::MoveParams params;
  std::array<sim::pm::MantlePath, sim::pm::kMantlePathCount> paths;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    paths[i].points = {{0, 0, 0}, {10, 0, 30}, {20, 0, 50}};
    // The first eight paths get the climb-up time and those from index 8 on the climb-over time,
    // so by default 600 and 400 ms.
    paths[i].duration = i >= 8 ? over_ms : up_ms;
  }
  params.mantle_paths = paths;
  return params;
}

UserCmd move_cmd(std::int32_t time, std::int8_t forward, std::int8_t right, std::uint32_t buttons, float yaw,
                 float pitch) {
  UserCmd cmd;
  cmd.time = time;
  cmd.forward_move = forward;
  cmd.right_move = right;
  cmd.buttons = buttons;
  // Pitch comes first in the angles although yaw comes first in the parameters; the third angle
  // keeps its default.
  cmd.angles[0] = angle_code(pitch);
  cmd.angles[1] = angle_code(yaw);
  return cmd;
}

std::vector<UserCmd> hold(std::int32_t from, std::int32_t to, std::int32_t step, UserCmd input) {
  std::vector<UserCmd> cmds;
  // Starting one step after `from` lets holds be chained without a repeated time: 1000 to 3000 by
  // 50 gives 1050 up to 3000, and a hold from 3000 goes on at 3050. An end that is off the step is
  // not reached: 0 to 100 by 30 stops at 90. The step must be above zero for the loop to end.
  for (std::int32_t t = from + step; t <= to; t += step) {
    input.time = t;
    cmds.push_back(input);
  }
  return cmds;
}

// b must be another vector than a, as insert does not accept a range from its own container.
void then(std::vector<UserCmd>& a, const std::vector<UserCmd>& b) { a.insert(a.end(), b.begin(), b.end()); }

MoveHarness::MoveHarness(const ClipMapBuilder& scene, const sim::pm::MoveParams& move_params)
    : params(std::make_shared<const sim::pm::MoveParams>(move_params)) {
  auto built = sim::world::new_world(scene.shared());
  // A scene that does not build fails the test but still leaves a harness, with its world as
  // default-constructed.
  EXPECT_TRUE(built.has_value()) << (built ? std::string() : built.error().text());
  if (built) world = std::move(*built);
}

// The point is taken as given and not traced against the world, so the caller has to choose one
// that lies on a floor. Commands should start after `time`, as hold(1000, ...) does for the
// default.
PlayerState MoveHarness::player_at(const Vec3& origin, float yaw, std::int32_t time) const {
  PlayerState ps;
  ps.command_time = time;
  ps.origin[0] = origin[0];
  ps.origin[1] = origin[1];
  ps.origin[2] = origin[2];
  ps.view_angles[1] = yaw;
  ps.ground_entity = sim::cm::kWorldEntity;
  return ps;
}

MoveRun MoveHarness::run(const PlayerState& start, std::span<const UserCmd> cmds, const UserCmd* first_previous) const {
  MoveRun out;
  PlayerState state = start;
  UserCmd previous;
  previous.time = start.command_time;
  // Replaces the whole command, not just its time, so that a run continued from the middle sees
  // the same old_cmd as an uninterrupted one.
  if (first_previous != nullptr) previous = *first_previous;
  for (const UserCmd& cmd : cmds) {
    // A fresh context for every command: whatever the last move left in its context outside
    // player_state is dropped here.
    sim::pm::MoveContext move = sim::pm::new_move(state, params);
    move.cmd = cmd;
    move.old_cmd = previous;
    sim::pm::move_player(move, world);
    const std::uint8_t raised = static_cast<std::uint8_t>(move.player_state.event_sequence - state.event_sequence);
    // The state holds its events in a ring of four. If one command raises six, four are kept and
    // lost_events grows by 2.
    const std::uint8_t kept = raised < 4 ? raised : 4;
    out.lost_events += raised - kept;
    for (std::uint8_t i = 0; i < kept; ++i) {
      // Walks from the oldest kept event to the newest: with the sequence at 10 and four kept, the
      // slots are 2, 3, 0 and 1.
      const std::size_t slot = (move.player_state.event_sequence - kept + i) % 4;
      out.events.push_back({cmd.time, move.player_state.events[slot], move.player_state.event_parms[slot]});
    }
    for (std::uint16_t entity : sim::pm::touch_list(move)) out.touched.push_back(entity);
    // Comes after the event loop, which counts against the sequence number from before the move.
    state = move.player_state;
    previous = cmd;
    out.samples.push_back({state.command_time, sim::to_vec3(state.origin), sim::to_vec3(state.velocity),
                           state.move_flags, state.ground_entity, state.view_height_target, state.view_height});
  }
  // With no commands this is the start state, and the samples are empty.
  out.final_state = state;
  return out;
}

// Compares member by member instead of with memcmp, so padding bytes do not count. A member added
// to PlayerState goes unnoticed by the determinism check until it is listed here.
bool same_bits(const PlayerState& a, const PlayerState& b) {
  return a.command_time == b.command_time && a.move_type == b.move_type && a.bob_cycle == b.bob_cycle &&
         a.move_flags == b.move_flags && a.move_time == b.move_time && same(a.origin, b.origin) &&
         same(a.velocity, b.velocity) && same(a.smoothed_velocity, b.smoothed_velocity) && a.gravity == b.gravity &&
         same(a.lean, b.lean) && a.speed == b.speed && same(a.delta_angles, b.delta_angles) &&
         a.ground_entity == b.ground_entity && same(a.ladder_normal, b.ladder_normal) && a.jump_time == b.jump_time &&
         same(a.jump_origin_z, b.jump_origin_z) && a.damage_timer == b.damage_timer && a.move_dir == b.move_dir &&
         a.player_flags == b.player_flags && a.event_sequence == b.event_sequence && same(a.events, b.events) &&
         same(a.event_parms, b.event_parms) && a.weapon == b.weapon && a.weapon_state == b.weapon_state &&
         a.weapon_flags == b.weapon_flags && same(a.ads_fraction, b.ads_fraction) &&
         same(a.view_angles, b.view_angles) && a.view_height_target == b.view_height_target &&
         same(a.view_height, b.view_height) &&
         a.view_height_lerp_time == b.view_height_lerp_time && a.view_height_lerp_to == b.view_height_lerp_to &&
         a.view_height_lerp_down == b.view_height_lerp_down && same(a.prone_yaw, b.prone_yaw) &&
         same(a.prone_ground_pitch, b.prone_ground_pitch) && same(a.prone_pitch_limit, b.prone_pitch_limit) &&
         a.sprint_held == b.sprint_held && same(a.move_speed_scale, b.move_speed_scale) &&
         a.mantle_flags == b.mantle_flags && same(a.lunge_yaw, b.lunge_yaw) && a.lunge_distance == b.lunge_distance &&
         a.lunge_time == b.lunge_time && same(a.aim_spread, b.aim_spread);
}

bool same_bits(const MoveRun& a, const MoveRun& b) {
  // The sizes are compared first, which keeps the loop below within both vectors.
  if (a.samples.size() != b.samples.size() || a.events != b.events || a.lost_events != b.lost_events ||
      a.touched != b.touched) {
    return false;
  }
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    if (!same(a.samples[i], b.samples[i])) return false;
  }
  return same_bits(a.final_state, b.final_state);
}

void expect_deterministic(const MoveHarness& harness, const PlayerState& start, std::span<const UserCmd> cmds) {
  const MoveRun first = harness.run(start, cmds);
  const MoveRun again = harness.run(start, cmds);
  EXPECT_TRUE(same_bits(first, again)) << "the same commands moved the player differently";

  // Continue from a byte copy of the state halfway: nothing may live outside it.
  const std::size_t half = cmds.size() / 2;
  // With five commands the head runs 0 and 1 and the tail 2 to 4, so tail sample 0 is held against
  // first sample 2. With a single command the head is empty and the tail is the whole run.
  const MoveRun head = harness.run(start, cmds.first(half));
  PlayerState copy;
  // Copying the bytes is valid only while PlayerState stays trivially copyable.
  std::memcpy(static_cast<void*>(&copy), &head.final_state, sizeof copy);
  // The tail's previous command is the last one of the head; an empty one would differ from what
  // the full run saw there.
  MoveRun tail = harness.run(copy, cmds.subspan(half), half > 0 ? &cmds[half - 1] : nullptr);
  EXPECT_TRUE(same_bits(tail.final_state, first.final_state)) << "a copied state moved on differently";
  // The tail's samples are compared, but its event and touch lists are not.
  for (std::size_t i = 0; i < tail.samples.size(); ++i) {
    EXPECT_TRUE(same(tail.samples[i], first.samples[half + i])) << "command " << half + i;
  }
}

}  // namespace testkit
