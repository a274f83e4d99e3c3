// A sound bank built in memory, for tests of the mixer and the engine that need aliases and channels but no
// fastfile (the zone writer's alias records are testkit/sound_aliases.h): decoded tones and constant
// levels, variants with any values, channel definitions in order. Header only, for tests.
//
//   audio::SoundBank bank = audio::testing::BankBuilder()
//       .channel({.name = "weapon", .priority = 5, .spatial = true, .max_voices = 8})
//       .alias("shot", {.source = audio::MemorySource{audio::testing::tone(440, 4'800, 48'000)},
//                       .name = "shot", .dist_max = 1'000})
//       .build();
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "audio/bank/bank.h"
#include "util/ascii.h"

namespace audio::testing {

// A sine tone of `frames` frames, every channel alike.
inline std::shared_ptr<const DecodedSound> tone(float frequency, std::uint32_t frames, std::uint32_t sample_rate,
                                                std::uint8_t channels = 1, float amplitude = 0.5f) {
  auto sound = std::make_shared<DecodedSound>();
  sound->sample_rate = sample_rate;
  sound->channel_count = channels;
  sound->samples.reserve(std::size_t{frames} * channels);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    const auto value =
        static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * frequency * t)));
    for (std::uint8_t c = 0; c < channels; ++c) sound->samples.push_back(value);
  }
  return sound;
}

// `frames` frames of one value per channel: levels that a test reads back exactly.
inline std::shared_ptr<const DecodedSound> level(std::vector<std::int16_t> per_channel, std::uint32_t frames,
                                                 std::uint32_t sample_rate) {
  auto sound = std::make_shared<DecodedSound>();
  sound->sample_rate = sample_rate;
  sound->channel_count = static_cast<std::uint8_t>(per_channel.size());
  for (std::uint32_t i = 0; i < frames; ++i) sound->samples.insert(sound->samples.end(), per_channel.begin(), per_channel.end());
  return sound;
}

class BankBuilder {
 public:
  BankBuilder& channel(ChannelDef def) {
    bank_.channels.push_back(std::move(def));
    return *this;
  }
  // Appends a variant to the list `list` (made on first use); an empty name takes the list's.
  BankBuilder& alias(std::string list, SoundAlias variant) {
    if (variant.name.empty()) variant.name = list;
    AliasList& entry = bank_.alias_map[util::to_lower(list)];
    if (entry.variants.empty()) bank_.lists += 1;
    entry.variants.push_back(std::make_shared<const SoundAlias>(std::move(variant)));
    entry.play_counts.push_back(0);
    bank_.aliases += 1;
    return *this;
  }
  SoundBank build() { return std::move(bank_); }

 private:
  SoundBank bank_;
};

}  // namespace audio::testing
