// The net-turret stage: two real UDP clients on mp_caravan. The gunner walks onto a stock turret holding
// use, is steered past the turret's arc while holding attack, and lets go with use again; the other client
// watches. The stage checks what the server did (mounting, shots, letting go) and what each client was
// shown (the turret flag and drop hint, the arc clamp, the turret's fire events, the turret, the gunner on
// it and the gun swinging).
//
//   auto report = harness::net_turret::run(ctx);
//
// Everything runs on the stage's thread: the server moves only inside a pump of the pair.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "harness/stages/checks/net_checks.h"
#include "net/entity_state.h"
#include "net/game_state.h"
#include "net/snapshot.h"
#include "sim/cm/trace_world.h"
#include "sim/cm/vec3.h"
#include "sim/state/player_state.h"
#include "util/error.h"

namespace server {
struct Server;
}

namespace harness {
namespace stages {

inline constexpr std::int32_t kStandMask = 0x2810011;

struct TurretChoice {
  std::uint16_t entity = 0;
  sim::Vec3 origin{};
  float yaw = 0;  // degrees
  sim::Vec3 stand{};  // x, y and the ground's height
};

// The point that far from `from` along the yaw (degrees), at the same height.
sim::Vec3 along_yaw(const sim::Vec3& from, float yaw, float distance);
// The first point 50, 60, 70, 40 or 80 units behind the turret where a player's box dropped from 40 above
// the turret's height to 120 below it lands on walkable ground without starting in solid; none without a
// world.
std::optional<sim::Vec3> turret_stand_point(const sim::cm::TraceWorld* world, const sim::Vec3& origin, float yaw);
std::optional<sim::Vec3> turret_stand_point(const server::Server& server, const sim::Vec3& origin, float yaw);
// The first turret in entity order with a stand point behind it.
std::optional<TurretChoice> find_turret(const server::Server& server);

}  // namespace stages

namespace net_turret {

inline constexpr std::uint32_t kTurretFlags = 0x100 | 0x200;
inline constexpr std::uint8_t kFireEvent = 145;
inline constexpr std::uint32_t kOnTurretFlag = 0x40;
inline constexpr std::uint16_t kFirstModelString = net::ui::kModelBase;

// The view yaw held at the arc's edge: the yaw off the turret's, folded into (-180, 180], is within a
// degree of the edge on either side.
bool at_arc_edge(float view_yaw, float turret_yaw, float edge);
// The larger of the two side arcs; the rules keep the right one as a negative yaw, so sizes are compared.
float arc_edge(float left_arc, float right_arc);
// A temporary event of the turret's fire naming the gunner and the turret.
bool has_fire_event(std::span<const net::EntityState> entities, std::uint16_t gunner, std::uint16_t turret);
// Both turret bits of the player flags set.
bool carries_turret_flag(const sim::state::PlayerState& ps);

// While the mount is pending the gunner is put back on the stand point on every 20th pass (counted from 0):
// his position only, his view stays.
bool puts_back(int pass);
// After letting go, the gunner's newest snapshot has both turret bits clear; no snapshot is no proof.
bool turret_flag_cleared(const net::SnapshotFrame* newest);

// What the two clients were shown and the server did, each set once seen.
struct Seen {
  bool turret_flag = false;
  bool drop_hint = false;
  bool arc_edge = false;
  bool gunner_event = false;
  bool other_event = false;
  bool model = false;
  bool gunner_on_turret = false;
  bool gun_swung = false;
  std::uint64_t shots = 0;
  bool flag_cleared = false;
};

// The first failing check's report, or Passed with the note naming the weapon, the shots and the edge.
StageReport verdict(const Seen& seen, std::string_view weapon_name, float edge);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace net_turret
}  // namespace harness
