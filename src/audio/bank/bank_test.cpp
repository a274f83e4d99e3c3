/*
 * Tests the sound bank from fastfile to picked variant. Most cases build small zones in memory,
 * write them as fastfiles into a temporary folder, load them in the order they were added and read
 * the result through the bank's lookup functions. The variant tests skip loading and fill a bank
 * by hand, so that weights and generator state are known exactly. The last two use a whole
 * synthetic install, whose search path also serves single sound files. Lists, variants and decoded
 * sounds are compared by value, or by pointer where sharing is the point.
 */
#include "audio/bank/bank.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>

#include "assets/vfs/game_folders.h"
#include "assets/vfs/search_path.h"
#include "testkit/install/main_job.h"
#include "testkit/install/selftest_sounds.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/sound_aliases.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"
#include "util/check.h"

namespace audio {
namespace {

using testkit::AliasValues;
using testkit::TestAlias;
using testkit::ZoneBuilder;
using testkit::ZoneWriter;
using testkit::alias_list;
using testkit::loaded_file;
using testkit::tone_sound;

// The default text of with_channels. A load in which no zone carries channel definitions fails, so
// tests about other things need some valid ones.
constexpr std::string_view kTwoChannels = "music,1\nweapon,5,3d,,,8\n";

// Fastfiles written into a temporary folder, in the order of the load.
class Fastfiles {
 public:
  // Writes the zone out at once, so entries added to the builder afterwards do not reach the file.
  // The order of the calls is the load order.
  std::filesystem::path add(std::string_view name, const ZoneBuilder& zone) {
    paths.push_back(dir.write(std::string(name) + ".ff", zone.fastfile()));
    return paths.back();
  }
  // Passes no file system: loading reads the fastfiles by their own paths, and a streamed sound is
  // only recorded as a path. Such a bank cannot serve read_sound_file.
  util::Result<SoundBank> load() const { return bank::load(nullptr, paths); }

