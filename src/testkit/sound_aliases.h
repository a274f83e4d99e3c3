// Alias lists for tests: the zone writer's sound records (ZoneWriter::Sound, LoadedSound, SoundCurve,
// SpeakerMap) built from plain values. A loaded sound is a 16-bit PCM sine tone; an alias's volumes,
// pitches, distances, flags, slave percentage, probability and start delay are placed in the record's
// words where the audio engine reads them; curves and speaker maps take their knots and levels as floats.
//
//   ZoneWriter::Sound list = testkit::alias_list("weap_fire", {
//       {.name = "weap_fire", .sound = testkit::loaded_file(testkit::tone_sound("fire.wav", 440)),
//        .values = {.distance_max = 2'000, .flags = 3u << 8}}});
//   zone_builder.sound(list);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testkit/zone_writer.h"

namespace testkit {

// A sine tone of `frames` frames as interleaved 16-bit little-endian samples, every channel alike.
std::vector<std::uint8_t> tone_pcm16(float frequency, std::uint32_t frames, std::uint32_t sample_rate,
                                     std::uint32_t channels = 1, float amplitude = 0.5f);
// A loaded sound of PCM (format 1) 16-bit samples holding that tone.
ZoneWriter::LoadedSound tone_sound(std::string name, float frequency = 440, std::uint32_t frames = 441,
                                   std::uint32_t sample_rate = 22'050, std::uint32_t channels = 1);

// The values of an alias record that lie in its plain words.
struct AliasValues {
  float volume_min = 1, volume_max = 1;
  float pitch_min = 1, pitch_max = 1;
  float distance_min = 120, distance_max = 1'500;
  std::uint32_t flags = 0;  // bits 8 to 13: the channel
  float slave_percentage = 0;
  float probability = 1;
  std::int32_t start_delay_ms = 0;
};
// ZoneWriter::SoundAlias::values with these at their places.
std::array<std::uint32_t, 16> alias_words(const AliasValues& values);

// One entry of a speaker list: speaker 0 is left, 1 right; input 0's level, then input 1's.
struct SpeakerLevel {
  std::uint32_t speaker = 0;
  float input0 = 0, input1 = 0;
};
// The mono list goes to the first channel map of the first group, the stereo list to the first of the
// second group.
ZoneWriter::SpeakerMap speaker_map(std::string name, const std::vector<SpeakerLevel>& mono,
                                   const std::vector<SpeakerLevel>& stereo);
ZoneWriter::SoundCurve falloff_curve(std::string name, const std::vector<std::array<float, 2>>& knots);

ZoneWriter::Ref<ZoneWriter::SoundFile> loaded_file(ZoneWriter::LoadedSound sound);
ZoneWriter::Ref<ZoneWriter::SoundFile> streamed_file(std::string folder, std::string file);

// One alias of a list. No sound file is a null word; curve and speaker map are written inline when given.
struct TestAlias {
  std::optional<std::string> name{};
  std::optional<std::string> subtitle{}, chain{}, secondary{};
  ZoneWriter::Ref<ZoneWriter::SoundFile> sound{};
  AliasValues values{};
  std::optional<ZoneWriter::SoundCurve> curve{};
  std::optional<ZoneWriter::SpeakerMap> speakers{};
};
ZoneWriter::SoundAlias alias_record(const TestAlias& alias);
ZoneWriter::Sound alias_list(std::string name, const std::vector<TestAlias>& aliases);

}  // namespace testkit
