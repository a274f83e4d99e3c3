/*
 * Turns dvar text into typed settings and works out fade alphas from them. Each reader looks up
 * one dvar, trims and parses it, and writes the field only on success, so the defaults that
 * `HudSettings` starts with survive missing or bad text. The fades then combine that record with
 * change times from the HUD state, all through `hud_fade`. Nothing is cached between calls except
 * the site that deduplicates the talk warning.
 */
#include "client/ownerdraw/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "logging/dedup.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/saturate.h"

namespace ownerdraw {
namespace {

constexpr std::string_view kTarget = "orvik::ownerdraw";
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::int32_t kFadeOutMs = 700;

// Empty both for a missing dvar and for text that does not parse; the readers below treat the two
// alike and leave the field untouched.
std::optional<float> number(const input::DvarTable& dvars, std::string_view name) {
  const auto text = input::cvar::get(dvars, name);
  if (!text) return std::nullopt;
  return util::parse_float(util::trim(*text));
}

void read_flag(const input::DvarTable& dvars, std::string_view name, bool& field) {
  if (const auto value = number(dvars, name)) field = *value != 0.0f;  // NaN is on, -0 off
}

// `lo`, `hi`: the normalisation of a number that parsed; NaN gives `lo` when there is one.
void read_float(const input::DvarTable& dvars, std::string_view name, float& field, float lo = -kInf,
                float hi = kInf) {
  const auto value = number(dvars, name);
  if (!value) return;
  // NaN needs its own branch because its comparisons are all false, so `std::clamp` would pass it
  // through a bounded range. An unbounded field keeps the NaN.
  if (std::isnan(*value)) {
    field = lo == -kInf ? *value : lo;
    return;
  }
  field = std::clamp(*value, lo, hi);
}

void read_int(const input::DvarTable& dvars, std::string_view name, std::int32_t& field) {
  // Fractions are cut off and large values stop at the integer limit: 2.9 gives 2, 1e20 gives
  // 2147483647.
  if (const auto value = number(dvars, name)) field = util::saturating_int(*value);
}

std::uint8_t read_talk(const input::DvarTable& dvars) {
  const auto text = input::cvar::get(dvars, "cg_drawTalk");
  if (!text) return kTalkAll;
  const std::string_view word = util::trim(*text);
  constexpr std::string_view kWords[] = {"NONE", "ALL", "FRIENDLY", "ENEMY"};
  // The index is the result, so the order of `kWords` must match the values of the `kTalk`
  // constants.
  for (std::uint8_t i = 0; i < 4; ++i) {
    if (util::iequals(word, kWords[i])) return i;
  }
  // The range is checked before the cast, which then truncates: 3.5 becomes 3 (ENEMY), while 4, -1
  // and NaN fall through to the warning.
  if (const auto value = util::parse_float(word); value && *value >= 0.0f && *value < 4.0f) {
    return static_cast<std::uint8_t>(*value);
  }
  // Read for every item drawn: the fixed key keeps one bad value from flooding the log.
  static logging::dedup::DedupSite site;
  logging::warn(site, "draw-talk", kTarget, "cg_drawTalk is not NONE, ALL, FRIENDLY or ENEMY; drawing ALL",
                {{"value", std::string(*text)}});
  return kTalkAll;
}

}  // namespace

HudSettings hud_settings(const input::DvarTable& dvars) {
  HudSettings s;
  read_flag(dvars, "hud_enable", s.hud_enable);
  s.cg_drawTalk = read_talk(dvars);
  read_flag(dvars, "cg_drawHealth", s.cg_drawHealth);
  read_flag(dvars, "cg_drawBreathHint", s.cg_drawBreathHint);
  read_flag(dvars, "cg_drawMantleHint", s.cg_drawMantleHint);
  read_int(dvars, "cg_cursorHints", s.cg_cursorHints);
  read_float(dvars, "hud_fade_ammodisplay", s.hud_fade_ammodisplay);
  read_float(dvars, "hud_fade_healthbar", s.hud_fade_healthbar);
  read_float(dvars, "hud_fade_compass", s.hud_fade_compass);
  read_float(dvars, "hud_fade_stance", s.hud_fade_stance);
  read_float(dvars, "hud_fade_offhand", s.hud_fade_offhand);
  read_float(dvars, "hud_fade_sprint", s.hud_fade_sprint);
  read_float(dvars, "compassSize", s.compassSize);
  // The positive lower bounds here and on the ping times and line thicknesses keep those values
  // above zero, whatever number was typed.
  read_float(dvars, "compassMaxRange", s.compassMaxRange, 0.0001f);
  read_float(dvars, "compassObjectiveWidth", s.compassObjectiveWidth, 0);
  read_float(dvars, "compassObjectiveHeight", s.compassObjectiveHeight, 0);
  read_float(dvars, "compassObjectiveIconWidth", s.compassObjectiveIconWidth, 0);
  read_float(dvars, "compassObjectiveIconHeight", s.compassObjectiveIconHeight, 0);
  read_float(dvars, "compassObjectiveMaxRange", s.compassObjectiveMaxRange);
  read_float(dvars, "compassObjectiveMinAlpha", s.compassObjectiveMinAlpha, 0, 1);
  read_float(dvars, "compassRadarPingFadeTime", s.compassRadarPingFadeTime, 0.01f, 60);
  read_float(dvars, "compassSoundPingFadeTime", s.compassSoundPingFadeTime, 0.01f, 60);
  read_float(dvars, "compassRadarLineThickness", s.compassRadarLineThickness, 0.01f, 10);
  read_float(dvars, "cg_hudMapRadarLineThickness", s.cg_hudMapRadarLineThickness, 0.01f, 10);
  read_flag(dvars, "compassRotation", s.compassRotation);
  read_flag(dvars, "g_compassShowEnemies", s.g_compassShowEnemies);
  return s;
}

float hud_fade(float seconds, std::int32_t changed_ms, std::int32_t now_ms) {
  // Tested before the change time, so an element that never fades shows even if it has never
  // changed.
  if (seconds == 0.0f) return 1;
  // Rounded before the conversion cuts off fractions: 0.7f is slightly below 0.7 and would
  // otherwise give 699 ms.
  const std::int64_t length = util::saturating_int(std::round(static_cast<double>(seconds) * 1000.0));
  if (changed_ms == 0) return 0;
  // Subtracted in 64 bits, since two 32-bit times can lie further apart than 32 bits hold. With
  // 1.7 s, a change at 1000 and now 2350, 1700 - 1350 leaves 350 ms, so alpha is 0.5.
  const std::int64_t remaining = length - (std::int64_t{now_ms} - changed_ms);
  if (remaining <= 0) return 0;
  if (remaining >= kFadeOutMs) return 1;
  return static_cast<float>(remaining) / static_cast<float>(kFadeOutMs);
}

float weapon_fade(const HudSettings& settings, const hudstate::HudState& hud) {
  if (!settings.hud_enable || hud.ammo_hidden) return 0;
  return hud_fade(settings.hud_fade_ammodisplay, hud.ammo_changed_ms, hud.now_ms);
}

float menu_fade(const hudstate::HudState& hud, const input::DvarTable& dvars, std::uint8_t element) {
  const HudSettings settings = hud_settings(dvars);
  if (!hud.live) return 0;
  switch (element) {
    case kFadeDpad:
    case kFadeWeapon: return weapon_fade(settings, hud);
    // Does not pass through `weapon_fade`, so neither `hud_enable` nor `ammo_hidden` affects the
    // compass.
    case kFadeCompass: return hud_fade(settings.hud_fade_compass, hud.compass_changed_ms, hud.now_ms);
    default: return 1;
  }
}

// The period is looked up in `dvars`, the rest comes from `settings`; pass a record read from the
// same table to keep them consistent.
hudstate::RadarSweepSettings radar_sweep_settings(const input::DvarTable& dvars, const HudSettings& settings) {
  return {hudstate::radar_update_period(dvars), settings.compassMaxRange, settings.compassRadarLineThickness,
          settings.cg_hudMapRadarLineThickness};
}

}  // namespace ownerdraw
