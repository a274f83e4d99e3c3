// The movement harness: a player run through a sequence of UserCmds on one of the builder scenes, as the
// server's client think would run them, with every command's origin, velocity, flags and raised events
// recorded. The determinism check runs the same sequence again, and once more from a copy of the state
// taken halfway, and wants the same bits each time: movement must keep nothing outside the player state.
//
//   testkit::MoveHarness harness(testkit::stairs_room());
//   const auto cmds = testkit::hold(1000, 3000, 50, testkit::move_cmd(0, 127, 0));
//   const testkit::MoveRun run = harness.run(harness.player_at({-64, 0, 0}), cmds);
//   testkit::expect_deterministic(harness, harness.player_at({-64, 0, 0}), cmds);
//
// Beside it: the weapon-step driver (weapon_driver.h) and a weapon whose view keeps moving (view_weapon.h).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "sim/pm/move.h"
#include "sim/pm/params.h"
#include "sim/state/player_state.h"
#include "sim/state/user_cmd.h"
#include "sim/world.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace testkit {

using sim::state::PlayerState;
using sim::state::UserCmd;

// Degrees to the command's 16-bit angle units.
std::uint32_t angle_code(float degrees);
UserCmd move_cmd(std::int32_t time, std::int8_t forward, std::int8_t right, std::uint32_t buttons = 0, float yaw = 0,
                 float pitch = 0);
// The same input every `step` ms after `from` up to and including `to`.
std::vector<UserCmd> hold(std::int32_t from, std::int32_t to, std::int32_t step, UserCmd input);
// Appends b to a.
void then(std::vector<UserCmd>& a, const std::vector<UserCmd>& b);

// Movement tunables with mantle paths, which a climb needs: every path rises 50 and moves 20 forward over
// three points; climb-up paths take `up_ms`, climb-over paths `over_ms`.
sim::pm::MoveParams mantle_params(std::int32_t up_ms = 600, std::int32_t over_ms = 400);

struct MoveSample {
  std::int32_t command_time = 0;
  Vec3 origin{};
  Vec3 velocity{};
  std::uint32_t move_flags = 0;
  std::uint16_t ground_entity = 0;
  std::int32_t view_height_target = 0;  // the stance's target
  float view_height = 0;
};

struct MoveEventRecord {
  std::int32_t command_time = 0;  // of the command that raised it
  std::uint8_t code = 0;
  std::uint8_t parm = 0;
  bool operator==(const MoveEventRecord&) const = default;
};

struct MoveRun {
  std::vector<MoveSample> samples;  // one per command, after it ran
  std::vector<MoveEventRecord> events;
  std::size_t lost_events = 0;  // more than four in one command: the oldest are gone
  std::vector<std::uint16_t> touched;  // every command's touch list, in turn
  PlayerState final_state;
};

class MoveHarness {
 public:
  explicit MoveHarness(const ClipMapBuilder& scene, const sim::pm::MoveParams& params = {});

  // A standing player at rest on the floor at that point, looking along the yaw, at command time `time`.
  PlayerState player_at(const Vec3& origin, float yaw = 0, std::int32_t time = 1000) const;
  // Each command's previous one is the command before it as the client sent it; the first one's is
  // `previous`, or an empty command at the start's time.
  MoveRun run(const PlayerState& start, std::span<const UserCmd> cmds, const UserCmd* previous = nullptr) const;
  MoveRun run(const PlayerState& start, std::initializer_list<UserCmd> cmds) const {
    return run(start, std::span(cmds.begin(), cmds.size()));
  }

  sim::world::World world;
  std::shared_ptr<const sim::pm::MoveParams> params;
};

// Bit for bit: every sample and event, and the movement members of the final state.
bool same_bits(const MoveRun& a, const MoveRun& b);
bool same_bits(const PlayerState& a, const PlayerState& b);
// The same commands twice, and continued from a copy of the state taken halfway, give the same bits.
void expect_deterministic(const MoveHarness& harness, const PlayerState& start, std::span<const UserCmd> cmds);

}  // namespace testkit
