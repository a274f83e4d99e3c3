/*
 * Tests the zone helpers and the whole stage against zones built in memory and installs written to
 * temporary folders, so no game install is needed. Single zones from ZoneBuilder drive the sweep
 * and the localized look-up, and run_stage is then run on installs that are absent, empty, whole
 * and damaged. Where logging is part of the behaviour, the call is wrapped in
 * logging::capture_events and its events are checked. damaged_animation serves both the sweep
 * tests and the stage test, which expect the same failure wording from it.
 */
#include "harness/stages/server/asset_load.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "assets/zone/font.h"
#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "logging/capture.h"
#include "testkit/anim_encoder.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"
#include "testkit/zone_writer.h"
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>

namespace harness::asset_load {
namespace {

using testkit::BoneTrack;
using testkit::ZoneBuilder;

// Binary mode keeps the line ends as written, so the CSV is compared byte for byte.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// For tests of what comes after opening: the bytes must form a zone that loads. Tests of refused
// files call open_fastfile instead.
assets::zone::LoadedZone open_bytes(const std::vector<std::uint8_t>& fastfile) {
  auto zone = assets::zone::load_fastfile(std::make_unique<assets::zone::MemorySource>(fastfile));
  EXPECT_TRUE(zone.has_value()) << zone.error().text();
  return std::move(*zone);
}

// An animation whose key counts after the first part are cut off: sampling it reads past its data.
testkit::ZoneWriter::XAnimParts damaged_animation(std::string name) {
  std::vector<BoneTrack> tracks = {
      {.name = 0, .rotation = BoneTrack::Rotation::ZAxis, .rotation_frames = {0, 10},
       .rotations = {{0, 0, 0, 32767}, {0, 0, 100, 200}}},
      {.name = 1, .rotation = BoneTrack::Rotation::Full, .rotation_frames = {0, 10},
       .rotations = {{0, 0, 0, 32767}, {32767, 0, 0, 0}}},
  };
  auto anim = testkit::encode_animation(std::move(name), 20, tracks);
  // The zone around it still decodes without an error; the missing data shows only when the
  // animation is sampled.
  anim.data_short.resize(1);
  return anim;
}

TEST(AssetLoadZones, TheMpZoneTestByName) {
  struct Case {
    std::string_view name;
    bool is_mp;
  };
  // "mp_.ff" and "_mp.ff" have the shortest stems that pass, three characters. "mp.ff" lacks the
  // underscore, and "ui_mp.ff.bak" shows that the last extension alone is looked at.
  for (const Case c : {Case{"mp_ruins.ff", true}, Case{"MP_Yard.FF", true}, Case{"common_mp.ff", true},
                       Case{"mp_.ff", true}, Case{"_mp.ff", true}, Case{"mp.ff", false}, Case{"code_post_gfx.ff", false},
                       Case{"mp_ruins.zqd", false}, Case{"mp_ruins", false}, Case{"ui_mp.ff.bak", false}}) {
    EXPECT_EQ(is_mp_zone(c.name), c.is_mp) << c.name;
  }
}

// The two failures differ in kind as well as in logging, so a caller can tell a file it could not
// open from one whose content was refused.
TEST(AssetLoadZones, AMissingZoneIsAnIoErrorUnloggedAndADamagedOneIsLoggedOnce) {
  const testkit::TempDir dir;
  const auto [missing, quiet] = logging::capture_events([&] { return open_fastfile(dir / "none.ff"); });
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), assets::zone::ZoneErrorKind::Io) << missing.error().text();
  EXPECT_TRUE(quiet.empty());
  // The file exists and can be read, so the refusal has to come from the decoder, hence a kind
  // other than Io.
  const auto bad = dir.write("bad.ff", std::string_view("not a fastfile, not even close"));
  const auto [refused, logged] = logging::capture_events([&] { return open_fastfile(bad); });
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().kind(), assets::zone::ZoneErrorKind::Io) << refused.error().text();
  // Exactly one event: a second message for the same refusal, from whatever layer, would break
  // this.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "cannot open fastfile");
}

