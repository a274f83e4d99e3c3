#include "testkit/install/selftest_sounds.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "testkit/riff_wave.h"
#include "testkit/sound_aliases.h"

namespace testkit {
namespace {

constexpr std::uint32_t kLooping = 1;

// A short bright tone: over well before the next measurement, far above the EQ's 300 Hz corner.
ZoneWriter::Sound tone_alias(std::string name, std::uint32_t channel, float distance_max, std::uint32_t flags = 0) {
  return alias_list(name, {{.name = name,
                            .sound = loaded_file(tone_sound(fmt::format("selftest/{}.wav", name), 1'000, 2'205)),
                            .values = {.distance_min = 100, .distance_max = distance_max, .flags = flags | channel << 8}}});
}

std::string wave_file(float frequency) {
  const std::vector<std::int16_t> samples = tone_samples(frequency, 22'050, 22'050, 1);
  const std::vector<std::uint8_t> bytes = riff_wave_pcm16(samples, 22'050, 1);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::vector<std::string> footstep_alias_names() {
  std::vector<std::string> names;
  for (const std::string_view quiet : {"", "q"}) {
    for (const std::string_view local : {"", "_plr"}) {
      for (const std::string_view step : {"step_sprint", "step_run", "step_walk", "step_prone", "land"}) {
        names.push_back(fmt::format("{}{}{}_default", quiet, step, local));
      }
      for (const std::string_view kind : {"sprint", "run", "walk"}) {
        const std::string gear = fmt::format("{}gear_rattle{}_{}", quiet, local, kind);
        // The concrete floor's list above holds these two already.
        if (gear != "gear_rattle_run" && gear != "qgear_rattle_walk") names.push_back(gear);
      }
    }
  }
  return names;
}

void add_selftest_sounds(SyntheticInstall& install) {
  ZoneBuilder& front = install.zone("code_post_gfx_mp");
  for (const char* name : {"mouse_click", "mouse_over", "mouse_submenu_over"}) front.sound(tone_alias(name, kSoundMenuChannel, 0));
  front.sound(tone_alias("music_mainmenu_mp", kSoundMusicChannel, 0));

  ZoneBuilder& maps = install.zone("localized_common_mp");
  std::size_t count = 0;
  const auto add = [&](ZoneWriter::Sound list) {
    maps.sound(std::move(list));
    count += 1;
  };
  add(tone_alias("weap_ak47_fire_npc", kSoundWeaponChannel, 2'000));
  for (const char* name : {"weap_sniper_breathin", "weap_sniper_heartbeat", "weap_sniper_breathout", "weap_sniper_breathgasp"}) {
    add(tone_alias(name, kSoundUiChannel, 0));
  }
  add(tone_alias("whizby", kSoundWeaponChannel, 1'000));
  for (const char* name : {"bullet_small", "bullet_large", "bullet_ap", "bulletspray_small", "grenade_explode", "rocket_explode"}) {
    add(tone_alias(fmt::format("{}_concrete", name), kSoundImpactChannel, 1'000));
  }
  // The movement and landing sounds of a concrete floor, for the local and a remote player, quiet or not,
  // and the sound the client plays for every brush through foliage.
  for (const char* name : {"step_run_concrete", "gear_rattle_run", "land_concrete", "land_plr_concrete", "land_damage",
                           "qstep_walk_concrete", "qgear_rattle_walk", "qland_plr_concrete", "movement_foliage"}) {
    add(tone_alias(name, kSoundBodyChannel, 1'000));
  }
  // Every player's steps, gear and landings on any surface (the "default" names each surface falls back to),
  // for the local player ("_plr") and the others, quiet ("q") or not.
  for (const std::string& name : footstep_alias_names()) add(tone_alias(name, kSoundBodyChannel, 1'000));
  add(tone_alias(std::string(kSelftestLoop), kSoundBodyChannel, 1'000, kLooping));
  add(tone_alias(std::string(kSelftestTurretFire), kSoundWeaponChannel, 2'000));
  // The loop a concussion shock plays on its victim, heard as the player's own (no distance).
  add(tone_alias("shellshock_loop", kSoundUiChannel, 0, kLooping));
  // The goggles' power-up and power-down, which the client plays as the player's own when they go on and off.
  for (const char* name : {"item_nightvision_on", "item_nightvision_off"}) add(tone_alias(name, kSoundUiChannel, 0));
  // A melee hit plays one of these where its weapon names no sound of its own (the knife always): on a body or
  // on anything else.
  for (const char* name : {"melee_hit", "melee_hit_other", "melee_knife_hit_body", "melee_knife_hit_other"}) {
    add(tone_alias(name, kSoundImpactChannel, 1'000));
  }
  add(alias_list("amb_selftest_wind", {{.name = "amb_selftest_wind",
                                        .sound = streamed_file("ambient", "selftest_wind.wav"),
                                        .values = {.distance_max = 0, .flags = kLooping | kSoundAmbientChannel << 8}}}));
  add(alias_list("mus_selftest_theme", {{.name = "mus_selftest_theme",
                                         .sound = streamed_file("music", "selftest_theme.wav"),
                                         .values = {.distance_max = 0, .flags = kSoundMusicChannel << 8}}}));
  install.main_files.emplace_back("sound/ambient/selftest_wind.wav", wave_file(330));
  install.main_files.emplace_back("sound/music/selftest_theme.wav", wave_file(523));
  // Silent fillers (no sound file): the size of a real game's tables at a few bytes each.
  for (std::size_t i = 0; count < kSelftestAliasCount; ++i) {
    add(alias_list(fmt::format("selftest_filler_{:04}", i), {{.name = fmt::format("selftest_filler_{:04}", i)}}));
  }
}

}  // namespace testkit
