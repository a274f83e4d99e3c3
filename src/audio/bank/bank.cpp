/*
 * Builds a bank of sound aliases from the game's zone files and answers lookups in it by name,
 * ignoring letter case. `load` goes through the files in the order given; each sound becomes a
 * list of variants, and a later sound of the same name replaces the earlier list. One `SoundCache`
 * lasts for the whole load, so aliases in different files can share decoded samples and refer to
 * sounds decoded before them. Streamed sounds are kept as paths, which `read_sound_file` can read
 * through the bank's search path. Picking a variant changes play counts and the generator state
 * held in the bank, so it needs a bank that is not const.
 */
#include "audio/bank/bank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "assets/vfs/search_path.h"
#include "assets/zone/load.h"
#include "assets/zone/rawfile.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/check.h"
#include "util/siphash.h"
#include "util/utf8.h"

namespace audio {

// `samples` counts the values of all channels, so it is divided by the channel count first: 88200
// stereo values at 44100 Hz are 44100 frames, or 1000 ms. The result is rounded down. A channel
// count or rate of 0 is taken as 1, which avoids a division by zero.
std::uint64_t DecodedSound::length_ms() const {
  const std::uint64_t channels = std::max<std::uint64_t>(channel_count, 1);
  const std::uint64_t rate = std::max<std::uint64_t>(sample_rate, 1);
  return samples.size() / channels * 1000 / rate;
}

namespace bank {
namespace {

namespace zone = assets::zone;

constexpr std::string_view kTarget = "audio::bank";

// ----- where an alias's values lie in the landed record

// The record's words are kept as read; these rows say which word holds which value.
enum class AliasWord : std::uint8_t {
  VolumeA,
  VolumeB,
  PitchA,
  PitchB,
  DistanceMin,
  DistanceMax,
  Flags,
  SlavePercentage,
  Probability,
  StartDelay,
};

// The readers capture nothing, so they convert to plain function pointers and the table can be
// checked at compile time.
struct AliasWordRow {
  AliasWord word;
  std::uint32_t (*read)(const zone::SoundAlias&);
};

constexpr std::array kAliasWords = {
    AliasWordRow{AliasWord::VolumeA, [](const zone::SoundAlias& a) { return a.ranges[0]; }},
    AliasWordRow{AliasWord::VolumeB, [](const zone::SoundAlias& a) { return a.ranges[1]; }},
    AliasWordRow{AliasWord::PitchA, [](const zone::SoundAlias& a) { return a.ranges[2]; }},
    AliasWordRow{AliasWord::PitchB, [](const zone::SoundAlias& a) { return a.ranges[3]; }},
    AliasWordRow{AliasWord::DistanceMin, [](const zone::SoundAlias& a) { return a.ranges[4]; }},
    AliasWordRow{AliasWord::DistanceMax, [](const zone::SoundAlias& a) { return a.ranges[5]; }},
    AliasWordRow{AliasWord::Flags, [](const zone::SoundAlias& a) { return a.flags; }},
    AliasWordRow{AliasWord::SlavePercentage, [](const zone::SoundAlias& a) { return a.words_52[0]; }},
    AliasWordRow{AliasWord::Probability, [](const zone::SoundAlias& a) { return a.words_52[1]; }},
    AliasWordRow{AliasWord::StartDelay, [](const zone::SoundAlias& a) { return a.word_68; }},
};

// `word` uses the enum value as an index into the table, so a row out of place would silently read
// another value. The size is compared with the last enumerator, `StartDelay`; one added after it
// must take its place here.
constexpr bool rows_follow_enum() {
  for (std::size_t i = 0; i < kAliasWords.size(); ++i) {
    if (static_cast<std::size_t>(kAliasWords[i].word) != i) return false;
  }
  return kAliasWords.size() == static_cast<std::size_t>(AliasWord::StartDelay) + 1;
}
static_assert(rows_follow_enum(), "kAliasWords lists every AliasWord once, in order");

std::uint32_t word(const zone::SoundAlias& record, AliasWord which) {
  return kAliasWords[static_cast<std::size_t>(which)].read(record);
}
// Reinterprets the stored bits and does not convert the number: the word 0x3F800000 is 1.0.
float f32(const zone::SoundAlias& record, AliasWord which) { return std::bit_cast<float>(word(record, which)); }

// The speaker map's mono and stereo lists: (row, map) of SpeakerMap::rows.
struct SpeakerList {
  std::size_t row, map;
};
constexpr SpeakerList kMonoList{0, 0};
constexpr SpeakerList kStereoList{1, 0};
constexpr std::uint32_t kLeft = 0, kRight = 1;

// The flags word.
constexpr std::uint32_t kLooping = 1u << 0, kMaster = 1u << 1, kSlave = 1u << 2, kNoReverb = 1u << 4,
                        kRandomStart = 1u << 5;
// The channel is bits 8 to 13, so 0 to 63. Flags of 0x0502 mean master on channel 5.
constexpr std::uint32_t kChannelShift = 8, kChannelMask = 0x3F;

// ----- conversion

constexpr std::uint32_t kPcmFormat = 1;

// A null text and an empty one count the same, as no text.
bool has_text(const zone::SharedText& text) { return text && !text->empty(); }

std::optional<std::string> kept_text(const zone::SharedText& text) {
  return has_text(text) ? std::optional<std::string>(*text) : std::nullopt;
}

// 16-bit PCM of one or two channels at a rate the mixer can divide by; a rate with its top bit set is
// negative as the game's writer meant it.
bool is_decodable(const zone::LoadedSound& loaded, std::size_t byte_count) {
  return loaded.format == kPcmFormat && loaded.bits_per_sample == 16 && loaded.sample_rate != 0 &&
         loaded.sample_rate <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) &&
         byte_count >= 2 && (loaded.channel_count == 1 || loaded.channel_count == 2);
}

// Call this only after `is_decodable`, which limits the channel count to a value that fits the
// narrower field and makes sure there is at least one sample.
std::shared_ptr<const DecodedSound> decode(const zone::LoadedSound& loaded, std::span<const std::uint8_t> bytes) {
  auto sound = std::make_shared<DecodedSound>();
  sound->samples.resize(bytes.size() / 2);  // whole samples only
  for (std::size_t i = 0; i < sound->samples.size(); ++i) {
    // The low byte comes first: 0x34, 0x12 is 0x1234. The bytes are joined as an int, and the cast
    // then gives the sign, so 0xFF, 0xFF becomes -1.
    sound->samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  sound->sample_rate = loaded.sample_rate;
  sound->channel_count = static_cast<std::uint8_t>(loaded.channel_count);
  return sound;
}

// Tries the sources in a fixed order: the cache by reference, the cache by equal content, a fresh
// decode, the silent null sound, and at last missing. Samples that cannot be decoded therefore do
// not fail the load.
AliasSource loaded_source(const zone::LoadedSound& loaded, SoundCache& cache) {
  const std::string_view name = loaded.name ? std::string_view(*loaded.name) : std::string_view();
  std::string_view unreferenced = name;
  const bool by_reference = unreferenced.starts_with(',');
  if (by_reference) unreferenced.remove_prefix(1);
  // The key has one leading comma removed and is in lower case, so ",Step.wav" finds what
  // "step.wav" stored.
  const std::string key = util::to_lower(unreferenced);
  const auto cached = cache.entries.find(key);
  // ",name" names a sound decoded earlier in this load, whatever its bytes.
  if (by_reference && cached != cache.entries.end()) return MemorySource{cached->second.sound};

  // A lasting empty vector lets the reference bind without a copy when there are no samples; a
  // temporary in its place would make the conditional copy the sample data.
  static const std::vector<std::uint8_t> kNoBytes;
  const std::vector<std::uint8_t>& bytes = loaded.data ? *loaded.data : kNoBytes;
  const std::uint64_t hash = util::siphash_1_3({}, bytes);
  // Equal name, hash and length stand for equal content; the bytes themselves are not compared.
  // The same name with other content falls through, is decoded again and takes over the entry, so
  // later references get the newer sound.
  if (cached != cache.entries.end() && cached->second.hash == hash && cached->second.byte_count == bytes.size()) {
    return MemorySource{cached->second.sound};
  }
  if (is_decodable(loaded, bytes.size())) {
    auto sound = decode(loaded, bytes);
    // The cache entry takes its copy of the pointer before the next line moves it away.
    cache.entries.insert_or_assign(key, SoundCache::Entry{hash, bytes.size(), sound});
    return MemorySource{std::move(sound)};
  }
  // All leading commas go here, unlike in the key. This is reached only when nothing could be
  // decoded, so a "null.wav" with usable samples plays them.
  std::string_view bare = name;
  while (bare.starts_with(',')) bare.remove_prefix(1);
  if (util::iequals(bare, "null.wav")) return NullSource{};
  return MissingSource{};
}

AliasSource convert_source(const zone::SoundAlias& record, SoundCache& cache) {
  const zone::SoundFile* file = record.sound_file.get();
  if (file == nullptr) return MissingSource{};
  switch (file->kind) {
    case zone::SoundFileKind::Loaded:
      if (!file->loaded) return MissingSource{};
      return loaded_source(*file->loaded, cache);
    case zone::SoundFileKind::Streamed:
      if (!file->folder || !file->file) return MissingSource{};
      // Only the path is put together, for example "sound/amb/wind.mp3"; whether the file exists
      // is not checked here.
      return StreamedSource{fmt::format("sound/{}/{}", *file->folder, *file->file)};
    case zone::SoundFileKind::None:
      // Kind 0, and kind 3 and above, whose texts the reader does not take.
      break;
  }
  return MissingSource{};
}

// The smaller and the larger of two values, a NaN one replaced by the other.
std::pair<float, float> ordered(float a, float b) {
  if (std::isnan(a)) a = b;
  if (std::isnan(b)) b = a;
  return {std::min(a, b), std::max(a, b)};
}

FalloffCurve convert_curve(const zone::SoundCurve* curve) {
  // A curve needs two knots to have a slope; with fewer, or with none given, falloff is linear.
  if (curve == nullptr || curve->knot_count < 2) return kLinearFalloff;
  FalloffCurve out;
  const auto knots = curve->used_knots();
  for (std::size_t i = 0; i < knots.size(); ++i) out.knots[i] = {knots[i][0], knots[i][1]};
  out.knot_count = static_cast<std::uint8_t>(knots.size());
  return out;
}

// The result is input 0 to left, input 0 to right, input 1 to left, input 1 to right. Speakers not
// listed keep a gain of 0, and if one is listed twice the later entry counts.
std::array<float, 4> gains(const zone::SpeakerMap& map, SpeakerList list) {
  std::array<float, 4> out{};
  const zone::SpeakerChannelMap& entries = map.rows[list.row][list.map];
  for (const zone::SpeakerLevels& entry : entries.used()) {
    // Speakers other than left and right are skipped, which also keeps the indexes below within
    // the four gains.
    if (entry.speaker != kLeft && entry.speaker != kRight) continue;
    out[entry.speaker] = std::bit_cast<float>(entry.levels[0]);      // input 0 to that speaker
    out[2 + entry.speaker] = std::bit_cast<float>(entry.levels[1]);  // input 1 to it
  }
  return out;
}

// ----- variant choice

// The linear congruential generator; a draw is 0 to 32767.
std::uint32_t draw(std::uint32_t& state) {
  state = state * 214'013u + 2'531'011u;
  return (state >> 16) & 0x7FFF;
}

// Needs at least one variant and a play count for each. `counts` marks the latest choice more than
// it counts plays: the chosen entry is set one above the highest, so {0, 3, 1} becomes {4, 3, 1}
// when the first is chosen.
std::size_t choose(AliasList& list, std::uint32_t& state) {
  const auto& variants = list.variants;
  auto& counts = list.play_counts;
  const std::size_t n = variants.size();
  std::size_t chosen = 0;
  // The first variant is the starting choice without a draw, so a list of one leaves the generator
  // untouched.
  float total = variants[0]->probability;
  std::int32_t top = counts[0];
  // One pass: each variant ends up chosen with probability p[i] / sum of p.
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint32_t r = draw(state);
    total += variants[i]->probability;
    // This is r / 32768 < p / total without the division. With probabilities 1 and 3, the second
    // wins when 3 * 32768 > r * 4, so for r below 24576, three times in four. If all probabilities
    // are 0 it never holds, and the first variant stays.
    if (variants[i]->probability * 32768.0f > static_cast<float>(r) * total) chosen = i;
    top = std::max(top, counts[i]);
  }
  // With three or more, the one played last is not played again: choose among the others.
  if (n >= 3 && counts[chosen] == top) {
    // The total restarts so that it covers just the variants still allowed. The first of them with
    // a positive probability is always taken, since r is below 32768, and that replaces the
    // variant played last.
    total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (counts[i] == top) continue;
      total += variants[i]->probability;
      const std::uint32_t r = draw(state);
      if (variants[i]->probability * 32768.0f > static_cast<float>(r) * total) chosen = i;
    }
  }
  // At the largest count the value stays as it is, because adding one would overflow a signed
  // integer.
  counts[chosen] = top < std::numeric_limits<std::int32_t>::max() ? top + 1 : top;
  return chosen;
}

// ----- loading

class AudioFilter final : public zone::AssetFilter {
 public:
  bool wants(zone::AssetType type) const override { return wants_asset(type); }
  // The data has to be kept: `loaded_source` decodes from the samples, and `read_channels` parses
  // the raw file's bytes.
  bool keep_data() const override { return true; }
  bool wants_nested(zone::AssetType) const override { return false; }
};

bool is_channels_file(const zone::SharedText& name) {
  return name && name->size() == kChannelsFile.size() && util::iequals(*name, kChannelsFile);
}

std::vector<ChannelDef> read_channels(const zone::RawFile& file) {
  std::string_view bytes(reinterpret_cast<const char*>(file.data.data()), file.data.size());
  // A single closing zero byte is not part of the text and is cut off before parsing.
  if (bytes.ends_with('\0')) bytes.remove_suffix(1);
  // Declared outside the call so that any text `as_utf8` puts there outlives the parsing.
  std::string repaired;
  return parse_channels(util::as_utf8(bytes, repaired));
}

}  // namespace

