/*
 * Moves a client for development: to a given point, to a spot round another client, or to a
 * trigger found by name. The text returned is the error, and none means the client was moved. The
 * last two drop the player box with floor_under and take the first candidate that passes, so the
 * order of the offsets and rings decides the result. They need a loaded world, while a given point
 * is used without a test for floor or room.
 */
#include "server/game/devtele.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "server/core/cvar.h"
#include "server/game/context.h"
#include "server/game/entity.h"
#include "sim/skel/math.h"
#include "util/decimal.h"
#include "util/escape.h"

namespace server::game {
namespace {

constexpr std::string_view kNoClient = "devtele: no such client";
constexpr std::string_view kNotFinite = "devtele: not a finite number";
constexpr float kDropFrom = 32.0f;
constexpr float kDropTo = 128.0f;

// The offsets from the target's view yaw, nearest the view first.
constexpr std::array<float, 16> kYawOffsets = {0.0f,    22.5f,   -22.5f,  45.0f,   -45.0f, 67.5f,
                                               -67.5f,  90.0f,   -90.0f,  112.5f,  -112.5f, 135.0f,
                                               -135.0f, 157.5f,  -157.5f, 180.0f};

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Where the player box dropped from `top` to `bottom` at (x, y) comes to stand, or none: it must start and
// end clear and land on a surface above the bottom.
std::optional<float> floor_under(const EntityWorld& world, float x, float y, float top, float bottom) {
  const WorldTrace t =
      world.sweep_box({x, y, top}, {x, y, bottom}, kPlacementMins, kPlacementMaxs, kNoEntity, kPlacementMask);
  // A hit that names no entity is no floor either, and the negated comparison also turns away a
  // NaN fraction.
  if (t.start_solid || t.all_solid || !(t.fraction < 1.0f) || t.entity == kNoEntity) return std::nullopt;
  // The extra 0.5 keeps the box just off the surface: a drop from 132 to -28 stopped at 0.2 gives
  // 132 - 32 + 0.5 = 100.5.
  return top + (bottom - top) * t.fraction + 0.5f;
}

}  // namespace

Vec3 parse_vec3(std::string_view x, std::string_view y, std::string_view z) {
  return {cvar::parse_float(x), cvar::parse_float(y), cvar::parse_float(z)};
}

std::optional<std::string> devtele_to(Server& server, std::uint16_t m, const Vec3& point) {
  if (!is_client_number(server, m)) return std::string(kNoClient);
  if (!finite(point)) return std::string(kNotFinite);
  teleport(server, m, point);
  return std::nullopt;
}

std::optional<std::string> devtele(Server& server, std::uint16_t m, std::uint16_t t, float distance) {
  if (!is_client_number(server, m)) return std::string(kNoClient);
  if (!is_client_number(server, t)) return std::string("devtele: no such target client");
  if (!std::isfinite(distance)) return std::string(kNotFinite);
  if (!server.game || !server.game->has_world()) return std::string("devtele: no map is loaded");
  const EntityWorld& world = *server.game;
  const sim::state::PlayerState& ps = server.level.clients[t].ps;
  const Vec3 origin = {ps.origin[0], ps.origin[1], ps.origin[2]};
  const auto view = static_cast<float>(ps.view_height_target);
  const Vec3 eye = {origin[0], origin[1], origin[2] + view};
  // The drop runs from 32 above the target's origin to 128 below it, so a slightly higher ledge or
  // a lower floor still counts.
  const float top = origin[2] + kDropFrom;
  const float bottom = origin[2] - kDropTo;
  for (const float offset : kYawOffsets) {
    const sim::skel::SinCos sc = sim::skel::sin_cos_deg(ps.view_angles[1] + offset);
    const float x = origin[0] + distance * sc.cos;
    const float y = origin[1] + distance * sc.sin;
    const auto z = floor_under(world, x, y, top, bottom);
    if (!z) continue;
    // The eye at the new spot is set at the target's view height, not at the moved client's own.
    if (!world.sight_trace_passed({x, y, *z + view}, eye, {}, {}, m, t, kPlacementSightMask)) continue;
    teleport(server, m, {x, y, *z});
    return std::nullopt;
  }
  return fmt::format("devtele: no spot {} units round client {} with floor and a clear sight line",
                     util::shortest_decimal(distance), t);
}

std::optional<std::string> devtele_trigger(Server& server, std::uint16_t m, std::string_view name) {
  if (!is_client_number(server, m)) return std::string(kNoClient);
  const std::uint8_t team = server.level.clients[m].team;
  const std::vector<GameEntity>& entities = server.level.entities;
  for (std::size_t n = 0; n < entities.size(); ++n) {
    const GameEntity& e = entities[n];
    // A prefix is enough, so "gate" finds "gate_2", and the lowest entity number that passes the
    // tests is used.
    if (!e.in_use() || !e.targetname || !e.targetname->starts_with(name)) continue;
    if (e.classname.size() <= 7 || !e.classname.starts_with("trigger_")) continue;
    // Team 0 on a trigger leaves it open to each team; otherwise it must equal the client's.
    if (e.trigger.team != 0 && e.trigger.team != team) continue;
    if (!(e.origin[2] > -1000.0f && e.origin[2] < 5000.0f)) continue;
    const auto spot = find_spot_near(server, static_cast<std::uint16_t>(n));
    if (!spot) return std::string("devtele: the trigger is not linked");
    teleport(server, m, *spot);
    return std::nullopt;
  }
  std::string text = "devtele: no live trigger \"";
  util::append_escaped(text, name);
  text += "\" for this team";
  return text;
}

// Tries the middle of the linked box, then eight points on each of six rings, 49 drops at most.
// Once the box is known it returns a point: if no drop lands, that is the box's centre, untested
// for floor or room.
std::optional<Vec3> find_spot_near(const Server& server, std::uint16_t entity) {
  if (!server.game || !server.game->has_world()) return std::nullopt;
  const EntityWorld& world = *server.game;
  const auto bounds = world.linked_bounds(entity);
  if (!bounds) return std::nullopt;
  const Vec3& lo = bounds->absmin;
  const Vec3& hi = bounds->absmax;
  const float cx = (lo[0] + hi[0]) / 2.0f;
  const float cy = (lo[1] + hi[1]) / 2.0f;
  // Starts 40 below the box's top but at least 8 above its bottom: heights 0 to 100 give 60, and 0
  // to 30 give 8 rather than -10.
  const float top = std::max(lo[2] + 8.0f, hi[2] - 40.0f);
  const float bottom = lo[2] - 8.0f;
  const auto try_at = [&](float dx, float dy) -> std::optional<Vec3> {
    const float x = cx + dx;
    const float y = cy + dy;
    // Ring points outside the box are skipped, so a narrow trigger gets fewer drops.
    if (!(lo[0] <= x && x <= hi[0] && lo[1] <= y && y <= hi[1])) return std::nullopt;
    const auto z = floor_under(world, x, y, top, bottom);
    if (!z) return std::nullopt;
    return Vec3{x, y, *z};
  };
  if (const auto spot = try_at(0.0f, 0.0f)) return spot;
  for (const float ring : {20.0f, 40.0f, 60.0f, 80.0f, 100.0f, 120.0f}) {
    for (int k = 0; k < 8; ++k) {
      const sim::skel::SinCos sc = sim::skel::sin_cos_deg(45.0f * static_cast<float>(k));
      if (const auto spot = try_at(ring * sc.cos, ring * sc.sin)) return spot;
    }
  }
  return Vec3{cx, cy, (lo[2] + hi[2]) / 2.0f};
}

}  // namespace server::game
