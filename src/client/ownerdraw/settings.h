// The HUD items' switches, fade times and compass geometry, read from the client's dvars into one plain
// record every time an item asks, so a change typed at the console shows on the next item drawn. Also the
// HUD fade rule every fading item shares, and the fades the menus ask for by element.
//
//   const ownerdraw::HudSettings settings = ownerdraw::hud_settings(dvars);
//   const float alpha = ownerdraw::hud_fade(settings.hud_fade_compass, hud.compass_changed_ms, hud.now_ms);
//
// Client only.
#pragma once

#include <cstdint>

#include "client/hudstate/state.h"
#include "client/input/cvar.h"

namespace ownerdraw {

// Which talking players the HUD lists.
inline constexpr std::uint8_t kTalkNone = 0;
inline constexpr std::uint8_t kTalkAll = 1;
inline constexpr std::uint8_t kTalkFriendly = 2;
inline constexpr std::uint8_t kTalkEnemy = 3;

// Each field is read from the dvar of its name; fade times are seconds, 0 never fading.
struct HudSettings {
  bool hud_enable = true;
  std::uint8_t cg_drawTalk = kTalkAll;
  bool cg_drawHealth = false;
  bool cg_drawBreathHint = true;
  bool cg_drawMantleHint = true;
  std::int32_t cg_cursorHints = 4;
  float hud_fade_ammodisplay = 0;
  float hud_fade_healthbar = 2;
  float hud_fade_compass = 0;
  float hud_fade_stance = 1.7f;
  float hud_fade_offhand = 0;
  float hud_fade_sprint = 1.7f;
  float compassSize = 1;
  float compassMaxRange = 2500;
  float compassObjectiveWidth = 20;
  float compassObjectiveHeight = 20;
  float compassObjectiveIconWidth = 16;
  float compassObjectiveIconHeight = 16;
  float compassObjectiveMaxRange = 2048;
  float compassObjectiveMinAlpha = 1;
  float compassRadarPingFadeTime = 4;
  float compassSoundPingFadeTime = 2;
  float compassRadarLineThickness = 0.4f;
  float cg_hudMapRadarLineThickness = 0.15f;
  bool compassRotation = true;
  bool g_compassShowEnemies = false;
  bool operator==(const HudSettings&) const = default;
};

// Never fails: a missing or unparsable dvar keeps its default. Only a bad `cg_drawTalk` is reported (a
// warning deduplicated under "draw-talk") and drawn as ALL.
HudSettings hud_settings(const input::DvarTable& dvars);

// The menus' elements of `hudfade`.
inline constexpr std::uint8_t kFadeDpad = 0;
inline constexpr std::uint8_t kFadeWeapon = 1;
inline constexpr std::uint8_t kFadeCompass = 2;
inline constexpr std::uint8_t kFadeScoreboard = 3;

// Full strength until 700 ms before the end of `seconds` after `changed_ms`, then linear to 0; a setting
// of 0 never fades and a change time of 0 (never changed) hides.
float hud_fade(float seconds, std::int32_t changed_ms, std::int32_t now_ms);

// The weapon fade the ammo, weapon and action-slot items show on: 0 with the HUD off or the ammo display
// hidden, else the fade of `hud_fade_ammodisplay` on the last ammo change.
float weapon_fade(const HudSettings& settings, const hudstate::HudState& hud);

// 0 while the HUD is not live; the D-pad and weapon fade on the ammo display (0 with the HUD off or the
// ammo hidden), the compass on the compass view, anything else 1.
float menu_fade(const hudstate::HudState& hud, const input::DvarTable& dvars, std::uint8_t element);

// The radar sweep's inputs for this frame.
hudstate::RadarSweepSettings radar_sweep_settings(const input::DvarTable& dvars, const HudSettings& settings);

}  // namespace ownerdraw