bool wants_asset(zone::AssetType type) {
  // A loaded sound of its own is read keeping its samples only when its type is wanted; an alias that
  // names it by address would get it empty otherwise.
  return type == zone::AssetType::Sound || type == zone::AssetType::RawFile || type == zone::AssetType::LoadedSound;
}

// Gives nothing for a record without a name, and the caller leaves it out. A source that cannot be
// found does not drop the alias; it is kept with a `MissingSource`.
std::optional<SoundAlias> convert_alias(const zone::SoundAlias& record, SoundCache& cache) {
  if (!has_text(record.name)) return std::nullopt;
  SoundAlias alias;
  alias.name = *record.name;
  alias.subtitle = kept_text(record.subtitle);
  alias.secondary = kept_text(record.secondary_alias_name);
  alias.chain = kept_text(record.chain_alias_name);
  alias.source = convert_source(record, cache);
  // Volume and pitch pairs may be stored in either order and are sorted here; the distances below
  // are taken as stored.
  std::tie(alias.vol_min, alias.vol_max) = ordered(f32(record, AliasWord::VolumeA), f32(record, AliasWord::VolumeB));
  std::tie(alias.pitch_min, alias.pitch_max) = ordered(f32(record, AliasWord::PitchA), f32(record, AliasWord::PitchB));
  alias.dist_min = f32(record, AliasWord::DistanceMin);
  alias.dist_max = f32(record, AliasWord::DistanceMax);
  alias.slave_level = f32(record, AliasWord::SlavePercentage);
  alias.probability = f32(record, AliasWord::Probability);
  // The word is read as signed, so a negative delay such as 0xFFFFFFFF, which is -1, becomes 0 and
  // not 49 days.
  alias.start_delay_ms = static_cast<std::uint32_t>(std::max(static_cast<std::int32_t>(word(record, AliasWord::StartDelay)), 0));
  alias.curve = convert_curve(record.sound_curve.get());
  // Without a speaker map the gains keep the values a new `SoundAlias` starts with.
  if (record.speaker_map) {
    alias.mono_gains = gains(*record.speaker_map, kMonoList);
    alias.stereo_gains = gains(*record.speaker_map, kStereoList);
  }
  const std::uint32_t flags = word(record, AliasWord::Flags);
  alias.looping = (flags & kLooping) != 0;
  alias.master = (flags & kMaster) != 0;
  alias.slave = (flags & kSlave) != 0;
  alias.no_reverb = (flags & kNoReverb) != 0;
  alias.random_start = (flags & kRandomStart) != 0;
  alias.channel = static_cast<std::uint8_t>((flags >> kChannelShift) & kChannelMask);
  return alias;
}

