#include "client/netplay/state_reports.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "client/netplay/control/sections.h"
#include "client/netplay/frame.h"
#include "net/entity_kinds.h"
#include "net/entity_state.h"
#include "net/snapshot.h"
#include "sim/weapon/info.h"
#include "sim/weapon/table.h"
#include "sim/weapon/inventory.h"

namespace netplay {
namespace {

using devctrl::finite_or_null;
using devctrl::Json;
namespace flags = net::entity_flags;

constexpr std::uint8_t kFirstDeadType = 7;  // movement types 7 and 8 are the dead ones
constexpr std::uint8_t kSpectatorType = 4;
constexpr std::uint32_t kProneFlag = 0x1;
constexpr std::uint32_t kCrouchedFlag = 0x2;
constexpr std::uint32_t kWeaponsDisabled = 0x80;
constexpr std::uint32_t kCrosshairFlags = 0x18;
constexpr std::string_view kSmokeGrenade = "smoke_grenade_mp";

Json vec3(const float (&v)[3]) { return Json::array({finite_or_null(v[0]), finite_or_null(v[1]), finite_or_null(v[2])}); }

// The player state keeps its view pitch in [0, 360) like the yaw; reported signed (negative looking up), so
// that a pitch compares by how far down the view looks.
Json view_angles(const float (&v)[3]) {
  return Json::array({finite_or_null(std::remainder(v[0], 360.0f)), finite_or_null(v[1]), finite_or_null(v[2])});
}

const net::SnapshotFrame* last_frame(const Netplay& netplay) {
  const auto& frames = netplay.connection.view.frames;
  return frames.empty() ? nullptr : &frames.back().frame;
}

// 1 or 2 for an entity carrying a team flag, none otherwise.
std::optional<std::uint8_t> flag_team(const net::EntityState& e) {
  if ((e.flags & flags::kFirstTeam) != 0) return 1;
  if ((e.flags & flags::kSecondTeam) != 0) return 2;
  return std::nullopt;
}

// The ammunition the player holds for the smoke grenade: the weapon table's default entry stands in when the
// map has none, as the weapon table answers for any unknown weapon.
std::int64_t smoke_ammo(const sim::weapon::WeaponTable& table, const net::SnapshotFrame& frame) {
  const sim::weapon::WeaponDef& def = table.def(sim::weapon::weapon_table::weapon_index(table, kSmokeGrenade));
  const sim::state::Inventory inventory = sim::weapon::inventory::unpack(frame.inventory);
  return def.ammo_index < inventory.stock.size() ? inventory.stock[def.ammo_index] : 0;
}

std::string_view stance(const net::EntityState& e) {
  if ((e.flags & flags::kProne) != 0) return "prone";
  if ((e.flags & flags::kDead) != 0) return "crouch";
  return "stand";
}

Json entity_row(const net::EntityState& e, const net::ui::GameState* game_state, bool actor) {
  const std::optional<std::uint8_t> team = flag_team(e);
  return Json::object(
      {{"number", e.number},
       {"kind", std::string(net::entity_type::kind_name(e.type))},
       {"origin", vec3(e.origin)},
       {"angles", vec3(e.angles)},
       {"client", e.other_num},
       {"weapon", e.weapon},
       {"model", e.model},
       {"model_name", game_state ? Json(std::string(net::ui::model_name(*game_state, e.model))) : Json(nullptr)},
       {"team", team ? Json(*team) : Json(nullptr)},
       {"dead", (e.flags & flags::kDead) != 0},
       {"loops", e.index10 != 0},
       {"persistent_smoke", e.type == net::entity_type::kGeneral && (e.flags & flags::kPersistentSmoke) != 0},
       {"custom_explode_start_time", static_cast<std::int32_t>(e.param_a)},
       {"time2", static_cast<std::int32_t>(e.param_b)},
       {"stance", std::string(stance(e))},
       {"actor", actor}});
}

}  // namespace

Json report_net(const Netplay& netplay) {
  const FrameState& play = netplay.play;
  return control::net_section(netplay.connection, game_state_of(netplay.connection),
                              {.spawned = play.spawned,
                               .levels = netplay.level,
                               .death_view_frames = play.view_stats.death_camera_frames,
                               .death_view_range_max = play.view_stats.death_range_max,
                               .kill_cam_frames = play.kill_cam_frames,
                               .dof_frames = play.dof_frames});
}

Json report_player(const Netplay& netplay) {
  const net::SnapshotFrame* frame = last_frame(netplay);
  if (frame == nullptr) return nullptr;
  const sim::state::PlayerState& ps = frame->player_state;
  const FrameState& play = netplay.play;
  const net::ui::GameState* game_state = game_state_of(netplay.connection);
  const auto info = game_state ? net::ui::client_info(*game_state, ps.client_num) : std::nullopt;
  const net::EntityState* own = net::snapshot::find_entity(*frame, ps.client_num);
  const std::optional<std::uint8_t> own_team = own ? flag_team(*own) : std::nullopt;
  // The weapon as the view last showed it: the predicted player, or the followed one.
  const std::optional<sim::state::PlayerState>& shown = play.shown_player;
  const bool dead = ps.move_type >= kFirstDeadType;
  const net::ViewFrames& view = netplay.connection.view;

  Json frames = Json::array();
  for (std::size_t state = 0; state < play.view_stats.weapon_state_frames.size(); ++state) {
    frames.push_back(Json::array({play.view_stats.weapon_state_frames[state], play.view_stats.crosshair_frames[state]}));
  }
  Json out = Json::object();
  out["client"] = ps.client_num;
  out["name"] = info ? info->name : std::string();
  out["team"] = own_team ? *own_team : info ? info->team : 0;
  out["health"] = ps.health;
  out["max_health"] = ps.max_health;
  out["origin"] = vec3(ps.origin);
  out["velocity"] = vec3(ps.velocity);
  out["angles"] = view_angles(ps.view_angles);
  out["aim_angles"] = Json::array({finite_or_null(netplay.view_pitch), finite_or_null(netplay.view_yaw)});
  out["weapon"] = std::string(sim::weapon::weapon_table::weapon_name(netplay.weapons, static_cast<std::uint16_t>(ps.weapon)));
  out["weapon_index"] = ps.weapon;
  out["weapons_enabled"] = (ps.weapon_flags & kWeaponsDisabled) == 0;
  out["weapon_state"] = ps.weapon_state;
  out["offhand_secondary"] = ps.offhand_secondary;
  out["smoke_ammo"] = smoke_ammo(netplay.weapons, *frame);
  out["weapon_time"] = ps.weapon_time;
  out["ads"] = finite_or_null(ps.ads_fraction);
  out["visual_weapon_state"] = shown ? Json(shown->weapon_state) : Json(nullptr);
  out["crosshair_alpha"] = play.crosshair ? finite_or_null(crosshair_alpha(*play.crosshair)) : Json(0.0);
  // No weapon definition carries a reticle centre of its own, so a crosshair with a weapon reads 0.
  out["crosshair_center"] = play.crosshair && play.crosshair->weapon != 0 ? Json(0.0) : Json(nullptr);
  out["crosshair_flags"] = shown ? shown->weapon_flags & kCrosshairFlags : 0;
  out["grenade_time_left"] = shown ? Json(shown->grenade_time_left) : Json(nullptr);
  out["crosshair_state_frames"] = std::move(frames);
  out["alive"] = ps.health >= 1 && !dead;
  out["dead"] = dead;
  out["spectator"] = ps.move_type == kSpectatorType;
  out["prone"] = (ps.move_flags & kProneFlag) != 0;
  out["crouched"] = (ps.move_flags & kCrouchedFlag) != 0;
  // The wire's player state carries no spawn count; the netplay counts the player's spawns on this map.
  out["spawn_count"] = play.spawn_count;
  out["server_time"] = frame->server_time;
  out["command_time"] = ps.command_time;
  out["client_command_time"] = play.last_command_time;
  out["snapshot"] = frame->number;
  out["teleport"] = view.teleported != 0 ? Json::object({{"before", view.teleport_from}, {"after", view.teleport_to}})
                                         : Json(nullptr);
  out["killcam"] = frame->follow && frame->follow->killcamentity.value_or(0) != 0;
  return out;
}

Json report_entities(const Netplay& netplay) {
  const net::SnapshotFrame* frame = last_frame(netplay);
  // Before the first snapshot there are no entities, which a driver reads as an empty list, not as null.
  if (frame == nullptr) return Json::object({{"count", 0}, {"list", Json::array()}});
  const net::ui::GameState* game_state = game_state_of(netplay.connection);
  // The frame's own list is ascending by number, so membership is a binary search.
  const auto is_own = [&](std::uint16_t number) {
    return std::ranges::binary_search(frame->entities, number, {}, &net::EntityState::number);
  };
  Json list = Json::array();
  for (const net::EntityState& e : frame->entities) list.push_back(entity_row(e, game_state, false));
  for (const net::EntityState& e : frame->compass_entities) list.push_back(entity_row(e, game_state, !is_own(e.number)));
  return Json::object({{"count", list.size()},
                       {"list", std::move(list)},
                       {"snapshot", frame->number},
                       {"server_time", frame->server_time}});
}

}  // namespace netplay
