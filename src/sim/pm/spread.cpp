/*
 * Works out where shots go and what they do on the way. The aim spread is an angle in degrees that
 * goes into the fire parameters with the frame, range, seed and ray count; each seed then becomes
 * a point in the unit disc and from there a ray. Damage and penetration depth are separate lookups
 * by distance and by surface. Nothing is remembered between calls, so equal inputs give the same
 * ray.
 */
#include "sim/pm/spread.h"

#include <cmath>
#include <limits>

#include "logging/log.h"
#include "sim/skel/math.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace sim::pm {
namespace {

constexpr std::string_view kTarget = "sim::pm::spread";
constexpr double kDegree = skel::kPi / 180.0;
constexpr std::uint32_t kSpreadPerk = 0x2;
constexpr std::uint32_t kPenetrationPerk = 0x20;
constexpr float kNonSpreadRange = 8192.0f;

// Park and Miller's minimal standard generator, stepped by Schrage's method so that 32-bit arithmetic never
// overflows, behind Bays and Durham's 32-entry shuffle table.
constexpr std::int32_t kModulus = 2147483647;
// The modulus split for Schrage's method: 16807 * 127773 + 2836 = 2147483647.
constexpr std::int32_t kQuotient = 127773;
constexpr std::int32_t kRemainder = 2836;
constexpr std::int32_t kTableDivisor = 67108864;  // 1 + (modulus - 1) / 32
// Two float steps below 1, so a draw never reaches 1.
constexpr float kHighestDraw = 0.99999988f;
static_assert(kHighestDraw == 1.0f - 0x1p-23f);

// Computes 16807 * s modulo the modulus. For s = 127773, k is 1 and the difference is -2836, which
// the modulus lifts to 2147480811. A negative start also comes out positive: -5 gives -84035, then
// 2147399612. Zero stays zero.
std::int32_t generator_step(std::int32_t s) {
  const std::int32_t k = s / kQuotient;
  s = 16807 * (s - k * kQuotient) - kRemainder * k;
  return s < 0 ? s + kModulus : s;
}

// Subtracts unsigned, because negating the lowest 32-bit value as a signed number overflows; here
// it wraps to itself.
std::int32_t negate(std::int32_t s) {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(s));
}

// Fills the shuffle table from a fresh start and draws once; the state is left after the last step.
float shuffled_draw(std::int32_t& s, int last_step) {
  std::array<std::int32_t, 32> table{};
  // Steps 40 to 33 only warm up the generator and 32 to 1 fill the table from its end. A last_step
  // of 0 takes one more step that is not stored but still moves s on.
  for (int n = 40; n >= last_step; --n) {
    s = generator_step(s);
    if (n >= 1 && n <= 32) table[n - 1] = s;
  }
  // The first entry picks the one returned: 200000000 / 67108864 is 2, so table[2] is scaled to
  // the range 0 to 1.
  const float draw = static_cast<float>(table[(table[0] / kTableDivisor) & 31]) * 0x1p-31f;
  // Entries close to the modulus round up to 2^31 as a float, which would give exactly 1.
  return draw < kHighestDraw ? draw : kHighestDraw;
}

