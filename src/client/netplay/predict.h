// Client prediction: the newest player state the server sent, with every command the server has not yet
// answered replayed on top through the server's own movement step, against the snapshot entity world. The
// distance from the previous frame's prediction becomes an error the view fades out over 100 ms, stair steps
// feed the view's height smoothing, and the events the replay raised are handed on once.
//
//   net::view::push_usercmd(netplay.prediction.commands, command);
//   const auto r = netplay::predict(netplay.prediction, {frame.player_state, frame.inventory, frame.entities},
//                                   netplay::level_of(netplay), {.now = now, .clock = clock});
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "client/netplay/netplay.h"
#include "net/entity_state.h"
#include "net/snapshot.h"
#include "net/view.h"
#include "sim/cm/trace_world.h"
#include "sim/pm/params.h"
#include "sim/state/inventory.h"
#include "sim/state/player_state.h"
#include "sim/weapon/table.h"

namespace netplay {

struct PredictedPlayer {
  const sim::state::PlayerState& state;
  const sim::state::InventoryWords& inventory;
  const net::SnapshotFrame& frame;  // its entities carry the movers the player may stand on
};

struct MoveLevel {
  const sim::cm::TraceWorld& world;
  std::shared_ptr<const sim::pm::MoveParams> params;
  const sim::weapon::WeaponTable* weapons = nullptr;
};

struct PredictTimes {
  std::int32_t now = 0;    // the frame's local time, ms
  std::int32_t clock = 0;  // clock − now turns command times into the server's time line
};

struct PredictionResult {
  sim::state::PlayerState state;
  sim::state::Inventory inventory;
  std::uint32_t replayed = 0;
  net::view::PlayerEvents events;
};

// The value of the flags word whose change marks a teleport: no error is kept across it.
inline constexpr std::uint32_t kTeleportFlag = 0x2;
inline constexpr float kCorrectionDistance = 0.1f;

PredictionResult predict(PredictionState& state, const PredictedPlayer& player, const MoveLevel& level,
                         const PredictTimes& times);

MoveLevel level_of(const Netplay& netplay);

}  // namespace netplay
