// The sound bank: every sound alias of the sound fastfiles, the channel definitions and the decoded
// in-memory sounds, which the engine plays from. The client's sound loader builds it once from a list of
// fastfiles; it is then kept, unchanged but for its two random generators, for the engine's lifetime. An
// alias list is a named list of variants; playing it picks one variant at random (weighted, never the
// last one played twice in a row when there are three or more). Names match ignoring ASCII case: the bank
// keys them in ASCII lower case. Client only.
//
//   auto bank = audio::bank::load(vfs, fastfiles);                 // in load order; or an error text
//   std::shared_ptr<const audio::SoundAlias> alias = audio::bank::pick_variant(*bank, "weap_fire");
//   auto bytes = audio::bank::read_sound_file(*bank, "sound/music/intro.mp3");
//
// Samples stay 16-bit as the fastfile stores them; a sound named by several aliases, or carried by several
// fastfiles with the same bytes, is decoded once and shared.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assets/zone/asset_type.h"
#include "assets/zone/sound.h"
#include "audio/bank/channels.h"
#include "audio/curve/curve.h"
#include "util/error.h"
#include "util/string_hash.h"

namespace assets::vfs {
struct Vfs;
}

namespace audio {

// Interleaved signed 16-bit samples as the fastfile stores them, shared by every alias and voice using them.
struct DecodedSound {
  std::vector<std::int16_t> samples;
  std::uint32_t sample_rate = 0;
  std::uint8_t channel_count = 1;  // 1 or 2
  // samples / channels x 1000 / rate, a channel count or rate of 0 counted as 1.
  std::uint64_t length_ms() const;
};

// Where an alias's samples come from.
struct MemorySource {
  std::shared_ptr<const DecodedSound> sound;
};
struct StreamedSource {
  std::string path;  // "sound/<directory>/<file>", decoded while it plays
};
struct NullSource {};     // the placeholder "null.wav": plays nothing
struct MissingSource {};  // no usable sound: plays nothing
using AliasSource = std::variant<MissingSource, MemorySource, StreamedSource, NullSource>;

// One variant of an alias list; shared, never changed after loading.
struct SoundAlias {
  AliasSource source{};
  std::string name{};  // as written in the fastfile
  std::optional<std::string> secondary{};
  std::optional<std::string> chain{};
  std::optional<std::string> subtitle{};
  float vol_min = 1, vol_max = 1;
  float pitch_min = 1, pitch_max = 1;
  float dist_min = 0, dist_max = 0;
  // Input 0 to left, input 0 to right, input 1 to left, input 1 to right.
  std::array<float, 4> mono_gains{0.5f, 0.5f, 0, 0};
  std::array<float, 4> stereo_gains{1, 0, 0, 1};
  FalloffCurve curve = kLinearFalloff;
  float slave_level = 0;
  std::uint32_t start_delay_ms = 0;
  float probability = 0;
  bool looping = false;
  bool master = false;
  bool slave = false;
  bool no_reverb = false;
  bool random_start = false;
  std::uint8_t channel = 0;  // 0 to 63
};

struct AliasList {
  std::vector<std::shared_ptr<const SoundAlias>> variants;  // in the order of the records that converted
  std::vector<std::int32_t> play_counts;                    // one per variant
};

using AliasMap = util::StringMap<AliasList>;

struct SoundBank {
  std::vector<ChannelDef> channels;  // at most 64; the index is the channel number
  // Per fastfile of the load: its file name and how long reading it took.
  std::vector<std::pair<std::string, std::chrono::nanoseconds>> load_times;
  std::uint64_t lists = 0;    // alias lists
  std::uint64_t aliases = 0;  // variants over all lists
  AliasMap alias_map;         // keyed by the ASCII-lower-cased list name
  std::shared_ptr<const assets::vfs::Vfs> file_system;  // reads streamed sound files
  std::uint32_t variant_generator = 1;
  std::uint32_t voice_generator = 2'654'435'769u;
};

// What one load has decoded so far, by the lower-cased sound name without one leading comma: the latest
// sound decoded under the name, with the hash and length of the bytes it came from.
struct SoundCache {
  struct Entry {
    std::uint64_t hash = 0;
    std::size_t byte_count = 0;
    std::shared_ptr<const DecodedSound> sound;
  };
  util::StringMap<Entry> entries;
};

inline constexpr std::string_view kChannelsFile = "soundaliases/channels.def";

namespace bank {

// Reads the fastfiles in order. Fails with "<path>: <error>" on the first one that cannot be opened or
// decoded, and with "no soundaliases/channels.def in the zones" when none carried the channel definitions.
util::Result<SoundBank> load(std::shared_ptr<const assets::vfs::Vfs> file_system,
                             std::span<const std::filesystem::path> fastfiles);

// The asset types the load keeps: alias lists and raw files, and loaded sounds so that their samples are
// kept for the aliases that name them by address.
bool wants_asset(assets::zone::AssetType type);

// One alias record as a variant; none for a record without a name.
std::optional<SoundAlias> convert_alias(const assets::zone::SoundAlias& record, SoundCache& cache);
// Stores the list's variants under its lower-cased name, replacing a list of that name; a list without a
// name is ignored.
void add_sound(SoundBank& bank, const assets::zone::Sound& sound, SoundCache& cache);

// The variants of the list; empty when the name is unknown.
std::span<const std::shared_ptr<const SoundAlias>> find_alias(const SoundBank& bank, std::string_view name);
bool has_alias(const SoundBank& bank, std::string_view name);
// A variant at random, weighted by probability, never the one played last when the list has three or more;
// none for an unknown name or an empty list.
std::shared_ptr<const SoundAlias> pick_variant(SoundBank& bank, std::string_view name);
const AliasMap& aliases(const SoundBank& bank);

// The file's bytes through the search path, or "<path>: not in the search path", or "<path>: <error>".
util::Result<std::shared_ptr<const std::vector<std::uint8_t>>> read_sound_file(const SoundBank& bank,
                                                                                std::string_view path);

}  // namespace bank
}  // namespace audio