  testkit::TempDir dir;
  // In load order, which matters: a later alias list or channel file replaces an earlier one.
  std::vector<std::filesystem::path> paths;
};

// One zone with definitions is enough for a whole load, so a test with several fastfiles starts
// just one of them from here and the others from an empty builder.
ZoneBuilder with_channels(std::string_view text = kTwoChannels) {
  ZoneBuilder zone;
  zone.raw_file(std::string(kChannelsFile), std::string(text));
  return zone;
}

// The reference points at an alias the bank owns, so the bank must outlive it. An unknown name
// gives an empty span and trips the check before the first element is touched.
const SoundAlias& only_variant(const SoundBank& bank, std::string_view name) {
  const auto variants = bank::find_alias(bank, name);
  ORVIK_CHECK(variants.size() == 1, "one variant");
  return *variants[0];
}

TEST(SoundBank, DamagedFastfilesFailTheLoadWithTheirPath) {
  Fastfiles good;
  good.add("sounds", with_channels());
  // The bytes of an intact fastfile, from which the cut cases are taken, so that the cut is the
  // only thing wrong with them.
  const std::vector<std::uint8_t> whole = with_channels().fastfile();
  struct Case {
    const char* what;
    std::optional<std::vector<std::uint8_t>> bytes;  // none: no file at all
  };
  const Case cases[] = {
      {"missing", std::nullopt},
      {"not a fastfile", std::vector<std::uint8_t>(64, 0x5A)},
      {"header only", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 12)},
      {"cut in the body", std::vector<std::uint8_t>(whole.begin(), whole.end() - 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    const std::filesystem::path broken = dir / "broken.ff";
    // Without bytes nothing is written and the path names no file, which makes opening it fail.
    if (c.bytes) testkit::write_file(broken, *c.bytes);
    // The broken file stands between two good ones. The first has already supplied the channel
    // definitions, so the failure cannot be the one about missing channels, and the error has to
    // name the second path rather than simply the first.
    const std::vector<std::filesystem::path> paths = {good.paths[0], broken, good.paths[0]};
    const auto loaded = bank::load(nullptr, paths);
    ASSERT_FALSE(loaded.has_value());
    const std::string prefix = broken.string() + ": ";
    EXPECT_TRUE(loaded.error().text().starts_with(prefix)) << loaded.error().text();
    // Something must follow the prefix: a path without a reason would pass the check above.
    EXPECT_GT(loaded.error().text().size(), prefix.size());
  }
}

TEST(SoundBank, TheChannelDefinitionsMustComeWithTheZones) {
  Fastfiles files;
  ZoneBuilder zone;
  // Two near misses, one with a suffix too many and one a letter short, so only a match on the
  // whole name is accepted. The alias list shows that other content does not make up for the
  // definitions.
  zone.raw_file("soundaliases/channels.def.bak", "music,1\n");
  zone.raw_file("soundaliases/channels.de", "music,1\n");
  zone.sound(alias_list("foo", {{.name = "foo"}}));
  files.add("no_channels", zone);
  const auto loaded = files.load();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().text(), "no soundaliases/channels.def in the zones");
}

TEST(SoundBank, ChannelDefinitionsAreFoundInAnyCaseAndTheLastOnesWin) {
  Fastfiles files;
  ZoneBuilder first;
  first.raw_file("SoundAliases/Channels.DEF", "first,1\n");
  files.add("first", first);
  // A fastfile without definitions in the middle must neither clear those read before it nor fail
  // the load.
  files.add("no_channels", ZoneBuilder{});
  ZoneBuilder second;
  // Invalid UTF-8 is repaired, the zero after the file is not part of it.
  second.raw_file("soundaliases/CHANNELS.def", "music,2\nvoice\xff,3,3d\n");
  files.add("second", second);
  const auto loaded = files.load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  // Two, not three: the second file's definitions replace the first's as a whole and are not
  // appended to them, so channel 0 is now "music".
  ASSERT_EQ(loaded->channels.size(), 2u);
  EXPECT_EQ(loaded->channels[0].name, "music");
  // The lone byte 0xFF is not valid UTF-8 and becomes U+FFFD, which is EF BF BD in UTF-8. The rest
  // of the line is still parsed, as the spatial flag shows.
  EXPECT_EQ(loaded->channels[1].name, "voice\xEF\xBF\xBD");
  EXPECT_TRUE(loaded->channels[1].spatial);
  // One entry per fastfile, counting the one that carried no channels, and with the file name
  // alone instead of the path.
  ASSERT_EQ(loaded->load_times.size(), 3u);
  EXPECT_EQ(loaded->load_times[0].first, "first.ff");
  EXPECT_EQ(loaded->load_times[2].first, "second.ff");
}

TEST(SoundBank, ALaterListReplacesOneOfTheSameNameInAnyCase) {
  Fastfiles files;
  ZoneBuilder first = with_channels();
  first.sound(alias_list("Foo", {{.name = "first_a"}, {.name = "first_b"}}));
  first.sound(alias_list("bar", {{.name = "bar"}}));
  files.add("first", first);
  ZoneBuilder second;
  // A list of one variant replaces one of two, so variants left over from the first would show in
  // the size.
  second.sound(alias_list("foo", {{.name = "Second"}}));
  files.add("second", second);
  const auto loaded = files.load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  const auto foo = bank::find_alias(*loaded, "FOO");
  ASSERT_EQ(foo.size(), 1u);
  EXPECT_EQ(foo[0]->name, "Second");
  // The totals describe what is left after the replacement: "foo" and "bar" with one variant each.
  // Counting lists as they are read would give 3 lists and 4 aliases.
  EXPECT_EQ(loaded->lists, 2u);
  EXPECT_EQ(loaded->aliases, 2u);
  // Looking into the map directly does not fold case, unlike find_alias, so only the lower-case
  // key is there.
  EXPECT_TRUE(bank::aliases(*loaded).contains("foo"));
  EXPECT_FALSE(bank::aliases(*loaded).contains("Foo"));
}

TEST(SoundBank, AListWhoseRecordsAllFailHasNoVariants) {
  Fastfiles files;
  ZoneBuilder zone = with_channels();
  // Both records lack a name and convert to nothing, yet the list itself is stored, with no
  // variants.
  zone.sound(alias_list("hollow", {{.name = std::nullopt}, {.name = std::nullopt}}));
  zone.sound(alias_list("", {{.name = "nameless_list"}}));
  files.add("zone", zone);
  auto loaded = files.load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_TRUE(bank::aliases(*loaded).contains("hollow"));
  EXPECT_TRUE(bank::find_alias(*loaded, "hollow").empty());
  // has_alias asks for at least one variant, not for the key: the list is in the map and the
  // answer is still no.
  EXPECT_FALSE(bank::has_alias(*loaded, "Hollow"));
  EXPECT_EQ(bank::pick_variant(*loaded, "hollow"), nullptr);
  EXPECT_EQ(bank::pick_variant(*loaded, "unknown"), nullptr);
  EXPECT_EQ(loaded->lists, 1u) << "a list without a name is not stored";
  EXPECT_EQ(loaded->aliases, 0u);
}

// Takes the fields as they are, without checking that they agree, so a test can describe sounds
// the loader has to refuse.
ZoneWriter::LoadedSound loaded_sound(std::string name, std::uint32_t format, std::uint32_t bits, std::uint32_t rate,
                                     std::uint32_t channels, std::vector<std::uint8_t> data) {
  ZoneWriter::LoadedSound sound;
  sound.name = std::move(name);
  sound.format = format;
  sound.bits_per_sample = bits;
  sound.sample_rate = rate;
  sound.channel_count = channels;
  sound.data = std::move(data);
  return sound;
}

// Turns a source into text so that one table can compare every kind. The visitor has no catch-all,
// so a new alternative in AliasSource does not compile until it is handled here.
std::string source_text(const AliasSource& source) {
  struct Visit {
    std::string operator()(const MissingSource&) const { return "missing"; }
    std::string operator()(const NullSource&) const { return "null"; }
    std::string operator()(const StreamedSource& s) const { return "streamed " + s.path; }
    std::string operator()(const MemorySource& m) const {
      // Samples are counted over both channels: 100 frames of stereo at 44,100 Hz read "memory
      // 200x2@44100".
      return "memory " + std::to_string(m.sound->samples.size()) + "x" + std::to_string(m.sound->channel_count) +
             "@" + std::to_string(m.sound->sample_rate);
    }
  };
  return std::visit(Visit{}, source);
}

TEST(SoundBank, EachSoundFileBecomesASource) {
  // Two good little-endian 16-bit samples, 1 and 2. A case that uses them and comes out missing
  // therefore fails because of its format fields and not its data.
  const std::vector<std::uint8_t> four_bytes = {1, 0, 2, 0};
  using Ref = ZoneWriter::Ref<ZoneWriter::SoundFile>;
  struct Case {
    const char* what;
    Ref file;
    std::string source;
  };
  // Most rows change one thing from a playable sound. 0x80000000 is negative when read as a signed
  // 32-bit rate. The null.wav rows show that the placeholder name wins over an unusable format or
  // absent data, in any case and after several commas, but only as the whole name.
  const Case cases[] = {
      {"mono tone", loaded_file(tone_sound("mono.wav", 440, 100, 22'050, 1)), "memory 100x1@22050"},
      {"stereo tone", loaded_file(tone_sound("stereo.wav", 440, 100, 44'100, 2)), "memory 200x2@44100"},
      {"an odd last byte is dropped", loaded_file(loaded_sound("odd.wav", 1, 16, 8'000, 1, {1, 0, 2, 0, 3})),
       "memory 2x1@8000"},
      {"8-bit", loaded_file(loaded_sound("eight.wav", 1, 8, 22'050, 1, four_bytes)), "missing"},
      {"three channels", loaded_file(loaded_sound("three.wav", 1, 16, 22'050, 3, four_bytes)), "missing"},
      {"rate 0", loaded_file(loaded_sound("still.wav", 1, 16, 0, 1, four_bytes)), "missing"},
      {"a negative rate", loaded_file(loaded_sound("back.wav", 1, 16, 0x8000'0000u, 1, four_bytes)), "missing"},
      {"not PCM", loaded_file(loaded_sound("adpcm.wav", 2, 16, 22'050, 1, four_bytes)), "missing"},
      {"one byte", loaded_file(loaded_sound("short.wav", 1, 16, 22'050, 1, {7})), "missing"},
      {"null.wav, 8-bit", loaded_file(loaded_sound("null.wav", 1, 8, 22'050, 1, four_bytes)), "null"},
      {"NULL.WAV after commas, no data", loaded_file(loaded_sound(",,NULL.WAV", 1, 16, 22'050, 1, {})), "null"},
      {"a name that merely ends in null.wav", loaded_file(loaded_sound("xnull.wav", 1, 8, 22'050, 1, {})), "missing"},
      {"streamed", testkit::streamed_file("music", "intro.mp3"), "streamed sound/music/intro.mp3"},
      {"streamed without a file name", Ref::of({.kind = 2, .folder = "music"}), "missing"},
      {"kind 0", Ref::of({.kind = 0}), "missing"},
      {"kind 3", Ref::of({.kind = 3}), "missing"},
      {"loaded without a loaded sound", Ref::of({.kind = 1}), "missing"},
      {"no sound file", Ref{}, "missing"},
  };
  Fastfiles files;
  ZoneBuilder zone = with_channels();
  // The description doubles as the list name. It must be unique even ignoring case, since a second
  // list of the same name would replace the first and both rows would then see the same source.
  for (const auto& c : cases) zone.sound(alias_list(c.what, {{.name = c.what, .sound = c.file}}));
  files.add("sources", zone);
  const auto loaded = files.load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(source_text(only_variant(*loaded, c.what).source), c.source);
  }
  // Five bytes make two whole samples: {1, 0} is 1, {2, 0} is 2, and the trailing 3 has no
  // partner.
  const auto& odd = std::get<MemorySource>(only_variant(*loaded, "an odd last byte is dropped").source);
  EXPECT_EQ(odd.sound->samples, (std::vector<std::int16_t>{1, 2}));
}

// Null when the source is not in memory. Comparing the pointers tells a shared sound from an equal
// copy.
std::shared_ptr<const DecodedSound> memory_of(const SoundBank& bank, std::string_view name) {
  const auto* memory = std::get_if<MemorySource>(&only_variant(bank, name).source);
  return memory ? memory->sound : nullptr;
}

TEST(SoundBank, DecodedSoundsAreSharedByNameReferenceAndContents) {
  // The capital letter makes the later references match through the lower-cased name.
  const auto shot = tone_sound("Shot.wav", 440, 200);
  auto other_shot = tone_sound("shot.wav", 660, 200);  // same name, other bytes
  Fastfiles files;
  ZoneBuilder first = with_channels();
  first.sound(alias_list("a", {{.name = "a", .sound = loaded_file(shot)}}));
  // A leading comma names the sound decoded earlier, whatever its own bytes.
  first.sound(alias_list("by_reference", {{.name = "r", .sound = loaded_file(loaded_sound(",shot.wav", 1, 8, 0, 1, {}))}}));
  // Nothing was decoded under this name before and the record has no bytes of its own, so there is
  // nothing to fall back on.
  first.sound(alias_list("unknown_reference", {{.name = "u", .sound = loaded_file(loaded_sound(",gone.wav", 1, 16, 8'000, 1, {}))}}));
  files.add("first", first);
  ZoneBuilder second;
  // Has to come before the list with other bytes: the cache keeps only the latest sound of a name,
  // so after that one these bytes would no longer match the entry and would be decoded again.
  second.sound(alias_list("same_bytes", {{.name = "s", .sound = loaded_file(shot)}}));
  second.sound(alias_list("other_bytes", {{.name = "o", .sound = loaded_file(other_shot)}}));
  second.sound(alias_list("after_other", {{.name = "x", .sound = loaded_file(loaded_sound(",SHOT.wav", 1, 16, 8'000, 1, {}))}}));
  files.add("second", second);
  const auto loaded = files.load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  const auto a = memory_of(*loaded, "a");
  // Without this, two aliases that both failed to get a sound would compare equal below and pass
  // as shared.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(memory_of(*loaded, "by_reference"), a);
  EXPECT_EQ(source_text(only_variant(*loaded, "unknown_reference").source), "missing");
  EXPECT_EQ(memory_of(*loaded, "same_bytes"), a) << "the same bytes in another fastfile";
  const auto other = memory_of(*loaded, "other_bytes");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, a);
  EXPECT_EQ(memory_of(*loaded, "after_other"), other) << "a reference names the latest sound of its name";
}

TEST(SoundBank, ALoadedSoundOfItsOwnKeepsItsSamplesForTheAliasesNamingIt) {
  Fastfiles files;
  ZoneBuilder zone = with_channels();
  // Taken before anything is added, so it is the index of the next entry, the loaded sound.
  const std::size_t entry = zone.size();
  zone.entry(ZoneWriter::kLoadedSound, [](ZoneWriter& zw) { zw.loaded_sound(tone_sound("own.wav", 300, 50)); });
  zone.entry(ZoneWriter::kSound, [entry](ZoneWriter& zw) {
    // The alias refers to the samples by the address of the earlier entry's slot instead of
    // carrying them, so the loaded sound has to stand before the list in the zone.
    const auto by_address = ZoneWriter::Ref<ZoneWriter::LoadedSound>::at(zw.entry_slot(entry).word());
    zw.sound(alias_list("named", {{.name = "named",
                                   .sound = ZoneWriter::Ref<ZoneWriter::SoundFile>::of({.kind = 1, .loaded = by_address})}}));
  });
  files.add("zone", zone);
  const auto loaded = files.load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_EQ(source_text(only_variant(*loaded, "named").source), "memory 50x1@22050");
  EXPECT_EQ(loaded->lists, 1u) << "the loaded sound itself is no alias list";
}

float nan() { return std::numeric_limits<float>::quiet_NaN(); }

TEST(SoundBank, AliasValuesComeFromTheirWords) {
  Fastfiles files;
  ZoneBuilder zone = with_channels();
  // Each minimum is above its maximum, so the load has to put the pairs in order. With every flag
  // bit set, all five switches are on and the channel is at its highest, 63.
  const AliasValues swapped{.volume_min = 0.9f, .volume_max = 0.3f, .pitch_min = 1.2f, .pitch_max = 0.8f,
                            .distance_min = 50, .distance_max = 900, .flags = 0xFFFF'FFFFu,
                            .slave_percentage = 0.35f, .probability = 2.5f, .start_delay_ms = 250};
  // A bound that is NaN takes the value of the other one: volume becomes 0.4 to 0.4 and pitch 1.1
  // to 1.1. Among the flags, 5 shifted by 8 is the channel; bit 14 lies just above its six bits,
  // and counting it in would give 69 instead of 5.
  const AliasValues half_nan{.volume_min = nan(), .volume_max = 0.4f, .pitch_min = 1.1f, .pitch_max = nan(),
                             .flags = (1u << 31) | (1u << 14) | (5u << 8) | 0b10'1010,
                             .start_delay_ms = -40};
  zone.sound(alias_list("swapped", {{.name = "Swapped", .subtitle = "SUB_LINE", .chain = "next_alias",
                                     .secondary = "", .values = swapped}}));
  zone.sound(alias_list("half_nan", {{.name = "half_nan", .subtitle = "", .values = half_nan}}));
  files.add("zone", zone);
  const auto loaded = files.load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();

  const SoundAlias& s = only_variant(*loaded, "swapped");
  EXPECT_EQ(s.name, "Swapped");
  EXPECT_EQ(s.subtitle, "SUB_LINE");
  EXPECT_EQ(s.chain, "next_alias");
  EXPECT_EQ(s.secondary, std::nullopt) << "an empty name is no name";
  EXPECT_EQ(s.vol_min, 0.3f);
  EXPECT_EQ(s.vol_max, 0.9f);
  EXPECT_EQ(s.pitch_min, 0.8f);
  EXPECT_EQ(s.pitch_max, 1.2f);
  EXPECT_EQ(s.dist_min, 50.0f);
  EXPECT_EQ(s.dist_max, 900.0f);
  EXPECT_EQ(s.slave_level, 0.35f);
  EXPECT_EQ(s.probability, 2.5f);
  EXPECT_EQ(s.start_delay_ms, 250u);
  EXPECT_TRUE(s.looping && s.master && s.slave && s.no_reverb && s.random_start);
  EXPECT_EQ(s.channel, 63);

  const SoundAlias& h = only_variant(*loaded, "half_nan");
  EXPECT_EQ(h.subtitle, std::nullopt);
  EXPECT_EQ(h.vol_min, 0.4f);
  EXPECT_EQ(h.vol_max, 0.4f);
  EXPECT_EQ(h.pitch_min, 1.1f);
  EXPECT_EQ(h.pitch_max, 1.1f);
  // A negative delay becomes 0. Converted straight to the unsigned field, -40 would be a wait of
  // 4,294,967,256 ms.
  EXPECT_EQ(h.start_delay_ms, 0u);
  EXPECT_FALSE(h.looping || h.slave || h.no_reverb);
  EXPECT_TRUE(h.master && h.random_start);
  EXPECT_EQ(h.channel, 5);
}

TEST(SoundBank, CurvesAndSpeakerMapsBecomeTheAliasesOwn) {
  using testkit::falloff_curve;
  using testkit::speaker_map;
  Fastfiles files;
  ZoneBuilder zone = with_channels();
  // Eight knots written, ten counted.
  std::vector<std::array<float, 2>> eight_knots;
  for (int i = 0; i < 8; ++i) eight_knots.push_back({i / 9.0f, 1 - i / 9.0f});
  auto ten = falloff_curve("c10", eight_knots);
  // The count claims more knots than were written. The load has to stop at eight, as checked
  // below.
  ten.knot_count = 10;
  zone.sound(alias_list("curved", {{.name = "curved", .curve = falloff_curve("c3", {{0, 1}, {0.5f, 0.2f}, {1, 0}})}}));
  zone.sound(alias_list("one_knot", {{.name = "one_knot", .curve = falloff_curve("c1", {{0, 0.5f}})}}));
  zone.sound(alias_list("ten_knots", {{.name = "ten_knots", .curve = ten}}));
  zone.sound(alias_list("plain", {{.name = "plain"}}));
  // Each entry is a speaker, then its gain for input 0 and for input 1; the first group is for
  // mono sounds, the second for stereo. Speaker 2 has gains of 9 so that any use of it would stand
  // out.
  zone.sound(alias_list(
      "mapped", {{.name = "mapped",
                  .speakers = speaker_map("m", {{0, 0.25f, 0.5f}, {2, 9, 9}, {1, 0.75f, 1}}, {{1, 0.6f, 0.4f}})}}));
  files.add("zone", zone);
  const auto loaded = files.load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();

  const FalloffCurve three{{{{0, 1}, {0.5f, 0.2f}, {1, 0}}}, 3};
  EXPECT_EQ(only_variant(*loaded, "curved").curve, three);
  // A single knot gives no line to follow, so the alias gets the linear curve, just like one
  // without a curve.
  EXPECT_EQ(only_variant(*loaded, "one_knot").curve, kLinearFalloff);
  EXPECT_EQ(only_variant(*loaded, "plain").curve, kLinearFalloff);
  const FalloffCurve& eight = only_variant(*loaded, "ten_knots").curve;
  EXPECT_EQ(eight.knot_count, 8);
  EXPECT_EQ(eight.knots[7], (CurveKnot{7 / 9.0f, 1 - 7 / 9.0f}));

  const SoundAlias& plain = only_variant(*loaded, "plain");
  EXPECT_EQ(plain.mono_gains, (std::array<float, 4>{0.5f, 0.5f, 0, 0}));
  EXPECT_EQ(plain.stereo_gains, (std::array<float, 4>{1, 0, 0, 1}));
  const SoundAlias& mapped = only_variant(*loaded, "mapped");
  // Input 0 to left, input 0 to right, input 1 to left, input 1 to right; speaker 2 is not ours.
  EXPECT_EQ(mapped.mono_gains, (std::array<float, 4>{0.25f, 0.75f, 0.5f, 1}));
  // The stereo group names only the right speaker. Left is then silent for both inputs; the
  // default gains are not kept for a speaker left out.
  EXPECT_EQ(mapped.stereo_gains, (std::array<float, 4>{0, 0.6f, 0, 0.4f}));
}

// Builds a bank with one list, its variants named v0, v1 and so on. The key goes into the map
// directly, without the folding add_sound does, so it must be written in lower case to be found.
SoundBank bank_of(std::vector<float> probabilities) {
  SoundBank bank;
  AliasList list;
  for (std::size_t i = 0; i < probabilities.size(); ++i) {
    SoundAlias alias;
    alias.name = "v" + std::to_string(i);
    alias.probability = probabilities[i];
    list.variants.push_back(std::make_shared<const SoundAlias>(std::move(alias)));
  }
  // Runs parallel to the variants, one count for each, and has to be given the same size by hand
  // here.
  list.play_counts.assign(list.variants.size(), 0);
  bank.alias_map.emplace("list", std::move(list));
  return bank;
}

TEST(SoundBank, VariantChoiceIsWeightedAndAvoidsRepeats) {
  constexpr int kPicks = 10'000;
  struct Case {
    const char* what;
    std::vector<float> probabilities;
    // Avoiding the last variant starts at three. With two it would force strict alternation, and
    // weights of 1:3 would come out as 1:1.
    bool repeats_allowed;
  };
  const Case cases[] = {
      {"three equal", {1, 1, 1}, false},
      {"four equal", {2, 2, 2, 2}, false},
      {"two weighted 1:3", {1, 3}, true},
      {"two equal", {1, 1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new bank for each case restarts the generator from its fixed first state, so the picks are
    // the same on every run and the tolerance below cannot fail by chance.
    SoundBank bank = bank_of(c.probabilities);
    std::map<std::string, int> counts;
    std::string last;
    int repeats = 0;
    for (int i = 0; i < kPicks; ++i) {
      // Switches the spelling on every pick: both must reach the same list and its memory of the
      // last variant, or repeats would appear.
      const auto picked = bank::pick_variant(bank, i % 2 ? "LIST" : "list");
      ASSERT_NE(picked, nullptr);
      repeats += picked->name == last;
      last = picked->name;
      ++counts[picked->name];
    }
    if (c.repeats_allowed) {
      EXPECT_GT(repeats, 0);
    } else {
      EXPECT_EQ(repeats, 0);
    }
    float total = 0;
    for (const float p : c.probabilities) total += p;
    for (std::size_t v = 0; v < c.probabilities.size(); ++v) {
      const double share = static_cast<double>(counts["v" + std::to_string(v)]) / kPicks;
      // For 10,000 independent draws the standard deviation of a share is at most 0.005, so 0.02
      // leaves wide room while still telling 1:3 from an even split.
      EXPECT_NEAR(share, c.probabilities[v] / total, 0.02) << "variant " << v;
    }
  }
}

TEST(SoundBank, VariantChoiceFollowsTheGenerator) {
  SoundBank bank = bank_of({1});
  EXPECT_EQ(bank.variant_generator, 1u);
  EXPECT_EQ(bank.voice_generator, 2'654'435'769u);
  EXPECT_EQ(bank::pick_variant(bank, "list")->name, "v0");
  EXPECT_EQ(bank.variant_generator, 1u) << "one variant draws nothing";
  // Two variants: one draw, (state >> 16) & 0x7FFF = 41 after the first step, and the second variant wins.
  SoundBank two = bank_of({1, 1});
  EXPECT_EQ(bank::pick_variant(two, "list")->name, "v1");
  EXPECT_EQ(two.variant_generator, 1u * 214'013u + 2'531'011u);
  // Only the variant picked is counted.
  EXPECT_EQ(two.alias_map.at("list").play_counts, (std::vector<std::int32_t>{0, 1}));
}

TEST(DecodedSound, LengthInMilliseconds) {
  struct Case {
    std::size_t samples;
    std::uint32_t rate;
    std::uint8_t channels;
    std::uint64_t ms;
  };
  // 22,049 samples at 22,050 Hz last 999.95 ms and are cut to 999, not rounded. Rate 0 counts as
  // 1, so 10 samples give 10 x 1000 / 1; channel count 0 counts as 1, so 10 samples at 1,000 Hz
  // give 10 ms.
  const Case cases[] = {{44'100, 44'100, 1, 1'000}, {44'100, 44'100, 2, 500}, {22'049, 22'050, 1, 999},
                        {10, 0, 1, 10'000},         {10, 1'000, 0, 10}};
  for (const auto& c : cases) {
    DecodedSound sound;
    sound.samples.resize(c.samples);
    sound.sample_rate = c.rate;
    sound.channel_count = c.channels;
    EXPECT_EQ(sound.length_ms(), c.ms) << c.samples << " samples, " << c.rate << " Hz, " << int(c.channels);
  }
}

// The synthetic install's zones in their load order, and its search path.
struct Install {
  // Declared first and so destroyed last, after the search path that was opened on it.
  testkit::TempDir dir;
  std::vector<std::filesystem::path> zones;
  std::shared_ptr<const assets::vfs::Vfs> vfs;

  Install() {
    testkit::synthetic_install(dir.path());
    // A sound file that is found but cannot be read: its deflate stream is damaged.
    testkit::ZipWriter zip;
    testkit::ZipEntry& broken = zip.add("sound/music/broken.mp3", std::string_view("0123456789"), testkit::ZipMethod::Deflate);
    // Replaces the valid compressed bytes. The first three bits of a deflate stream hold the
    // last-block flag and the block type; all ones is the reserved type 3, so decoding fails at
    // the very first block.
    broken.data = std::vector<std::uint8_t>(16, 0xFF);
    // Kept equal to the new data's length, so the archive itself stays consistent and only the
    // decompression fails.
    broken.compressed_size = 16;
    zip.write(dir / "main/zq_01.zqd");
    for (const std::string_view name :
         {"code_post_gfx_mp", "localized_code_post_gfx_mp", "common_mp", "localized_common_mp", "mp_tiny"}) {
      auto path = assets::vfs::find_fastfile(dir.path(), "", name);
      ORVIK_CHECK(path.has_value(), "the synthetic install has its zones");
      zones.push_back(*path);
    }
    // Opened after the archive with the damaged entry is written, so that the entry can be found
    // through it.
    auto opened = assets::vfs::open(dir.path(), assets::vfs::read_language(dir.path()), "", testkit::kTinyMap);
    ORVIK_CHECK(opened.has_value(), "the synthetic install opens");
    vfs = std::make_shared<const assets::vfs::Vfs>(std::move(*opened));
  }
};

TEST(SoundBank, TheSyntheticInstallLoads) {
  const Install install;
  auto loaded = bank::load(install.vfs, install.zones);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  ASSERT_EQ(loaded->channels.size(), 33u);
  EXPECT_EQ(loaded->channels[1].name, "weapon");
  EXPECT_TRUE(loaded->channels[1].spatial);
  EXPECT_EQ(loaded->load_times.size(), install.zones.size());
  // Index 2 is the third zone in Install's list; the times follow the load order.
  EXPECT_EQ(loaded->load_times[2].first, "common_mp.ff");
  // Our three, the stock weapons' four (the smoke's burst, the two sub-machine guns' shots, the frag's
  // blast), the four menu sounds and the audio self-test's sounds with their fillers.
  EXPECT_EQ(loaded->lists, 3u + 4u + 4u + testkit::kSelftestAliasCount);
  // One more than the lists: one of our three has two variants. It is not amb_room, which passes
  // through only_variant below.
  EXPECT_EQ(loaded->aliases, 4u + 4u + 4u + testkit::kSelftestAliasCount);
  for (const std::string_view name : {"ui_click", "weap_rifle_fire", "amb_room"}) {
    SCOPED_TRACE(name);
    const auto picked = bank::pick_variant(*loaded, name);
    ASSERT_NE(picked, nullptr);
    EXPECT_TRUE(std::holds_alternative<MemorySource>(picked->source));
    // The channel is used as an index into the bank's channels, so it must lie below their count.
    EXPECT_LT(picked->channel, loaded->channels.size());
  }
  EXPECT_TRUE(only_variant(*loaded, "amb_room").looping);
  // The client plays it for every foliage event, whatever the map.
  EXPECT_TRUE(bank::has_alias(*loaded, "movement_foliage"));
  EXPECT_EQ(std::get<MemorySource>(only_variant(*loaded, "amb_room").source).sound->channel_count, 2);
}

TEST(SoundBank, SoundFilesAreReadThroughTheSearchPath) {
  const Install install;
  SoundBank bank;
  // Reading a file needs nothing else from the bank, so no zones are loaded.
  bank.file_system = install.vfs;
  const auto found = bank::read_sound_file(bank, "default_mp.cfg");
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_FALSE((*found)->empty());
  const auto missing = bank::read_sound_file(bank, "sound/music/none.mp3");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "sound/music/none.mp3: not in the search path");
  // This file is in the search path but does not decompress. The error carries the reason after
  // the path, which tells it from a file that is absent.
  const auto unreadable = bank::read_sound_file(bank, "sound/music/broken.mp3");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().text(), "sound/music/broken.mp3: corrupt deflate stream");
}

}  // namespace
}  // namespace audio
