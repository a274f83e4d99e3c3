#include "client/netplay/state_reports.h"

#include <algorithm>
#include <array>
#include <string>

#include "client/netplay/control/sections.h"
#include "net/entity_state.h"
#include "sim/weapon/info.h"
#include "sim/weapon/inventory.h"

namespace netplay {
namespace {

using devctrl::finite_or_null;
using devctrl::Json;

constexpr std::uint8_t kFirstDeadType = 7;  // movement types 7 and 8 are the dead ones
constexpr std::uint8_t kSpectatorType = 4;
constexpr std::uint32_t kProneFlag = 0x1;
constexpr std::uint32_t kCrouchedFlag = 0x2;
constexpr std::uint32_t kWeaponsDisabled = 0x80;

constexpr std::array<std::string_view, 12> kKinds{"general",       "player", "body",    "script_model",
                                                  "missile",       "weapon_item", "temp_event", "vehicle",
                                                  "effect",        "looped_effect", "client_model", "brush_mover"};

Json vec3(const float (&v)[3]) { return Json::array({finite_or_null(v[0]), finite_or_null(v[1]), finite_or_null(v[2])}); }

const net::SnapshotFrame* last_frame(const Netplay& netplay) {
  const auto& frames = netplay.connection.view.frames;
  return frames.empty() ? nullptr : &frames.back().frame;
}

const net::EntityState* entity_of(const net::SnapshotFrame& frame, std::uint16_t number) {
  const auto found = std::find_if(frame.entities.begin(), frame.entities.end(),
                                  [&](const net::EntityState& e) { return e.number == number; });
  return found == frame.entities.end() ? nullptr : &*found;
}

// The rounds loaded in every held smoke grenade: grenades keep their count in their clip.
std::int64_t smoke_rounds(const sim::weapon::WeaponTable& table, const net::SnapshotFrame& frame) {
  const sim::state::Inventory inventory = sim::weapon::inventory::unpack(frame.inventory);
  std::int64_t rounds = 0;
  for (std::uint32_t n = 1; n <= table.count(); ++n) {
    const sim::weapon::WeaponDef& def = table.def(n);
    if (def.offhand_class == sim::weapon::OffhandClass::Smoke && inventory.held.has(n)) {
      rounds += inventory.clip[def.clip_index];
    }
  }
  return rounds;
}

}  // namespace

std::string_view entity_kind(std::uint8_t type) { return type < kKinds.size() ? kKinds[type] : "unknown"; }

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
  // Health travels on the player's own entity, not in the player state.
  const net::EntityState* own = entity_of(*frame, ps.client_num);
  const bool dead = ps.move_type >= kFirstDeadType;

  Json frames = Json::array();
  for (std::size_t state = 0; state < play.view_stats.weapon_state_frames.size(); ++state) {
    frames.push_back(Json::array({play.view_stats.weapon_state_frames[state], play.view_stats.crosshair_frames[state]}));
  }
  Json out = Json::object();
  out["client"] = ps.client_num;
  out["team"] = info ? Json(info->team) : Json(nullptr);
  out["health"] = own ? Json(own->value_a) : Json(nullptr);
  out["max_health"] = own ? Json(own->value_b) : Json(nullptr);
  out["origin"] = vec3(ps.origin);
  out["velocity"] = vec3(ps.velocity);
  out["angles"] = vec3(ps.view_angles);
  out["aim_angles"] = Json::array({finite_or_null(netplay.view_pitch), finite_or_null(netplay.view_yaw), 0.0});
  out["weapon"] = std::string(sim::weapon::weapon_table::weapon_name(netplay.weapons, static_cast<std::uint16_t>(ps.weapon)));
  out["weapon_index"] = ps.weapon;
  out["weapons_enabled"] = (ps.weapon_flags & kWeaponsDisabled) == 0;
  out["weapon_state"] = ps.weapon_state;
  out["visual_weapon_state"] = std::min<std::size_t>(ps.weapon_state, 31);
  out["weapon_time"] = ps.weapon_time;
  out["offhand_secondary"] = ps.offhand_secondary;
  out["smoke_ammo"] = smoke_rounds(netplay.weapons, *frame);
  out["grenade_time_left"] = ps.grenade_time_left;
  out["ads"] = finite_or_null(ps.ads_fraction);
  out["crosshair_center"] = play.crosshair.has_value();
  out["crosshair_state_frames"] = std::move(frames);
  out["alive"] = !dead;
  out["dead"] = dead;
  out["spectator"] = ps.move_type == kSpectatorType;
  out["prone"] = (ps.move_flags & kProneFlag) != 0;
  out["crouched"] = (ps.move_flags & kCrouchedFlag) != 0;
  out["server_time"] = frame->server_time;
  out["command_time"] = ps.command_time;
  out["client_command_time"] = play.last_command_time;
  out["snapshot"] = frame->number;
  out["killcam"] = frame->follow && frame->follow->killcamentity ? Json(*frame->follow->killcamentity) : Json(nullptr);
  out["teleport"] = Json::object({{"before", netplay.connection.view.teleport_from},
                                  {"after", netplay.connection.view.teleport_to},
                                  {"count", netplay.connection.view.teleported}});
  return out;
}

Json report_entities(const Netplay& netplay) {
  const net::SnapshotFrame* frame = last_frame(netplay);
  // Before the first snapshot there are no entities, which a driver reads as an empty list, not as null.
  if (frame == nullptr) return Json::object({{"count", 0}, {"list", Json::array()}});
  const net::ui::GameState* game_state = game_state_of(netplay.connection);
  Json list = Json::array();
  for (const net::EntityState& e : frame->entities) {
    const std::string_view model_name = game_state && e.model > 0 ? net::ui::model_name(*game_state, e.model) : "";
    list.push_back(Json::object({{"number", e.number},
                                 {"kind", std::string(entity_kind(e.type))},
                                 {"type", e.type},
                                 {"origin", vec3(e.origin)},
                                 {"angles", vec3(e.angles)},
                                 {"client", e.other_num},
                                 {"weapon", e.weapon},
                                 {"model", e.model},
                                 {"model_name", std::string(model_name)},
                                 {"team", e.team},
                                 {"dead", (e.type == net::entity_type::kPlayer && e.move_type >= kFirstDeadType) ||
                                              e.type == net::entity_type::kBody},
                                 {"flags", e.flags}}));
  }
  return Json::object({{"count", frame->entities.size()},
                       {"list", std::move(list)},
                       {"snapshot", frame->number},
                       {"server_time", frame->server_time}});
}

}  // namespace netplay
