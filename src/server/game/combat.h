// Damage, explosions and death. Damage to a player only queues the game's damage callback, which decides
// and calls finish_player_damage; other entities lose health at once and get "damage" and "death".
//
//   combat::damage(ctx, target, {.attacker = shooter, .damage = 40, .means_of_death = combat::kModRifleBullet});
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gsc/value.h"
#include "server/game/context.h"

namespace server::combat {

inline constexpr std::array<std::string_view, 16> kMeansOfDeath = {
    "MOD_UNKNOWN", "MOD_PISTOL_BULLET", "MOD_RIFLE_BULLET", "MOD_GRENADE",    "MOD_GRENADE_SPLASH", "MOD_PROJECTILE",
    "MOD_PROJECTILE_SPLASH", "MOD_MELEE", "MOD_HEAD_SHOT", "MOD_CRUSH",      "MOD_TELEFRAG",       "MOD_FALLING",
    "MOD_SUICIDE",       "MOD_TRIGGER_HURT",  "MOD_EXPLOSIVE", "MOD_IMPACT"};
inline constexpr std::uint8_t kModMelee = 7;
inline constexpr std::uint8_t kModSuicide = 12;
inline constexpr std::uint8_t kModExplosive = 14;

inline constexpr std::array<std::string_view, 19> kHitLocations = {
    "none",           "helmet",         "head",           "neck",           "torso_upper",
    "torso_lower",    "right_arm_upper", "left_arm_upper", "right_arm_lower", "left_arm_lower",
    "right_hand",     "left_hand",      "right_leg_upper", "left_leg_upper", "right_leg_lower",
    "left_leg_lower", "right_foot",     "left_foot",      "gun"};

std::string_view means_of_death_name(std::uint8_t number);
std::string_view hit_location_name(std::uint8_t number);
// Exact, case-sensitive.
std::optional<std::uint8_t> parse_means_of_death(std::string_view name);
std::optional<std::uint8_t> parse_hit_location(std::string_view name);

inline constexpr std::int32_t kNoKnockback = 0x4;
inline constexpr std::int32_t kDefaultDeathAnimMs = 1200;
inline constexpr std::int32_t kLastStandMs = 500;

struct DamageArgs {
  std::optional<Vec3> direction = std::nullopt;
  std::optional<Vec3> point = std::nullopt;
  std::optional<std::uint16_t> inflictor = std::nullopt;
  std::optional<std::uint16_t> attacker = std::nullopt;
  std::int32_t damage = 0;
  std::int32_t flags = 0;
  std::uint16_t weapon = 0;
  std::int32_t time_offset = 0;
  std::uint8_t means_of_death = 0;
  std::uint8_t hit_location = 0;
};

struct Cone {
  float min_dot = 0.0f;
  Vec3 axis{};
};

struct RadiusArgs {
  std::optional<Cone> cone = std::nullopt;
  std::optional<std::uint16_t> attacker = std::nullopt;
  std::optional<std::uint16_t> inflictor = std::nullopt;
  std::optional<std::uint16_t> ignore = std::nullopt;
  Vec3 origin{};
  float radius = 0.0f;
  float max_damage = 0.0f;
  float min_damage = 0.0f;
  std::int32_t weapon = 0;
  bool players_excluded = false;
  std::uint8_t means_of_death = 0;
};

inline constexpr std::uint32_t kDamageMask = 0x802011;
inline constexpr std::uint32_t kSightMask = 0x801;

void damage(game::GameContext& ctx, std::uint16_t target, const DamageArgs& args);
// "entity <n> is not a player" for a number that is no client.
std::expected<void, std::string> finish_player_damage(game::GameContext& ctx, std::uint16_t client,
                                                      const DamageArgs& args);
void player_die(game::GameContext& ctx, std::uint16_t client, const DamageArgs& args, std::int32_t damage);
std::vector<gsc::Value> killed_args(game::GameContext& ctx, const DamageArgs& args, std::int32_t damage);
// Whether an enemy was hit.
bool radius_damage(game::GameContext& ctx, const RadiusArgs& args);
// The part of the entity the point sees, 0 to 1.
float can_damage(const Server& server, std::uint16_t entity, const Vec3& point, const std::optional<Cone>& cone,
                 std::uint16_t pass, std::uint32_t mask);
void flashbang(game::GameContext& ctx, const Vec3& point, float outer, float inner, bool has_attacker,
               std::uint16_t attacker, std::uint8_t team);
float location_multiplier(const game::GameContext& ctx, std::uint16_t weapon, std::uint8_t location);
void ensure_player_hit_model(game::GameContext& ctx);

// The centre of the box a..b and four points of its outline as seen from p.
using ConeSamplePoints = std::array<Vec3, 5>;
ConeSamplePoints box_sample_points(const Vec3& a, const Vec3& b, const Vec3& p);

}  // namespace server::combat