// The files are empty because the listing goes by name alone, and they are written out of order so
// that the sort has work to do. The capital in "English" checks the case-blind folder search and
// that the result keeps the spelling on disk.
TEST(AssetLoadZones, ListsTheEnglishFolderInPathOrder) {
  testkit::TempDir install;
  install.write("zone/English/mp_yard.ff", "");
  install.write("zone/English/common_mp.ff", "");
  install.write("zone/English/code_post_gfx.ff", "");
  install.write("zone/English/mp_ruins.ff", "");
  install.write("zone/french/mp_other.ff", "");
  const auto zones = list_zones(install.path());
  ASSERT_TRUE(zones.has_value()) << zones.error().message;
  const auto english = install.path() / "zone" / "English";
  EXPECT_EQ(*zones, (std::vector<std::filesystem::path>{english / "common_mp.ff", english / "mp_ruins.ff",
                                                        english / "mp_yard.ff"}));

  testkit::TempDir without;
  without.write("zone/french/mp_other.ff", "");
  // A zone folder without an english one has a fixed message. When the zone folder itself is
  // absent the text comes from the system, so just the failure is checked.
  EXPECT_EQ(list_zones(without.path()).error().message, "zone/english missing");
  EXPECT_FALSE(list_zones(without.path() / "nowhere").has_value());
}

TEST(AssetSweep, SamplesEachAnimationOverItsLengthAndCountsTheTakeoffByExactName) {
  struct Case {
    std::string name;
    std::uint16_t frames;
    std::uint64_t samples;
    std::uint64_t takeoffs;
  };
  // The sample count is 2F + 1 with F at least 1: 0 frames gives 3, 10 gives 21 and 1 gives 3. The
  // upper-case name is sampled like the others but does not count as a takeoff.
  for (const Case& c : {Case{"still", 0, 3, 0}, Case{"walk", 10, 21, 0}, Case{"pb_runjump_takeoff", 1, 3, 1},
                        Case{"PB_RUNJUMP_TAKEOFF", 1, 3, 0}}) {
    ZoneBuilder zone;
    zone.anim(testkit::animation_of(c.name, c.frames, {zone.name("tag_origin")}));
    // A new row and sweep for each case, since the counts add up over a row's life. The row is
    // declared first because the sweep refers to it.
    ZoneRow row;
    AssetSweep sweep(row);
    const auto walked = walk_assets(open_bytes(zone.fastfile()), sweep);
    ASSERT_TRUE(walked.has_value()) << walked.error().text();
    EXPECT_EQ(row.xanim_decoded, 1u) << c.name;
    EXPECT_EQ(row.xanim_samples, c.samples) << c.name;
    EXPECT_EQ(row.takeoff_anims, c.takeoffs) << c.name;
    EXPECT_FALSE(sweep.failure.has_value()) << *sweep.failure;
  }
}

// A bad animation ends its own sampling but not the walk, so the second one is still reached and
// its text replaces the first one's.
TEST(AssetSweep, AnAnimationReadPastItsDataStopsAtItsFirstSampleAndTheLastFailureStays) {
  ZoneBuilder zone;
  zone.anim(damaged_animation("first_bad")).anim(damaged_animation("second_bad"));
  ZoneRow row;
  AssetSweep sweep(row);
  const auto [walked, events] = logging::capture_events([&] { return walk_assets(open_bytes(zone.fastfile()), sweep); });
  ASSERT_TRUE(walked.has_value()) << walked.error().text();
  EXPECT_EQ(row.xanim_decoded, 2u);
  // One sample for each animation: both fail at k = 0 and their loops end there, where a whole
  // 20-frame animation would give 41.
  EXPECT_EQ(row.xanim_samples, 2u);
  // The slots are finite although the data ran out, so in_range is the part that fails the sample;
  // t is 0 and prints as "0".
  EXPECT_EQ(sweep.failure, "animation second_bad at 0: in_range=false, finite=true");
}

