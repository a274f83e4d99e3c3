// The movement tunables: 66 named values (friction, jumps, mantles, sprint, bob, spread, perks, melee,
// breath) that movement, weapons and the view code read while they run a command. Server and client must
// move with the same values, so one table of records names them: the server registers a cvar per record
// and publishes the non-default ones as config string 2; the client parses that text back into its block.
//
//   sim::pm::MoveParams params;
//   for (auto& record : sim::pm::pm_params::table(params)) {
//     if (const auto text = cvar_text(record.name)) sim::pm::pm_params::set_from_text(record, *text);
//   }
//   const std::string published = sim::pm::pm_params::to_config_string(params);   // "\friction\6"
//   const sim::pm::MoveParams on_client = sim::pm::pm_params::parse(published);
//
// A table lends out references into its block and holds no values of its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sim::pm {

struct FloatPair {
  float x = 0;
  float y = 0;
  bool operator==(const FloatPair&) const = default;
};

// A mantle animation's root path, sampled: filled on each side from the animations, never sent.
struct MantlePath {
  std::vector<std::array<float, 3>> points;
  std::int32_t duration = 0;  // ms
  bool operator==(const MantlePath&) const = default;
};
inline constexpr std::size_t kMantlePathCount = 11;

// The members carry the tunables' own names; the defaults are those of a fresh block.
struct MoveParams {
  std::optional<std::array<MantlePath, kMantlePathCount>> mantle_paths;

  float friction = 5.5f;
  float stopspeed = 100;
  float inertiaMax = 50;
  float inertiaAngle = 0;
  float jump_height = 39;
  float jump_stepSize = 18;
  bool jump_slowdownEnable = true;
  float jump_ladderPushVel = 128;
  float jump_spreadAdd = 64;
  bool mantle_enable = true;
  float mantle_check_range = 20;
  float mantle_check_radius = 0.1f;
  float mantle_check_angle = 60;
  float mantle_view_yawcap = 60;
  float bg_ladder_yawcap = 100;
  float bg_prone_yawcap = 85;
  float player_view_pitch_up = 85;
  float player_view_pitch_down = 85;
  float bg_fallDamageMinHeight = 128;
  float bg_fallDamageMaxHeight = 300;
  float bg_foliagesnd_minspeed = 40;
  float bg_foliagesnd_maxspeed = 180;
  std::int32_t bg_foliagesnd_slowinterval = 1500;
  std::int32_t bg_foliagesnd_fastinterval = 500;
  std::int32_t bg_foliagesnd_resetinterval = 500;
  float player_strafeSpeedScale = 0.8f;
  float player_backSpeedScale = 0.7f;
  float player_spectateSpeedScale = 1;
  float player_moveThreshhold = 10;
  float player_footstepsThreshhold = 0;
  std::int32_t player_sprintForwardMinimum = 105;
  float player_sprintSpeedScale = 1.5f;
  float player_sprintTime = 4;
  float player_sprintMinTime = 1;
  float player_sprintRechargePause = 0;
  float player_sprintStrafeSpeedScale = 0.667f;
  float player_sprintCameraBob = 0.5f;
  float perk_sprintMultiplier = 2;
  float player_dmgtimer_maxTime = 750;
  float player_dmgtimer_minScale = 0;
  float player_meleeChargeFriction = 1200;
  std::int32_t player_adsExitDelay = 0;
  bool player_scopeExitOnDamage = false;
  float bg_bobMax = 8;
  FloatPair bg_bobAmplitudeStanding{0.007f, 0.007f};
  FloatPair bg_bobAmplitudeDucked{0.0075f, 0.0075f};
  FloatPair bg_bobAmplitudeProne{0.02f, 0.005f};
  FloatPair bg_bobAmplitudeSprinting{0.02f, 0.014f};
  float bg_aimSpreadMoveSpeedThreshold = 11;
  float player_burstFireCooldown = 0.2f;
  bool player_sustainAmmo = false;
  float perk_weapSpreadMultiplier = 0.65f;
  float perk_weapReloadMultiplier = 0.5f;
  float perk_weapRateMultiplier = 0.75f;
  float perk_bulletPenetrationMultiplier = 2;
  float player_meleeRange = 64;
  float player_meleeWidth = 10;
  float player_meleeHeight = 10;
  bool bullet_penetrationEnabled = true;
  float player_breath_hold_time = 4.5f;
  float player_breath_gasp_time = 1;
  float player_breath_fire_delay = 0;
  float player_breath_gasp_scale = 4.5f;
  float player_breath_hold_lerp = 1;
  float player_breath_gasp_lerp = 6;
  float perk_extraBreath = 5;
};

inline constexpr std::size_t kTunableCount = 66;

enum class TunableKind : std::uint8_t { Float, Integer, Flag, Pair };

// One tunable bound to the field of one block. Float and pair limits apply to both components of a pair;
// a flag has none. Every record has min ≤ max.
struct TunableRecord {
  std::string_view name;
  TunableKind kind = TunableKind::Float;
  float min = 0;
  float max = 0;
  std::int32_t int_min = 0;
  std::int32_t int_max = 0;
  std::variant<float*, std::int32_t*, bool*, FloatPair*> field;
};

// The cvar a record becomes on the server: its name, the text of its default and its kind and limits.
struct TunableCvar {
  std::string_view name;
  std::string default_text;
  TunableKind kind = TunableKind::Float;
  float min = 0;
  float max = 0;
  std::int32_t int_min = 0;
  std::int32_t int_max = 0;
};

namespace pm_params {

// The 66 records in their fixed order, bound to the block's fields.
std::array<TunableRecord, kTunableCount> table(MoveParams& block);

// The shortest decimal that reads back to the same float, without an exponent ("5.5", "100", "0.667",
// "inf", "NaN"); integers plainly; flags "1" or "0"; pairs as two floats and one space.
std::string value_text(const TunableRecord& record);

// Trims, reads a number (a pair: up to two words; "inf", "infinity" and "nan" in any case are numbers) and
// stores it clamped into the record's limits, infinities and numbers past the float range included. A text
// that is no number leaves the field as it was and warns; so does not-a-number for a float or a pair,
// which an integer takes as 0 and a flag as true.
void set_from_text(const TunableRecord& record, std::string_view text);

// One cvar declaration per record, in table order, with the default's text.
std::vector<TunableCvar> defaults();

// "\name\value" for every tunable whose text differs from its default's, in table order; empty when none.
std::string to_config_string(const MoveParams& block);

// A fresh block of defaults with the text's pairs applied: the piece before the first backslash and a last
// name without a value are dropped, names ignore ASCII case, the first pair of a name wins, unknown names
// are ignored. The mantle paths are absent.
MoveParams parse(std::string_view text);

}  // namespace pm_params
}  // namespace sim::pm
