// Sound records: alias lists (the sound assets), the sound curves and loaded sample data they lead to,
// and the pieces of an alias: its sound file, its speaker map. Every value an alias holds is kept as read;
// what the values mean is the audio engine's business. Curves, loaded sounds, sound files, speaker maps
// and whole alias lists are shared by address between the records that name them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "assets/zone/array.h"
#include "assets/zone/db.h"
#include "assets/zone/stream.h"

namespace assets::zone {

struct SpeakerLevels {
  std::uint32_t speaker = 0;
  std::uint32_t level_count = 0;
  std::array<std::uint32_t, 2> levels{};
  bool operator==(const SpeakerLevels&) const = default;
};

struct SpeakerChannelMap {
  // As read, even above six: index the entries through used().
  std::uint32_t entry_count = 0;
  std::array<SpeakerLevels, 6> entries{};
  std::span<const SpeakerLevels> used() const {
    return std::span(entries).first(std::min<std::size_t>(entry_count, entries.size()));
  }
  bool operator==(const SpeakerChannelMap&) const = default;
};

using ChannelMapRow = std::array<SpeakerChannelMap, 2>;

struct SpeakerMap {
  bool flag = false;
  SharedText name;
  std::array<ChannelMapRow, 2> rows{};
};

inline constexpr std::size_t kSoundCurveKnots = 8;

struct SoundCurve {
  std::array<F32Pair, kSoundCurveKnots> knots{};
  SharedText name;
  // As read, even above eight: the knots in use are used_knots().
  std::uint32_t knot_count = 0;
  std::span<const F32Pair> used_knots() const {
    return std::span(knots).first(std::min<std::size_t>(knot_count, kSoundCurveKnots));
  }
};

struct LoadedSound {
  // Empty when the data pointer is null or the zone was read without keeping data.
  SharedArray<std::uint8_t> data = zone_stream::empty_array<std::uint8_t>();
  SharedText name;
  std::uint32_t format = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t bits_per_sample = 0;
  std::uint32_t channel_count = 0;
  std::array<std::uint32_t, 2> kept{};  // the words at 28 and 32
};

enum class SoundFileKind : std::uint8_t { None, Loaded, Streamed };

struct SoundFile {
  SoundFileKind kind = SoundFileKind::None;
  bool exists = false;
  std::shared_ptr<const LoadedSound> loaded;  // Loaded
  SharedText folder;                          // Streamed: sound/<folder>/<file>
  SharedText file;
};

struct SoundAlias {
  SharedText name;
  SharedText subtitle;
  SharedText chain_alias_name;
  SharedText secondary_alias_name;
  std::shared_ptr<const SoundFile> sound_file;
  std::uint32_t word_20 = 0;
  std::array<std::uint32_t, 6> ranges{};  // volume, pitch and distance pairs
  std::uint32_t flags = 0;
  std::array<std::uint32_t, 4> words_52{};
  std::uint32_t word_68 = 0;
  std::shared_ptr<const SoundCurve> sound_curve;
  std::array<std::uint32_t, 3> words_76{};
  std::shared_ptr<const SpeakerMap> speaker_map;
};

struct Sound {
  SharedText name;
  // Its own length: a list shared by address need not be as long as the count beside its pointer said.
  SharedArray<SoundAlias> aliases = zone_stream::empty_array<SoundAlias>();
};

template <>
struct db::DbKind<Sound> {
  static constexpr DbTable kTable = DbTable::Sounds;
  static SharedText name(const Sound& sound) { return sound.name; }
  // A missing alias list is answered with an empty one under its name; nothing of the default is used.
  static std::shared_ptr<const Sound> make_named(const Sound&, SharedText name);
};
template <>
struct db::DbKind<SoundCurve> {
  static constexpr DbTable kTable = DbTable::SndCurves;
  static SharedText name(const SoundCurve& curve) { return curve.name; }
  static std::shared_ptr<const SoundCurve> make_named(const SoundCurve& fallback, SharedText name) {
    return db::renamed(fallback, std::move(name));
  }
};
template <>
struct db::DbKind<LoadedSound> {
  static constexpr DbTable kTable = DbTable::LoadedSounds;
  static SharedText name(const LoadedSound& sound) { return sound.name; }
  static std::shared_ptr<const LoadedSound> make_named(const LoadedSound& fallback, SharedText name) {
    return db::renamed(fallback, std::move(name));
  }
};

namespace zone_stream {

inline constexpr std::uint32_t kSoundHeaderSize = 12;
inline constexpr std::uint32_t kSoundCurveHeaderSize = 72;
inline constexpr std::uint32_t kLoadedSoundHeaderSize = 44;
inline constexpr std::uint32_t kSoundAliasSize = 92;
inline constexpr std::uint32_t kSpeakerMapSize = 408;

// The fixed pieces of speaker maps, curves and aliases, from a record's bytes at the cursor.
ChannelMapRow read_channel_map_row(RecordCursor& cursor);
std::array<SpeakerLevels, 6> read_speaker_levels6(RecordCursor& cursor);
std::array<F32Pair, kSoundCurveKnots> read_sound_curve_knots(RecordCursor& cursor);
std::array<std::uint32_t, 6> read_words6(RecordCursor& cursor);
std::array<std::uint32_t, 4> read_words4(RecordCursor& cursor);

// The asset forms; `alias` is the address of the pointer field read, when the caller has one.
ZoneResult<std::shared_ptr<const Sound>> read_sound_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                        ZonePointer pointer, std::uint32_t alignment,
                                                        std::uint32_t header_size);
ZoneResult<std::shared_ptr<const SoundCurve>> read_sndcurve_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                                ZonePointer pointer, std::uint32_t alignment,
                                                                std::uint32_t header_size);
ZoneResult<std::shared_ptr<const LoadedSound>> read_loaded_sound_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                                     ZonePointer pointer, std::uint32_t alignment,
                                                                     std::uint32_t header_size);
// The plain sub-record forms.
ZoneResult<std::shared_ptr<const SoundFile>> read_sound_file_ref(ZoneStream& stream, ZonePointer pointer);
ZoneResult<std::shared_ptr<const SpeakerMap>> read_speaker_map_ref(ZoneStream& stream, ZonePointer pointer);

// The asset-list entries of types 7, 8 and 9.
ZoneResult<std::shared_ptr<const Sound>> read_sound_asset(ZoneStream& stream, ZonePointer pointer,
                                                          std::uint32_t header_size = kSoundHeaderSize);
ZoneResult<std::shared_ptr<const SoundCurve>> read_sndcurve_asset(ZoneStream& stream, ZonePointer pointer,
                                                                  std::uint32_t header_size = kSoundCurveHeaderSize);
ZoneResult<std::shared_ptr<const LoadedSound>> read_loaded_sound_asset(
    ZoneStream& stream, ZonePointer pointer, std::uint32_t header_size = kLoadedSoundHeaderSize);

}  // namespace zone_stream
}  // namespace assets::zone