TEST(AssetSweep, TheWalkEndsAtAnAssetKindWithoutADecoder) {
  ZoneBuilder zone;
  // The undecodable asset stands before the animation, so a count of 0 animations proves that the
  // walk did not go on past it.
  zone.unsupported(21).anim(zone.moving_anim("walk", 10, {0, 0, 0}, {10, 0, 0}));
  ZoneRow row;
  AssetSweep sweep(row);
  const auto [walked, events] = logging::capture_events([&] { return walk_assets(open_bytes(zone.fastfile()), sweep); });
  ASSERT_FALSE(walked.has_value());
  EXPECT_EQ(walked.error(), assets::zone::ZoneError::unsupported(assets::zone::AssetType::Menu));
  EXPECT_EQ(row.xanim_decoded, 0u);
  ASSERT_FALSE(events.empty());
  // The last event is the one walk_assets logs; the test leaves room for others before it.
  EXPECT_EQ(events.back().message, "cannot decode fastfile");
  EXPECT_EQ(events.back().target, "assets::zone");
}

// The map is keyed by "MENU_START" as asked, not by the stored "menu_start". "missing" is asked
// for but not stored and "other" is stored but not asked for, and neither appears in the result.
TEST(LocalizedLookup, NamesMatchIgnoringCaseAndKeepTheirAskedForm) {
  ZoneBuilder zone;
  zone.localize("menu_start", "Start").localize("menu_quit", "Quit").localize("other", "Other");
  const std::vector<std::string> names = {"MENU_START", "menu_quit", "missing"};
  const auto found = lookup_localized(open_bytes(zone.fastfile()), names);
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_EQ(*found, (std::map<std::string, std::string, std::less<>>{{"MENU_START", "Start"}, {"menu_quit", "Quit"}}));
}

// The look-up's filter, passing over what it does not want or reading it whole.
class LocalizedOnly final : public assets::zone::AssetFilter {
 public:
  // With true this gives the same answers as the filter inside lookup_localized, which sits in an
  // unnamed namespace and cannot be named here; with false the unwanted entries are read in full.
  explicit LocalizedOnly(bool pass_over) : pass_over_(pass_over) {}
  bool wants(assets::zone::AssetType type) const override { return type == assets::zone::AssetType::Localize; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return false; }
  bool passes_over(assets::zone::AssetType) const override { return pass_over_; }

 private:
  bool pass_over_;
};

// Every zone of the standard install, with every asset kind the test kit writes: passing over what is not
// wanted ends where reading it whole ends, with the same blocks, the same error where there is one, and
// the same localized entries.
TEST(LocalizedLookup, PassingOverTheOtherEntriesConsumesWhatReadingThemWholeDoes) {
  std::size_t zones = 0, whole = 0, entries = 0;
  for (const testkit::InstallFile& file : testkit::standard_install().files()) {
    if (!file.path.ends_with(".ff")) continue;
    ++zones;
    struct Outcome {
      assets::zone::ZoneResult<assets::zone::ZoneSummary> summary;
      std::vector<std::pair<std::string, std::string>> entries;
    };
    // Loads the zone anew for each mode, because decode_assets consumes it. A zone that does not
    // load is an outcome too, and its error is compared like a decoding error.
    const auto decode = [&](bool pass_over) {
      Outcome out{assets::zone::ZoneSummary{}, {}};
      auto zone = assets::zone::load_fastfile(std::make_unique<assets::zone::MemorySource>(file.bytes));
      if (!zone) return Outcome{std::unexpected(zone.error()), {}};
      out.summary = assets::zone::decode_assets(std::move(*zone), LocalizedOnly(pass_over), [&](assets::zone::ZoneAsset a) {
        const auto entry = a.get<assets::zone::Localize>();
        // A missing key or text is stored as an empty string instead of being skipped, so an asset
        // delivered in just one of the two modes makes the lists differ.
        out.entries.emplace_back(entry && entry->key ? *entry->key : "", entry && entry->text ? *entry->text : "");
      });
      return out;
    };
    const Outcome passed = decode(true), read = decode(false);
    // Has to be an ASSERT: the branches below read the value or the error of both outcomes on the
    // strength of one test.
    ASSERT_EQ(passed.summary.has_value(), read.summary.has_value()) << file.path;
    if (read.summary) {
      ++whole;
      // A length passed over wrongly would leave the reader at another place in the stream, which
      // shows here or in the block positions below.
      EXPECT_EQ(passed.summary->consumed, read.summary->consumed) << file.path;
      EXPECT_EQ(passed.summary->block_cursors, read.summary->block_cursors) << file.path;
      EXPECT_EQ(passed.summary->high_water, read.summary->high_water) << file.path;
    } else {
      EXPECT_EQ(passed.summary.error(), read.summary.error()) << file.path;
    }
    EXPECT_EQ(passed.entries, read.entries) << file.path;
    entries += read.entries.size();
  }
  // Most zones read to their end, and some hold localized entries: the comparison covers whole zones.
  EXPECT_GT(zones, 5u);
  EXPECT_GT(whole, zones / 2);
  EXPECT_GT(entries, 0u);
}

