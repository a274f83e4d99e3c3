// Shots as rays: the frame at the muzzle, the aim-spread cone, the seeded point inside it that makes the same
// seed give the same ray on the server and on every client, damage falling off with range, and how deep a
// bullet passes through each kind of surface. All are pure functions of their inputs; the server's fire code
// and the client's crosshair call them.
//
//   const FireFrame frame = fire_frame(eye, view_angles);
//   const BulletFireParams shot = bullet_fire_params(def, frame, aim_spread(def, ps, params), server_time);
//   for (std::uint64_t k = 0; k < shot.ray_count; ++k)
//     const BulletRay ray = bullet_direction(frame, shot.spread, shot.range, seed_of(shot, k));
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "sim/cm/vec3.h"
#include "sim/pm/params.h"
#include "sim/state/player_state.h"
#include "sim/weapon/info.h"

namespace sim::pm {

struct FireFrame {
  Vec3 origin{};
  Vec3 forward{};
  Vec3 right{};
  Vec3 up{};
};

struct BulletFireParams {
  const FireFrame* frame = nullptr;
  float spread = 0;  // degrees, the cone's half-angle
  float range = 0;
  std::int32_t seed_base = 0;
  std::uint64_t first_ray = 0;
  std::uint64_t ray_count = 0;
};

struct BulletRay {
  Vec3 start{};
  Vec3 end{};
  Vec3 direction{};
};

// Surface types 0 to 28, in the order the collision surface flags number them.
inline constexpr std::array<std::string_view, 29> kSurfaceNames = {
    "default", "bark",   "brick",   "carpet",  "cloth",   "concrete", "dirt",    "flesh",
    "foliage", "glass",  "grass",   "gravel",  "ice",     "metal",    "mud",     "paper",
    "plaster", "rock",   "sand",    "snow",    "water",   "wood",     "asphalt", "ceramic",
    "plastic", "rubber", "cushion", "fruit",   "paintedmetal"};

// Depth a bullet may pass through, by penetration type (rows 1 small, 2 medium, 3 large; row 0 stays 0)
// and surface type.
struct PenetrationTable {
  std::array<std::array<float, kSurfaceNames.size()>, 4> depth{};
};

// The ray seed of ray k: seeds wrap as unsigned 32-bit values.
inline std::uint32_t seed_of(const BulletFireParams& shot, std::uint64_t ray) {
  return static_cast<std::uint32_t>(shot.seed_base) + static_cast<std::uint32_t>(ray);
}

FireFrame fire_frame(const Vec3& origin, const std::array<float, 3>& angles);

// Degrees: between the stance's lowest and highest spread by the player's `aim_spread` (0 to 255).
float aim_spread(const weapon::WeaponDef& weapon, const state::PlayerState& player_state, const MoveParams& params);

// The frame is kept by address: it must outlive the parameters.
BulletFireParams bullet_fire_params(const weapon::WeaponDef& weapon, const FireFrame& frame, float spread,
                                    std::int32_t seed_base);

BulletRay bullet_direction(const FireFrame& frame, float spread, float range, std::uint32_t seed);

// A point of the unit disc, the same for one seed on every machine; seed 0 gives the centre.
std::pair<float, float> spread_point(std::uint32_t seed);

std::int32_t damage_at_range(const weapon::WeaponDef& weapon, float distance, float multiplier);

// Never fails: pairs it cannot place are skipped, and text without any pair gives the all-0 table.
PenetrationTable parse_penetration_table(std::string_view text);

inline constexpr std::string_view kPenetrationTableFile = "info/bullet_penetration_mp";
// The table from the file's text as read once at map start (nullopt: the file is missing). A missing file, or
// one that sets no depth at all, leaves the all-0 table, where no surface lets a bullet through, and says so
// in one warning.
PenetrationTable penetration_table_from_file(std::optional<std::string_view> file_text);

float penetration_depth(const PenetrationTable& table, const weapon::WeaponDef& weapon, std::int32_t surface_type,
                        std::uint32_t perk_bits, const MoveParams& params);

}  // namespace sim::pm
