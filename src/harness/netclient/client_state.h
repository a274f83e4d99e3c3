// What the network stages keep of and compare between test clients: snapshot frames compared field by
// field through the records' own field tables, independent copies of what a client's prediction runs
// against (the weapon table, the movement tunables), the movement type's name for messages, and the probe
// that tells whether a spot makes the player movement start a mantle.
//
//   if (!harness::same_frame(received, harness::net_loopback::expected_frame(t, k))) ++mismatches;
//   auto found = harness::net_mantle::probe_ledge({world, params, 0}, {x, y, z, yaw});
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "net/snapshot.h"
#include "sim/cm/trace_world.h"
#include "sim/cm/vec3.h"
#include "sim/pm/params.h"
#include "sim/weapon/table.h"

namespace harness {

// Every field equal: integers by value, floats by number (a NaN equals nothing, not even itself; 0 equals
// -0), lists of equal length with equal elements, optional values both absent or both equal. The
// sender's entity keys are its own bookkeeping, not part of what a frame says, and are not compared.
bool same_frame(const net::SnapshotFrame& a, const net::SnapshotFrame& b);

// Copies that share nothing with their source: every list and text is copied.
sim::weapon::WeaponTable copy_weapon_table(const sim::weapon::WeaponTable& table);
sim::pm::MoveParams copy_move_params(const sim::pm::MoveParams& params);

// "Normal", "NormalLinked", … "DeadLinked" for 0 to 8; "Unknown" for any other number.
std::string_view move_type_text(std::uint8_t move_type);

namespace net_mantle {

struct ProbeContext {
  const sim::cm::TraceWorld& world;
  std::shared_ptr<const sim::pm::MoveParams> params;
  std::uint16_t client_num = 0;
};

struct Candidate {
  float x = 0;
  float y = 0;
  float z = 0;
  float yaw = 0;  // degrees
};

struct ProbeResult {
  bool found = false;
  Candidate spot{};    // when found
  sim::Vec3 ledge{};   // the mantle's target on the ledge, when found
  sim::Vec3 end{};     // where the player stands once the climb is over and he has come to rest, when found
  std::uint32_t moves = 0;        // run before the answer
  std::uint32_t last_buttons = 0; // of the last move run
};

inline constexpr std::uint32_t kProbeMoves = 15;
inline constexpr std::uint32_t kProbeStill = 12;  // moves without buttons before the jump is held
inline constexpr std::uint32_t kJumpButton = 1024;
inline constexpr std::int32_t kProbeStartTime = 100'000;
inline constexpr std::int32_t kProbeStepMs = 25;

// A fresh player at the spot, facing its yaw, runs up to 15 moves, the last three holding jump; found as
// soon as one starts a mantle, which then runs on without buttons until the climb is over and the player
// stands still (at most kClimbMoves more moves).
inline constexpr std::uint32_t kClimbMoves = 200;
ProbeResult probe_ledge(const ProbeContext& context, const Candidate& candidate);

}  // namespace net_mantle
}  // namespace harness