TEST(AssetLoadCsv, LinesCarryThreeDecimalsAndQuotedDetails) {
  struct Case {
    ZoneRow row;
    std::string_view line;
  };
  // 1.23456 is rounded to 1.235 and 20 is padded to 20.000. A decoded zone still gets an empty
  // pair of quotes, so each line has seven columns.
  const Case cases[] = {
      {{.zone = "mp_ruins", .open_ms = 1.23456, .decode_ms = 20, .inflated_bytes = 4096, .assets = 12},
       "mp_ruins,1.235,20.000,4096,12,decoded,\"\"\n"},
      {{.zone = "common_mp", .status = Partial{"menu"}, .inflated_bytes = 7, .assets = 3},
       "common_mp,0.000,0.000,7,3,partial,\"no decoder for menu\"\n"},
      {{.zone = "mp_bad", .status = Failed{"open: \"mp_bad.ff\" is gone"}},
       "mp_bad,0.000,0.000,0,0,failed,\"open: 'mp_bad.ff' is gone\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_line(c.row), c.line);
}

TEST(AssetLoadStage, WithoutAnInstallOrZonesItFailsWithItsReason) {
  testkit::TempDir stage;
  // No install is an ordinary outcome, a report with the status Failed, not an error of the call.
  const auto none = run_stage({.stage_dir = stage.path(), .install = std::nullopt});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->status, Status::Failed);
  EXPECT_EQ(none->reason, "install not found");

  testkit::TempDir install;
  // An english folder with nothing in it gives a failed report, while the bare install below,
  // which has no such folder, makes the call return the error of list_zones.
  install.mkdir("zone/english");
  const auto empty = run_stage({.stage_dir = stage.path(), .install = install.path()});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->reason, fmt::format("no MP zones in {}", (install.path() / "zone").string()));

  testkit::TempDir bare;
  bare.mkdir("zone/french");
  EXPECT_EQ(run_stage({.stage_dir = stage.path(), .install = bare.path()}).error().message, "zone/english missing");
}

TEST(AssetLoadStage, TheSyntheticInstallDecodesAndScansCleanly) {
  testkit::TempDir install, stage;
  testkit::synthetic_install(install.path());
  const auto report = run_stage({.stage_dir = stage.path(), .install = install.path()});
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_EQ(report->status, Status::Passed) << report->reason.value_or("");
  const auto zones = list_zones(install.path());
  ASSERT_TRUE(zones.has_value());
  EXPECT_EQ(report->metrics.at("zones.total"), static_cast<double>(zones->size()));
  EXPECT_EQ(report->metrics.at("zones.failed"), 0);
  // The stage passes only if it met the takeoff animation, so the synthetic install has to contain
  // one.
  EXPECT_GT(report->metrics.at("xanim.takeoff_anims"), 0);
  EXPECT_GT(report->metrics.at("vfs.entries"), 0);
  EXPECT_EQ(report->metrics.at("vfs.unresolved"), 0);
  EXPECT_EQ(report->files, std::vector<std::string>{"zones.csv"});
  // One open time per zone, whatever its outcome.
  EXPECT_EQ(report->series.at("zone.open_ms").n, zones->size());
  ASSERT_EQ(report->notes.size(), 1u);
  EXPECT_TRUE(report->notes[0].starts_with(fmt::format("{} of {} MP zones decode fully;",
                                                       report->metrics.at("zones.decoded"), zones->size())))
      << report->notes[0];
  const std::string csv = read_text(stage.path() / "zones.csv");
  // The header is followed by the first zone in path order; code_post_gfx_mp counts as a
  // multiplayer zone by its ending.
  EXPECT_TRUE(csv.starts_with("zone,open_ms,decode_ms,inflated_bytes,assets,status,detail\ncode_post_gfx_mp,")) << csv;
  // One line per zone and one for the header.
  EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(csv, '\n')), zones->size() + 1);
}

