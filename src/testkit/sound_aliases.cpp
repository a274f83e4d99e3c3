/*
 * Turns plain test values into the records that the zone writer takes. alias_list calls
 * alias_record for each alias, which packs the numbers through alias_words and attaches the sound,
 * curve and speaker map. Sounds come from loaded_file, usually around a tone_sound, or from
 * streamed_file. Floats bound for plain words go through bits, which keeps their bit pattern.
 */
#include "testkit/sound_aliases.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "util/check.h"

namespace testkit {
namespace {

// Keeps the pattern, not the value: 1.0f becomes 0x3F800000, where a cast would give 1.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Entries keep the order of the list, and an empty list gives a map with entry_count 0. More than
// six fail the check before any is copied.
ZoneWriter::ChannelMap channel_map(const std::vector<SpeakerLevel>& levels) {
  ORVIK_CHECK(levels.size() <= 6, "a speaker list holds six entries");
  ZoneWriter::ChannelMap map;
  map.entry_count = static_cast<std::uint32_t>(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    map.levels[i] = {levels[i].speaker, 2, bits(levels[i].input0), bits(levels[i].input1)};
  }
  return map;
}

}  // namespace

std::vector<std::uint8_t> tone_pcm16(float frequency, std::uint32_t frames, std::uint32_t sample_rate,
                                     std::uint32_t channels, float amplitude) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::size_t{frames} * channels * 2);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // Computed afresh from the frame index in double, so no rounding error builds up along the
    // tone.
    const double phase = 2 * std::numbers::pi * frequency * i / sample_rate;
    // The amplitude must stay within -1 to 1 for the sample to fit 16 bits; 0.5 peaks at about
    // 16384.
    const auto sample = static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(phase)));
    for (std::uint32_t c = 0; c < channels; ++c) {
      // Low byte first: a sample of -2 is written as 0xFE, 0xFF.
      bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
    }
  }
  return bytes;
}

ZoneWriter::LoadedSound tone_sound(std::string name, float frequency, std::uint32_t frames, std::uint32_t sample_rate,
                                   std::uint32_t channels) {
  ZoneWriter::LoadedSound sound;
  sound.name = std::move(name);
  // Format, bit depth and channel count must describe the bytes that tone_pcm16 makes. The
  // defaults give 441 frames of 2 bytes, 882 bytes or 20 ms.
  sound.format = 1;
  sound.sample_rate = sample_rate;
  sound.bits_per_sample = 16;
  sound.channel_count = channels;
  sound.data = tone_pcm16(frequency, frames, sample_rate, channels);
  return sound;
}

std::array<std::uint32_t, 16> alias_words(const AliasValues& v) {
  // Words at 20, 24 to 44, 48, 52 to 64, 68, then 76 to 84.
  std::array<std::uint32_t, 16> words{};
  // The index follows the offsets listed above, which have gaps: words 1 to 6 lie at 24 to 44,
  // word 7 at 48, word 8 at 52 and word 12 at 68. Words not set here stay zero.
  words[1] = bits(v.volume_min);
  words[2] = bits(v.volume_max);
  words[3] = bits(v.pitch_min);
  words[4] = bits(v.pitch_max);
  words[5] = bits(v.distance_min);
  words[6] = bits(v.distance_max);
  words[7] = v.flags;
  words[8] = bits(v.slave_percentage);
  words[9] = bits(v.probability);
  words[12] = static_cast<std::uint32_t>(v.start_delay_ms);
  return words;
}

ZoneWriter::SpeakerMap speaker_map(std::string name, const std::vector<SpeakerLevel>& mono,
                                   const std::vector<SpeakerLevel>& stereo) {
  ZoneWriter::SpeakerMap map;
  map.name = std::move(name);
  // Each group has two channel maps, so the second group starts at index 2; the other maps keep
  // their initial state.
  map.maps[0] = channel_map(mono);
  map.maps[2] = channel_map(stereo);
  return map;
}

ZoneWriter::SoundCurve falloff_curve(std::string name, const std::vector<std::array<float, 2>>& knots) {
  ORVIK_CHECK(knots.size() <= 8, "a curve holds eight knots");
  ZoneWriter::SoundCurve curve;
  curve.name = std::move(name);
  curve.knot_count = static_cast<std::uint32_t>(knots.size());
  for (std::size_t i = 0; i < knots.size(); ++i) curve.knots[i] = knots[i];
  return curve;
}

ZoneWriter::Ref<ZoneWriter::SoundFile> loaded_file(ZoneWriter::LoadedSound sound) {
  // The kind tells which members count: 1 goes with loaded, 2 with folder and file.
  return ZoneWriter::Ref<ZoneWriter::SoundFile>::of(
      {.kind = 1, .loaded = ZoneWriter::Ref<ZoneWriter::LoadedSound>::of(std::move(sound))});
}

ZoneWriter::Ref<ZoneWriter::SoundFile> streamed_file(std::string folder, std::string file) {
  return ZoneWriter::Ref<ZoneWriter::SoundFile>::of({.kind = 2, .folder = std::move(folder), .file = std::move(file)});
}

ZoneWriter::SoundAlias alias_record(const TestAlias& alias) {
  ZoneWriter::SoundAlias record;
  // The order is fixed by position: name, subtitle, chain, secondary. A text that was not given
  // stays an empty optional.
  record.texts = {alias.name, alias.subtitle, alias.chain, alias.secondary};
  record.sound_file = alias.sound;
  record.values = alias_words(alias.values);
  if (alias.curve) record.curve = ZoneWriter::Ref<ZoneWriter::SoundCurve>::of(*alias.curve);
  if (alias.speakers) record.speaker_map = ZoneWriter::Ref<ZoneWriter::SpeakerMap>::of(*alias.speakers);
  return record;
}

ZoneWriter::Sound alias_list(std::string name, const std::vector<TestAlias>& aliases) {
  ZoneWriter::Sound list;
  list.name = std::move(name);
  for (const TestAlias& alias : aliases) list.aliases.push_back(alias_record(alias));
  return list;
}

}  // namespace testkit