void add_sound(SoundBank& bank, const zone::Sound& sound, SoundCache& cache) {
  if (!has_text(sound.name)) return;
  AliasList list;
  for (const zone::SoundAlias& record : *sound.aliases) {
    if (auto alias = convert_alias(record, cache)) {
      list.variants.push_back(std::make_shared<const SoundAlias>(std::move(*alias)));
    }
  }
  // `choose` indexes both vectors with the same number, so their lengths must match from the
  // start.
  list.play_counts.assign(list.variants.size(), 0);
  // Lists are replaced whole, never merged. A list left without variants is stored too and hides
  // an earlier one; `has_alias` then says no.
  bank.alias_map.insert_or_assign(util::to_lower(*sound.name), std::move(list));
}

util::Result<SoundBank> load(std::shared_ptr<const assets::vfs::Vfs> file_system,
                             std::span<const std::filesystem::path> fastfiles) {
  SoundBank bank;
  bank.file_system = std::move(file_system);
  SoundCache cache;
  // Optional, so that a channels file with no entries is told apart from none at all. If several
  // zones have one, the last read wins.
  std::optional<std::vector<ChannelDef>> channels;
  const AudioFilter filter;
  for (const std::filesystem::path& path : fastfiles) {
    const auto started = std::chrono::steady_clock::now();
    const std::string file_name = util::lossy_utf8(path.filename().native());
    auto zone = zone::open_fastfile(path);
    if (!zone) {
      logging::error(kTarget, "cannot open fastfile", {{"path", path}, {"error", zone.error().text()}});
      // The first file that cannot be opened or decoded ends the load, and the bank built so far
      // is discarded.
      return util::fail(fmt::format("{}: {}", path.string(), zone.error().text()));
    }
    auto decoded = zone::decode_assets(std::move(*zone), filter, [&](zone::ZoneAsset asset) {
      if (const auto sound = asset.get<zone::Sound>()) {
        // Sounds are converted as they arrive, and the order matters: a ",name" reference can only
        // find what was decoded before it.
        add_sound(bank, *sound, cache);
      } else if (const auto file = asset.get<zone::RawFile>(); file && is_channels_file(file->name)) {
        channels = read_channels(*file);
      }
      // Loaded sounds of their own are only read for the aliases that name them.
    });
    if (!decoded) {
      logging::error(kTarget, "cannot decode fastfile", {{"path", path}, {"error", decoded.error().text()}});
      return util::fail(fmt::format("{}: {}", path.string(), decoded.error().text()));
    }
    bank.load_times.emplace_back(file_name, std::chrono::steady_clock::now() - started);
  }
  if (!channels) return util::fail(fmt::format("no {} in the zones", kChannelsFile));
  bank.channels = std::move(*channels);
  // Counted once all files are in, since lists replaced along the way would otherwise be counted
  // as well.
  bank.lists = bank.alias_map.size();
  for (const auto& [name, list] : bank.alias_map) bank.aliases += list.variants.size();
  return bank;
}

