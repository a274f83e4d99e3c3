// Test support for the audio self-test: a map bank that meets every threshold of the engine checks (33
// channels, more than 5,000 aliases, the shot, footstep, impact, whizby, hold-breath, movement and loop
// aliases as tones) and a front-end bank with the four menu sounds, each doctored through its options.
// Header only, for tests.
//
//   audio::SoundBank bank = sound::testing::selftest_bank({.alias_count = 5'000});
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "audio/bank/testing/bank_builder.h"
#include "client/sound/footsteps.h"

namespace sound::testing {

struct SelftestBankOptions {
  std::size_t channel_count = 33;
  std::size_t alias_count = 5'001;  // variants, fillers making up the difference
  bool shot = true;                 // weap_ak47_fire_npc
  bool hold_breath = true;
  bool loop = true;  // a looping alias fit for an entity
  std::vector<std::string> extra_aliases{};  // more tones on the body channel
};

inline constexpr std::uint8_t kMenuChannel = 0;
inline constexpr std::uint8_t kWeaponChannel = 1;
inline constexpr std::uint8_t kImpactChannel = 2;
inline constexpr std::uint8_t kBodyChannel = 5;
inline constexpr std::uint8_t kImpactVoiceLimit = 8;

// Every alias the movement expectations name first in each of their groups.
inline std::vector<std::string> movement_aliases() {
  struct Row {
    std::uint32_t code, parameter;
    bool local, quiet;
  };
  const Row rows[] = {{82, 0, true, false}, {82, 0, false, false}, {111, 30, true, false}, {73, 5, false, false},
                      {76, 5, false, false}, {74, 5, false, true}, {82, 0, true, true}};
  std::vector<std::string> names;
  for (const Row& row : rows) {
    for (const auto& group : footstep_alias(row.code, row.parameter, row.local, row.quiet).lists) names.push_back(group.front());
  }
  return names;
}

inline audio::SoundBank selftest_bank(const SelftestBankOptions& options = {}) {
  using audio::testing::tone;
  audio::testing::BankBuilder builder;
  const std::vector<audio::ChannelDef> named = {
      {.name = "menu", .priority = 5},
      {.name = "weapon", .priority = 8, .spatial = true},
      {.name = "bulletimpact", .priority = 4, .spatial = true, .max_voices = kImpactVoiceLimit},
      {.name = "ambient", .priority = 3},
      {.name = "music", .priority = 3},
      {.name = "body", .priority = 6, .spatial = true},
  };
  for (std::size_t i = 0; i < options.channel_count; ++i) {
    builder.channel(i < named.size() ? named[i] : audio::ChannelDef{.name = fmt::format("spare{}", i), .priority = 1});
  }
  // A short bright tone: gone well before each next measurement, and far above the EQ's 300 Hz corner.
  const auto sound = tone(1'000, 4'800, 48'000);
  const auto add = [&](const std::string& name, std::uint8_t channel, float dist_max, bool looping = false) {
    builder.alias(name, {.source = audio::MemorySource{sound}, .dist_max = dist_max, .looping = looping, .channel = channel});
  };
  if (options.shot) add("weap_ak47_fire_npc", kWeaponChannel, 2'000);
  if (options.hold_breath) {
    for (const char* name : {"weap_sniper_breathin", "weap_sniper_heartbeat", "weap_sniper_breathout", "weap_sniper_breathgasp"}) {
      add(name, kMenuChannel, 0);
    }
  }
  add("step_run_concrete", kBodyChannel, 1'000);
  add("whizby", kWeaponChannel, 1'000);
  add("bullet_large_concrete", kImpactChannel, 1'000);
  for (const char* name : {"bullet_small", "bullet_ap", "bulletspray_small", "grenade_explode", "rocket_explode"}) {
    add(fmt::format("{}_concrete", name), kImpactChannel, 1'000);
  }
  for (const std::string& name : movement_aliases()) add(name, kBodyChannel, 1'000);
  for (const std::string& name : options.extra_aliases) add(name, kBodyChannel, 1'000);
  if (options.loop) add("emt_hum_loop", kBodyChannel, 1'000, true);
  audio::SoundBank bank = builder.build();
  // Fillers make up the count asked for, one variant each.
  std::size_t filler = 0;
  while (bank.aliases < options.alias_count) {
    const std::string name = fmt::format("filler_{:05}", filler++);
    bank.alias_map[name].variants.push_back(std::make_shared<const audio::SoundAlias>(
        audio::SoundAlias{.source = audio::MemorySource{sound}, .name = name, .channel = kMenuChannel}));
    bank.alias_map[name].play_counts.push_back(0);
    bank.lists += 1;
    bank.aliases += 1;
  }
  return bank;
}

// The front end's tables: the channels "menu" and "music" and the four menu sounds.
inline audio::SoundBank menu_bank(std::uint8_t click_channel = kMenuChannel, std::uint8_t music_channel = 1) {
  audio::testing::BankBuilder builder;
  builder.channel({.name = "menu", .priority = 5}).channel({.name = "music", .priority = 3});
  const auto sound = audio::testing::tone(1'000, 480, 48'000);
  builder.alias("mouse_click", {.source = audio::MemorySource{sound}, .channel = click_channel});
  builder.alias("mouse_over", {.source = audio::MemorySource{sound}, .channel = kMenuChannel});
  builder.alias("mouse_submenu_over", {.source = audio::MemorySource{sound}, .channel = kMenuChannel});
  builder.alias("music_mainmenu_mp", {.source = audio::MemorySource{sound}, .channel = music_channel});
  return builder.build();
}

}  // namespace sound::testing