TEST(AssetLoadStage, BrokenAndPartialZonesAreReportedInZoneOrder) {
  testkit::TempDir install, stage;
  testkit::SyntheticInstall synthetic;
  // This zone decodes fully and supplies the takeoff animation; without it the reason would also
  // carry the animation sweep's failure.
  synthetic.zone("common_mp").anim(synthetic.zone("common_mp").moving_anim("pb_runjump_takeoff", 10, {0, 0, 0}, {1, 0, 0}));
  // Two zones stop at the same asset kind, yet the note below names it once, because the type
  // names are kept in a set.
  synthetic.zone("mp_menus").unsupported(21);
  synthetic.zone("mp_other_menus").unsupported(21);
  synthetic.zone("mp_anims").anim(damaged_animation("bad_anim"));
  synthetic.write(install.path());
  // Written by hand after the synthetic install, as a file of eight bytes that fails to open. Its
  // name sorts last, so its failure text follows the one of mp_anims.
  install.write("zone/english/mp_zz_cut.ff", "ZQffu100");

  const auto [report, events] = logging::capture_events(
      [&] { return run_stage({.stage_dir = stage.path(), .install = install.path()}); });
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_EQ(report->status, Status::Failed);
  ASSERT_TRUE(report->reason.has_value());
  // Only the start is compared, since what follows "open: " is the reader's own wording. The two
  // partial zones lie between these in path order and add nothing to the reason.
  EXPECT_TRUE(report->reason->starts_with("mp_anims: animation bad_anim at 0: in_range=false, finite=true; mp_zz_cut: open: "))
      << *report->reason;
  EXPECT_EQ(report->metrics.at("zones.partial"), 2);
  // mp_anims decodes to its end but fails on its sample, and mp_zz_cut fails to open: with 1
  // decoded and 2 partial that makes the 5 zones.
  EXPECT_EQ(report->metrics.at("zones.failed"), 2);
  EXPECT_EQ(report->notes, (std::vector<std::string>{
                               "1 of 5 MP zones decode fully; 2 stop at an asset type with no decoder yet (menu)"}));
  // The unopened zone's zero times still count.
  EXPECT_EQ(report->series.at("zone.decode_ms").n, 5u);
  const std::string csv = read_text(stage.path() / "zones.csv");
  EXPECT_NE(csv.find("\nmp_menus,"), std::string::npos);
  EXPECT_NE(csv.find(",partial,\"no decoder for menu\"\n"), std::string::npos);
  // A zone that fails to open keeps zero times, bytes and assets, and still gets its line.
  EXPECT_NE(csv.find("\nmp_zz_cut,0.000,0.000,0,0,failed,\"open: "), std::string::npos) << csv;
}

}  // namespace
}  // namespace harness::asset_load

namespace harness::selection_helpers {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

// Three open times and no decode time must leave one series: the empty list adds no entry, not one
// with n = 0.
TEST(SelectionHelpers, ZoneTimeSeriesOnlyForSampledLists) {
  StageReport report = StageReport::make("asset-load", Status::Passed);
  const std::vector<double> open = {2, 4, 6};
  asset_load::zone_time_series(report, open, {});
  ASSERT_EQ(report.series.size(), 1u);
  EXPECT_EQ(report.series.at("zone.open_ms").n, 3u);
  EXPECT_EQ(report.series.at("zone.open_ms").max, 6);
}

}  // namespace
}  // namespace harness::selection_helpers
