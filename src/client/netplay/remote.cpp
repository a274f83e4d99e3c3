/*
 * Copies a snapshot entity into an otherwise default player state and lets the shared animation
 * code build its input from that, after which the animation numbers carried by the entity are laid
 * over the result. The rest is independent of this path: a logged and collected model failure,
 * placeholder replacement, and small number, dvar and colour helpers. Apart from the logging site,
 * no state is kept between calls.
 */
#include "client/netplay/remote.h"

#include <cmath>

#include <fmt/format.h>

#include "logging/dedup.h"
#include "logging/log.h"
#include "sim/playeranim/numbers.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace netplay {
namespace {

constexpr std::string_view kTarget = "orvik::netplay";
constexpr std::uint8_t kDeadType = 7;
constexpr std::uint8_t kLastMoveType = 8;
constexpr std::uint32_t kOnTurretEntityFlag = 0x40;
constexpr std::uint32_t kTurretFlags = 0x300;
constexpr float kLeanDegrees = 45.0f;

// Type 8 is tested first, so a corpse keeps it; other corpses become 7. For the living, 1 to 7
// pass through and what lies outside, such as 9 or 255, becomes 0.
std::uint8_t remote_move_type(std::uint8_t e, bool corpse) {
  if (e == kLastMoveType) return kLastMoveType;
  if (corpse) return kDeadType;
  return e >= 1 && e <= kDeadType ? e : 0;
}

// Unset, unparsable and non-finite text all end as nullopt, which leaves the choice of fallback to
// the callers. The finite check matters because a parsed "nan" or "inf" would otherwise reach
// their arithmetic.
std::optional<float> dvar_number(const input::DvarTable& dvars, std::string_view name) {
  const auto text = input::cvar::get(dvars, name);
  if (!text) return std::nullopt;
  const auto value = util::parse_float(util::trim(*text));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace

sim::state::PlayerState remote_player_state(const net::EntityState& entity, bool corpse) {
  // What the server's snapshot builder took from the player state goes back where it came from; the rest
  // keeps the defaults of a new player state.
  sim::state::PlayerState ps;
  for (int i = 0; i < 3; ++i) ps.origin[i] = entity.origin[i];
  // The vertical velocity is left at its default of 0; the two horizontal components are what is
  // taken over.
  ps.velocity[0] = entity.velocity[0];
  ps.velocity[1] = entity.velocity[1];
  ps.move_flags = entity.move_word;
  ps.perks = entity.bits20;
  ps.view_angles[0] = entity.angles[0];
  ps.view_angles[1] = entity.angles[1];
  // The roll angle holds the lean in degrees, 45 for a full lean: 22.5 gives 0.5.
  ps.lean = entity.angles[2] / kLeanDegrees;
  ps.prone_check_cache[0] = entity.extra_angles[0];
  ps.prone_check_cache[1] = entity.extra_angles[1];
  ps.weapon = entity.weapon;
  ps.weapon_state = entity.aux_byte;
  ps.move_dir = entity.signed_byte;
  ps.ads_fraction = static_cast<float>(entity.aim_fraction) / 255.0f;
  ps.move_type = remote_move_type(entity.move_type, corpse);
  // The entity has a single turret bit where the player state has two, 0x100 and 0x200, so both
  // are set.
  ps.player_flags = (entity.flags & kOnTurretEntityFlag) != 0 ? kTurretFlags : 0u;
  return ps;
}

void remote_anim_input(sim::playeranim::AnimInput& out, const net::EntityState& entity,
                       const assets::zone::ZoneWeaponDef* weapon, bool corpse) {
  const sim::state::PlayerState ps = remote_player_state(entity, corpse);
  const bool moving = std::hypot(entity.velocity[0], entity.velocity[1]) > kRemoteMovingSpeed;
  out = sim::playeranim::build_anim_input(ps, moving, weapon);
  // This has to follow the build, whose result replaces the whole of out; numbers applied earlier
  // would be lost.
  sim::playeranim::apply_anim_numbers(sim::playeranim::read_anim_numbers(entity), out);
}

void remote_model_failed(std::set<std::string>& failures, std::uint16_t client, std::string_view error) {
  // The site is static, so the deduplication state is shared by calls for different clients and
  // different failure sets.
  static logging::dedup::DedupSite site;
  logging::warn(site, "player-model", kTarget, "remote player model failed",
                {{"client", static_cast<std::uint64_t>(client)}, {"error", error}});
  failures.emplace(error);
}

std::string replace_placeholder(std::string_view text, std::string_view argument) {
  constexpr std::string_view kPlaceholder = "&&1";
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(kPlaceholder, at);
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at));
    out.append(argument);
    // The search resumes behind the placeholder in the source text, so an argument that itself
    // contains "&&1" is not expanded again and the loop ends. For "&&&1" the match starts at index
    // 1 and the leading "&" stays.
    at = found + kPlaceholder.size();
  }
  out.append(text.substr(at));
  return out;
}

std::pair<std::string, std::string> format_color_pair(const ColorPair& colors) {
  const auto text = [](const std::array<float, 3>& c) { return fmt::format("{:.3f} {:.3f} {:.3f}", c[0], c[1], c[2]); };
  return {text(colors.first), text(colors.second)};
}

std::pair<float, float> read_dvar_pair_or_one(const input::DvarTable& dvars, std::array<std::string_view, 2> names) {
  const auto read = [&](std::string_view name) {
    const auto value = dvar_number(dvars, name);
    return value ? std::max(*value, 0.0f) : 1.0f;
  };
  return {read(names[0]), read(names[1])};
}

std::pair<float, float> read_dvar_pair_or_zero(const input::DvarTable& dvars, std::array<std::string_view, 2> names) {
  return {dvar_number(dvars, names[0]).value_or(0.0f), dvar_number(dvars, names[1]).value_or(0.0f)};
}

std::array<float, 4> dim_color(const std::array<float, 4>& color, float amount) {
  std::array<float, 4> out{};
  // At amount 1 a component of 0.5 becomes 0.5 + (0.4 - 0.5) = 0.4; at 0 it is unchanged. The
  // fourth component is dimmed like the others, and amount is not clamped.
  for (std::size_t i = 0; i < 4; ++i) out[i] = color[i] + (0.8f * color[i] - color[i]) * amount;
  return out;
}

sim::Vec3 add_offset(const sim::Vec3& base, const sim::Vec3& offset) {
  return {base[0] + offset[0], base[1] + offset[1], base[2] + offset[2]};
}

}  // namespace netplay