// The span points into the bank's own list, so it must not be used after that list is replaced or
// the bank is gone. An unknown name gives an empty span.
std::span<const std::shared_ptr<const SoundAlias>> find_alias(const SoundBank& bank, std::string_view name) {
  const auto found = bank.alias_map.find(util::to_lower(name));
  if (found == bank.alias_map.end()) return {};
  return found->second.variants;
}

bool has_alias(const SoundBank& bank, std::string_view name) { return !find_alias(bank, name).empty(); }

std::shared_ptr<const SoundAlias> pick_variant(SoundBank& bank, std::string_view name) {
  const auto found = bank.alias_map.find(util::to_lower(name));
  // `choose` reads the first variant unconditionally, so an empty list has to be turned away here.
  if (found == bank.alias_map.end() || found->second.variants.empty()) return nullptr;
  return found->second.variants[choose(found->second, bank.variant_generator)];
}

const AliasMap& aliases(const SoundBank& bank) { return bank.alias_map; }

util::Result<std::shared_ptr<const std::vector<std::uint8_t>>> read_sound_file(const SoundBank& bank,
                                                                                std::string_view path) {
  ORVIK_CHECK(bank.file_system != nullptr, "a sound bank reads files through its search path");
  auto bytes = assets::vfs::read_file(*bank.file_system, path);
  if (!bytes) return util::fail(fmt::format("{}: {}", path, bytes.error().text()));
  // There are two layers: the outer result fails when reading fails, while an empty inner value
  // means that no file was found. Both become errors that begin with the path.
  if (!*bytes) return util::fail(fmt::format("{}: not in the search path", path));
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(**bytes));
}

}  // namespace bank
}  // namespace audio
