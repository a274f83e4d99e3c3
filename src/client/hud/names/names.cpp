/*
 * Builds the player names and head icons to draw for one frame. The per-frame entry clears the
 * previous results, lets a friendly pass and a crosshair pass propose names, then adds the icons.
 * Both name passes turn visibility times kept in the state into an alpha and end in one shared
 * push step, which drops invisible names and merges duplicates. Those times must survive between
 * frames, or names could neither wait out their fade-in nor fade out. The settings come from
 * dvars, with the struct's defaults filling the gaps.
 */
#include "client/hud/names/names.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "logging/log.h"
#include "util/decimal.h"
#include "util/saturate.h"
#include "util/utf8.h"

namespace hud::names {

namespace {

// A client beyond the team table counts as team 0, so callers need no bounds check of their own.
std::uint8_t team_of(const NameFrame& frame, std::uint16_t client) {
  return client < frame.teams.size() ? frame.teams[client] : 0;
}

// Visible from now: a stretch that was not running starts now.
void mark_visible(Seen& seen, std::int32_t now) {
  if (!seen.visible) {
    seen.visible = true;
    seen.since = now;
  }
  seen.last = now;
}

// There is no ramp up: the name stays at 0 until it has been held for fade_in, then appears at
// full alpha and falls linearly after the last sighting. With since 1000, last 1500, now 1600,
// fade_in 100 and fade_out 400, held is 500 and gone is 100, giving 300 / 400 = 0.75.
float fade_alpha(std::int32_t now, std::int32_t since, std::int32_t last, std::int32_t fade_in, std::int32_t fade_out) {
  // In 64 bits: times come from a long-running server clock and the fades from dvars.
  const std::int64_t held = std::int64_t{last} - since;
  const std::int64_t gone = std::int64_t{now} - last;
  // A fade_out of 0 returns here even when the name is visible now, since gone is 0 too, which
  // also keeps that case away from the division.
  if (held < fade_in || gone >= fade_out) return 0;
  return static_cast<float>(fade_out - gone) / static_cast<float>(fade_out);
}

float distance_squared(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  float sum = 0;
  for (std::size_t i = 0; i < 3; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum;
}

void friendly_names(NameState& state, const NameFrame& frame, const NameSettings& settings,
                    const TeamColours& colours) {
  // Players absent from this frame lose their entry, so one who comes back starts a new stretch
  // instead of resuming old times.
  std::erase_if(state.seen, [&](const auto& entry) {
    return std::ranges::none_of(frame.players, [&](const NamePlayer& p) { return p.client == entry.first; });
  });
  const float max_squared = settings.max_distance * settings.max_distance;
  for (const NamePlayer& player : frame.players) {
    const std::uint8_t team = team_of(frame, player.client);
    // Local team 0 gets no friendly names, 3 gets everyone's, and other teams get their own
    // members'. Erasing the entry drops a fade in progress when a player changes sides.
    if (frame.local_team == 0 || (frame.local_team != 3 && team != frame.local_team)) {
      state.seen.erase(player.client);
      continue;
    }
    Seen& seen = state.seen[player.client];
    // Stays at the last sighting unless the player is visible this frame, which is what makes the
    // alpha decline afterwards.
    std::int32_t shown_until = seen.last;
    const auto visible = [&] {
      ++state.names_visible;
      mark_visible(seen, frame.now);
      shown_until = frame.now;
    };
    // The order matters: hidden overrides through_walls, and through_walls skips the state, sight
    // and distance tests. Clearing visible leaves since and last alone, so the name can still fade
    // out, but the next sighting restarts since and must wait out the fade-in again.
    if (frame.hidden) {
      seen.visible = false;
    } else if (settings.through_walls) {
      visible();
    } else if (player.state != 1 || !player.in_sight) {
      seen.visible = false;
    } else if (distance_squared(player.position, frame.view_origin) <= max_squared) {
      visible();
    } else {
      seen.visible = false;
    }
    const float alpha =
        fade_alpha(frame.now, seen.since, shown_until, settings.friendly_fade_in, settings.friendly_fade_out);
    push_name(frame, frame.local_team, state, player, alpha, false, colours);
  }
}

void crosshair_name(NameState& state, const NameFrame& frame, const NameSettings& settings,
                    const TeamColours& colours) {
  // The client is the one remembered in the state, not necessarily a current target, so the name
  // goes on fading after the crosshair has moved off it.
  const auto player = std::ranges::find(frame.players, state.crosshair_client, &NamePlayer::client);
  if (player == frame.players.end()) return;
  const bool friendly =
      frame.local_team != 0 && (frame.local_team == 3 || frame.local_team == team_of(frame, player->client));
  const std::int32_t fade_in = friendly ? settings.friendly_fade_in : settings.enemy_fade_in;
  const std::int32_t fade_out = friendly ? settings.friendly_fade_out : settings.enemy_fade_out;
  const float alpha = fade_alpha(frame.now, state.crosshair_since, state.crosshair_last, fade_in, fade_out);
  push_name(frame, frame.local_team, state, *player, alpha, true, colours);
}

void head_icons(NameState& state, const NameFrame& frame, const NameSettings& settings) {
  for (const NamePlayer& p : frame.players) {
    if (!p.in_sight && !settings.through_walls) continue;
    const std::array<float, 2> at{p.position[0], p.position[1]};
    float offset = 0;
    // A script icon on a team 0 player is shown to everyone. It also raises the offset, so that a
    // status icon lands above it.
    if (p.has_script_icon == 1 && (frame.local_team == 3 || p.team == 0 || p.team == frame.local_team)) {
      state.head_icons.push_back(
          {std::nullopt, p.script_icon, at, p.position[2] + 21, settings.script_icon_size, settings.constant_size_icons});
      offset = 16 + settings.script_icon_size;
    }
    std::optional<HeadIcon> icon;
    // At most one status icon is chosen: killcam first, then lost connection, then talking.
    if (p.in_killcam) {
      icon = HeadIcon{"headiconyouinkillcam", 0, at, 0, settings.killcam_icon_size, true};
    } else if (p.lost_connection) {
      icon = HeadIcon{"headicondisconnected", 0, at, 0, settings.connection_icon_size, false};
    } else if (p.talking && (frame.local_team == 3 || team_of(frame, p.client) == frame.local_team)) {
      icon = HeadIcon{"headicontalkballoon", 0, at, 0, settings.voice_icon_size, false};
      offset -= 5;
    }
    if (icon) {
      // Set last because the offset depends on the choices above. At z 100 with a script icon of
      // size 16, a talk balloon goes to 100 + (16 + 16 - 5) + 21 = 148, against 121 for the script
      // icon.
      icon->height = p.position[2] + offset + 21;
      state.head_icons.push_back(*icon);
    }
  }
}

}  // namespace

float dvar_number(const input::DvarTable& dvars, std::string_view name, float fallback) {
  const auto text = input::cvar::get(dvars, name);
  if (!text) return fallback;
  // An unset dvar falls back silently, while text that does not parse also logs a warning.
  if (const auto value = util::parse_float(util::trim_unicode(*text))) return *value;
  static logging::dedup::DedupSite site;
  logging::warn(site, name, "orvik::hud::names", "hud dvar is not a number, using its default", {{"cvar", name}});
  return fallback;
}

// The fallback passes through a float, so it stays exact up to a magnitude of 16777216.
std::int32_t dvar_whole(const input::DvarTable& dvars, std::string_view name, std::int32_t fallback) {
  return util::saturating_int(dvar_number(dvars, name, static_cast<float>(fallback)));
}

void push_name(const NameFrame& frame, std::uint8_t own_team, NameState& state, const NamePlayer& player, float alpha,
               bool crosshair, const TeamColours& colours) {
  // Written as a negated comparison so that a NaN alpha is rejected too.
  if (player.client >= frame.names.size() || !(alpha > 0.0001f) || frame.names[player.client].empty()) return;
  // Keeps one entry per client when both passes name the same player. A friendly alpha of 0.4 and
  // a crosshair alpha of 0.75 leave one name at 0.75, marked as crosshair.
  if (const auto found = std::ranges::find(state.names, player.client, &NameEntry::client);
      found != state.names.end()) {
    found->alpha = std::max(found->alpha, alpha);
    found->crosshair = found->crosshair || crosshair;
    return;
  }
  const auto rank = player.client < frame.ranks.size() ? frame.ranks[player.client] : std::array<std::uint8_t, 2>{};
  state.names.push_back({frame.names[player.client], colours[team_of(frame, player.client) == own_team ? 0 : 1],
                         alpha, {player.position[0], player.position[1]}, player.position[2] + 10, player.client,
                         crosshair, rank[0], rank[1]});
}

void update(NameState& state, const NameFrame& frame, const NameSettings& settings, const TeamColours& colours) {
  state.names.clear();
  state.head_icons.clear();
  state.names_visible = 0;
  if (!frame.enabled) {
    state.seen.clear();
    return;
  }
  if (settings.draw_friendly) friendly_names(state, frame, settings, colours);
  if (frame.crosshair) {
    const bool enemy = (frame.crosshair->kind & kEnemyTarget) != 0;
    const std::int64_t fade_out = enemy ? settings.enemy_fade_out : settings.friendly_fade_out;
    // A short loss of the same target does not restart the fade-in. With last 1000 and fade_out
    // 500, returning at 1400 keeps since, while returning at 1501 resets it. This must read
    // crosshair_last before it is overwritten below.
    if (frame.crosshair->client != state.crosshair_client ||
        std::int64_t{frame.now} - state.crosshair_last > fade_out) {
      state.crosshair_since = frame.now;
      state.crosshair_client = frame.crosshair->client;
    }
    state.crosshair_last = frame.now;
  }
  if (settings.draw_crosshair) crosshair_name(state, frame, settings, colours);
  head_icons(state, frame, settings);
}

}  // namespace hud::names

namespace netplay {

hud::names::NameSettings name_draw_settings(const input::DvarTable& dvars) {
  using hud::names::dvar_number;
  using hud::names::dvar_whole;
  const hud::names::NameSettings d;
  // Any nonzero number switches the setting on, 0.5 included.
  const auto on = [&](std::string_view name, bool fallback) { return dvar_number(dvars, name, fallback ? 1 : 0) != 0; };
  hud::names::NameSettings s;
  s.draw_friendly = on("cg_drawFriendlyNames", d.draw_friendly);
  s.draw_crosshair = on("cg_drawCrosshairNames", d.draw_crosshair);
  s.friendly_fade_in = dvar_whole(dvars, "cg_friendlyNameFadeIn", d.friendly_fade_in);
  s.friendly_fade_out = dvar_whole(dvars, "cg_friendlyNameFadeOut", d.friendly_fade_out);
  s.enemy_fade_in = dvar_whole(dvars, "cg_enemyNameFadeIn", d.enemy_fade_in);
  s.enemy_fade_out = dvar_whole(dvars, "cg_enemyNameFadeOut", d.enemy_fade_out);
  s.max_distance = dvar_number(dvars, "cg_overheadNamesMaxDist", d.max_distance);
  s.near_distance = dvar_number(dvars, "cg_overheadNamesNearDist", d.near_distance);
  s.far_distance = dvar_number(dvars, "cg_overheadNamesFarDist", d.far_distance);
  s.far_scale = dvar_number(dvars, "cg_overheadNamesFarScale", d.far_scale);
  s.name_size = dvar_number(dvars, "cg_overheadNamesSize", d.name_size);
  s.icon_size = dvar_number(dvars, "cg_overheadIconSize", d.icon_size);
  s.rank_size = dvar_number(dvars, "cg_overheadRankSize", d.rank_size);
  s.font = dvar_whole(dvars, "cg_overheadNamesFont", d.font);
  s.through_walls = on("cg_drawThroughWalls", d.through_walls);
  s.icon_min_screen_radius = dvar_number(dvars, "cg_headIconMinScreenRadius", d.icon_min_screen_radius);
  s.script_icon_size = dvar_number(dvars, "cg_scriptIconSize", d.script_icon_size);
  s.constant_size_icons = on("cg_constantSizeHeadIcons", d.constant_size_icons);
  s.killcam_icon_size = dvar_number(dvars, "cg_youInKillCamSize", d.killcam_icon_size);
  s.connection_icon_size = dvar_number(dvars, "cg_connectionIconSize", d.connection_icon_size);
  s.voice_icon_size = dvar_number(dvars, "cg_voiceIconSize", d.voice_icon_size);
  return s;
}

}  // namespace netplay