std::int32_t truncate_saturated(double v) {
  // Must come first: NaN fails both comparisons below and would reach the cast, which is undefined
  // for it as for values out of range.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// The row numbers must match the values of the weapon's penetrate_type, which penetration_depth
// uses as the row index. 0 stands for an unknown size, which the parser skips.
int penetration_row(std::string_view size) {
  if (size == "small") return 1;
  if (size == "medium") return 2;
  if (size == "large") return 3;
  return 0;
}

// The position in kSurfaceNames is the surface type number used for lookups, so reordering the
// names moves the columns. Unknown names give -1, as 0 is a valid position.
int surface_column(std::string_view name) {
  for (std::size_t i = 0; i < kSurfaceNames.size(); ++i) {
    if (kSurfaceNames[i] == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

FireFrame fire_frame(const Vec3& origin, const std::array<float, 3>& angles) {
  const skel::Axes axes = skel::angle_vectors(angles);
  return {origin, axes.forward, axes.right, axes.up};
}

// Finds a lower and an upper bound from the eye height, adjusts them for aiming, perk and
// override, then blends them by the player's current aim_spread, where 0 gives the lower bound and
// 255 the upper.
float aim_spread(const weapon::WeaponDef& weapon, const state::PlayerState& ps, const MoveParams& params) {
  const std::uint8_t mode = ps.spread_override_mode;
  const bool has_perk = (ps.perks & kSpreadPerk) != 0;
  float lo = 0;
  float hi = 0;
  if (mode == 1) {
    lo = hi = static_cast<float>(ps.spread_override);
  } else if (const float h = ps.eye_height; h <= 40) {
    // Between the prone (11) and crouched (40) eye heights; unclamped, so lower heights extrapolate.
    const float f = (h - 11) / 29;
    lo = weapon.hip_spread_duck_min * f + weapon.hip_spread_prone_min * (1 - f);
    hi = weapon.hip_spread_duck_max * f + weapon.hip_spread_prone_max * (1 - f);
  } else {
    // At 40 both branches give the duck values, so the spread does not jump there; 50 lies halfway
    // to standing and 60 is fully standing.
    const float f = (h - 40) / 20;
    lo = weapon.hip_spread_stand_min * f + weapon.hip_spread_duck_min * (1 - f);
    hi = weapon.hip_spread_stand_max * f + weapon.hip_spread_duck_max * (1 - f);
  }
  // Only a fully raised sight counts. Its spread replaces the lower bound as it is, without the
  // perk's multiplier.
  if (ps.ads_fraction == 1.0f) {
    lo = weapon.ads_spread;
  } else if (has_perk) {
    lo *= params.perk_weapSpreadMultiplier;
  }
  // Set before the perk is applied, so the multiplier scales an overridden upper bound too.
  if (mode == 2) hi = static_cast<float>(ps.spread_override);
  if (has_perk) hi *= params.perk_weapSpreadMultiplier;
  return lo + (hi - lo) * (ps.aim_spread / 255.0f);
}

BulletFireParams bullet_fire_params(const weapon::WeaponDef& weapon, const FireFrame& frame, float spread,
                                    std::int32_t seed_base) {
  // Keeps the address of the frame, so the frame must outlive the returned parameters.
  BulletFireParams shot{&frame, spread, kNonSpreadRange, seed_base, 0, 1};
  if (weapon.weapon_class == weapon::WeaponClass::Spread) {
    // A negative count converted to unsigned would become an enormous number of rays.
    shot.ray_count = weapon.pellet_count < 1 ? 0 : static_cast<std::uint64_t>(weapon.pellet_count);
    shot.range = weapon.min_damage_range;
  }
  return shot;
}

// Draws an angle and then a radius. The radius itself is uniform, so points crowd towards the
// centre: half of them fall in the inner quarter of the area. Seed 0 yields the centre.
std::pair<float, float> spread_point(std::uint32_t seed) {
  std::int32_t s = negate(static_cast<std::int32_t>(seed));
  const float a = shuffled_draw(s, 0);
  s = negate(s);
  const float r = shuffled_draw(s, 1);
  const skel::SinCos turn = skel::sin_cos_deg(a * 360.0f);
  return {r * turn.cos, r * turn.sin};
}

BulletRay bullet_direction(const FireFrame& frame, float spread, float range, std::uint32_t seed) {
  // The radius of the spread disc at full range: 1 degree over 8192 units gives about 143.
  const float w = static_cast<float>(std::tan(static_cast<double>(spread) * kDegree)) * range;
  const auto [x, y] = spread_point(seed);
  const float u = x * w;
  const float v = y * w;
  BulletRay ray;
  ray.start = frame.origin;
  ray.end = add_scaled(add_scaled(add_scaled(frame.origin, range, frame.forward), u, frame.right), v, frame.up);
  ray.direction = normalized(sub(ray.end, ray.start));
  return ray;
}

std::int32_t damage_at_range(const weapon::WeaponDef& weapon, float distance, float multiplier) {
  const float near = weapon.full_damage_range;
  const float far = weapon.min_damage_range;
  std::int32_t damage = weapon.damage;
  // With equal ranges there is no falloff and no division by zero; the full damage applies at any
  // distance.
  if (distance >= near && weapon.damage != weapon.min_damage && far - near != 0) {
    if (distance >= far) {
      damage = weapon.min_damage;
    } else {
      // With damage 40 falling to 20 between 500 and 1500, a distance of 1000 gives 30. The
      // fraction is cut off here and again after the multiplier.
      const float f = (distance - near) / (far - near);
      damage = truncate_saturated(static_cast<double>(weapon.damage) * (1.0 - f) +
                                  static_cast<double>(weapon.min_damage) * f);
    }
  }
  return truncate_saturated(static_cast<double>(multiplier) * damage);
}

// Reads backslash-separated pairs of key and value, ignoring whatever precedes the first
// backslash. A key is a size, an underscore and a surface name. Unknown keys and unreadable
// numbers are skipped, and a repeated key overwrites the earlier depth.
PenetrationTable parse_penetration_table(std::string_view text) {
  PenetrationTable table;
  text = util::trim(text);
  const std::size_t first = text.find('\\');
  if (first == std::string_view::npos) return table;
  text.remove_prefix(first + 1);
  while (!text.empty()) {
    const std::size_t key_end = text.find('\\');
    if (key_end == std::string_view::npos) break;
    const std::string_view key = text.substr(0, key_end);
    text.remove_prefix(key_end + 1);
    // The last value has no backslash after it; npos is then cut to the text's length.
    const std::size_t value_end = std::min(text.find('\\'), text.size());
    const std::string_view value = text.substr(0, value_end);
    text.remove_prefix(std::min(value_end + 1, text.size()));

    // Splits at the first underscore, so a surface name may contain more of them.
    const std::size_t underscore = key.find('_');
    if (underscore == std::string_view::npos) continue;
    const int row = penetration_row(key.substr(0, underscore));
    const int column = surface_column(key.substr(underscore + 1));
    if (row == 0 || column < 0) continue;
    if (const std::optional<float> depth = util::parse_float(util::trim(value))) table.depth[row][column] = *depth;
  }
  return table;
}

PenetrationTable penetration_table_from_file(std::optional<std::string_view> file_text) {
  const PenetrationTable table = file_text ? parse_penetration_table(*file_text) : PenetrationTable{};
  // Comparing with a default table catches a missing file, an unreadable one and one that sets
  // nothing new alike.
  if (table.depth == PenetrationTable{}.depth) {
    logging::warn(kTarget, "bullet penetration table missing or empty, no surface lets bullets through",
                  {{"file", kPenetrationTableFile}, {"reason", file_text ? "no depth read" : "missing"}});
  }
  return table;
}

float penetration_depth(const PenetrationTable& table, const weapon::WeaponDef& weapon, std::int32_t surface_type,
                        std::uint32_t perk_bits, const MoveParams& params) {
  // Checked before indexing; type 0 has no depth, even if the file filled its column.
  if (surface_type < 1 || surface_type >= static_cast<std::int32_t>(kSurfaceNames.size())) return 0;
  const float depth = table.depth[static_cast<std::size_t>(weapon.penetrate_type)][surface_type];
  return (perk_bits & kPenetrationPerk) != 0 ? depth * params.perk_bulletPenetrationMultiplier : depth;
}

}  // namespace sim::pm
