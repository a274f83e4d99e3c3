/*
 * Runs the whole sound self-test and compares its two outcomes: a JSON report of measurements when
 * the run passes, or a list of failure lines. On the default in-memory banks the outcome is
 * exactly the lines in kStreamFailures, so a case can change one input, such as a bank option, the
 * room setter or the client checks, and look at what differs from that baseline. StreamedRun
 * supplies streams so that a run can pass, and audio_selftest is run on an install written to a
 * temporary directory. The last cases call the judging and searching helpers directly, to pin
 * their limits.
 */
#include "client/sound/selftest.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sound/sound.h"
#include "assets/vfs/game_folders.h"
#include "assets/vfs/search_path.h"
#include "audio/engine/testing/fake_streams.h"
#include "client/sound/testing/selftest_bank.h"
#include "testkit/install/main_job.h"
#include "testkit/install/selftest_sounds.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace sound::selftest {
namespace {

using testing::menu_bank;
using testing::selftest_bank;
using testing::SelftestBankOptions;

// The two streamed checks cannot pass on an in-memory bank (no files to stream): every other check must.
const std::vector<std::string> kStreamFailures = {"no streamed ambient alias", "no streamed music alias"};

// Takes the banks by value and moves them on. An empty `client` adds no failure lines, which lets
// the baseline hold the stream lines alone.
SelftestResult run_on(audio::SoundBank map, audio::SoundBank front_end = menu_bank(),
                      std::function<ClientChecks()> client = {}) {
  return run({.map_tables = std::move(map), .front_end = std::move(front_end), .client_checks = std::move(client)});
}

// A passed run gives an empty list, so a case can compare lines without first asking how the run
// ended.
std::vector<std::string> failures_of(const SelftestResult& result) {
  return result ? std::vector<std::string>{} : result.error();
}

// Matches a whole line, not a part of one.
bool has_line(const std::vector<std::string>& lines, std::string_view line) {
  return std::ranges::find(lines, line) != lines.end();
}

TEST(AudioSelftest, AMeetingBankFailsOnlyItsMissingStreams) {
  const SelftestResult result = run_on(selftest_bank());
  EXPECT_EQ(failures_of(result), kStreamFailures);
}

// The streamed kinds through the search path and a decoder that the poll between mixes feeds by hand.
struct StreamedRun {
  testkit::TempDir dir;
  std::shared_ptr<audio::testing::FakeStreams> streams = std::make_shared<audio::testing::FakeStreams>();
  std::vector<std::string> feeds;  // the stream each feed went to, by its file's bytes

  SelftestResult run_with(ClientChecks client) {
    testkit::ZipWriter zip;
    // The entries hold plain words, not WAV data: the samples come from stream_wait below, not
    // from these bytes.
    zip.add("sound/ambient/wind.wav", std::string_view("wind"), testkit::ZipMethod::Stored);
    zip.add("sound/music/theme.wav", std::string_view("theme"), testkit::ZipMethod::Stored);
    zip.write(dir / "main/zq_00.zqd");
    auto vfs = assets::vfs::open(dir.path(), assets::vfs::read_language(dir.path()), "", "");
    EXPECT_TRUE(vfs.has_value());
    audio::SoundBank bank = selftest_bank();
    // 3 and 4 must be the indexes of the bank's ambient and music channels, because a streamed
    // alias is looked for on its kind's own channel.
    builder_streamed(bank, "amb_wind", "sound/ambient/wind.wav", 3);
    builder_streamed(bank, "music_theme", "sound/music/theme.wav", 4);
    bank.file_system = std::make_shared<const assets::vfs::Vfs>(std::move(*vfs));
    const std::vector<float> block(4'800, 0.25f);
    return run({.map_tables = std::move(bank),
                .front_end = menu_bank(),
                .streams = streams,
                .client_checks = [client] { return client; },
                .stream_wait = [this, block] {
                  // Each wait writes one more block to every stream opened so far. The samples'
                  // level of 0.25 leaves room above the 0.1 that the passing case asks of
                  // ambient_heard.
                  for (auto& opened : streams->opened) (void)opened.writer.write(block);
                }});
  }
  // Adds a list by hand to a finished bank. variants and play_counts run in parallel, one count
  // per variant, so both must grow together. The name must be new to the bank: for one already
  // there, the lists total would rise without a list being added.
  static void builder_streamed(audio::SoundBank& bank, std::string name, std::string path, std::uint8_t channel) {
    bank.alias_map[name].variants.push_back(std::make_shared<const audio::SoundAlias>(
        audio::SoundAlias{.source = audio::StreamedSource{std::move(path)}, .name = name, .channel = channel}));
    bank.alias_map[name].play_counts.push_back(0);
    bank.aliases += 1;
    bank.lists += 1;
  }
};

TEST(AudioSelftest, APassingRunReportsEveryMeasurementInRange) {
  StreamedRun streamed;
  const SelftestResult result = streamed.run_with({.pairs = {{"a loop", true}}, .turret_fire_aliases = {"turret_fire"}});
  ASSERT_TRUE(result) << ::testing::PrintToString(result.error());
  const nlohmann::json& report = *result;
  // The bank's own 5,001 aliases plus the two streamed ones.
  EXPECT_EQ(report["aliases"], 5'003);
  EXPECT_EQ(report["menu_sounds_available"], true);
  EXPECT_EQ(report["weap_sniper_heartbeat"], (nlohmann::json{{"present", true}, {"looping", false}, {"length_ms", 100}}));
  EXPECT_GT(report["left_ratio"].get<double>(), 3);
  EXPECT_GT(report["right_ratio"].get<double>(), 3);
  EXPECT_GT(report["near_far_ratio"].get<double>(), 4);
  // The same half-open range as volume_ratio_fits: 0.3 is in, 0.7 is out.
  EXPECT_GE(report["volume_rms_ratio"].get<double>(), 0.3);
  EXPECT_LT(report["volume_rms_ratio"].get<double>(), 0.7);
  EXPECT_LE(report["impact_voices"].get<int>(), testing::kImpactVoiceLimit);
  EXPECT_GT(report["reverb_tail_ratio"].get<double>(), 4);
  EXPECT_LT(report["eq_ratio"].get<double>(), 0.5);
  EXPECT_LT(report["shock_duck_ratio"].get<double>(), 0.3);
  EXPECT_EQ(report["voices_after_restart"], 0);
  EXPECT_EQ(report["ambient_alias"], "amb_wind");
  EXPECT_EQ(report["music_alias"], "music_theme");
  EXPECT_GT(report["ambient_heard"].get<double>(), 0.1);
  // Braces around one string make a JSON array of one element, not a string.
  EXPECT_EQ(report["turret_fire_aliases"], (nlohmann::json{"turret_fire"}));
  // Keys are written sorted.
  EXPECT_LT(report.dump().find("\"aliases\""), report.dump().find("\"weap_sniper_breathgasp\""));
}

TEST(AudioSelftest, StreamsThatNeverFillAreNotAudible) {
  StreamedRun streamed;
  // Set before the run, since the streams are opened inside it. The ambient and the music stream
  // each fail, which gives the message twice in the last line.
  streamed.streams->fail_with = "empty sound file";
  const std::vector<std::string> lines = failures_of(streamed.run_with({}));
  EXPECT_TRUE(has_line(lines, "amb_wind (ambient) is not audible"));
  EXPECT_TRUE(has_line(lines, "music_theme (music) is not audible"));
  // The engine's record of sound files that failed comes last, as a list.
  EXPECT_EQ(lines.back(), R"(sound files failed: ["empty sound file", "empty sound file"])");
}

// The whole run as the program makes it: the synthetic install's tables, the real stream decoder, the turret
// map's content.
TEST(AudioSelftest, TheSyntheticInstallPasses) {
  testkit::TempDir dir;
  testkit::synthetic_install(dir.path());
  for (const char* map : {"mp_tiny", "mp_ruins"}) {
    SCOPED_TRACE(map);
    const SelftestResult result = audio_selftest(dir.path(), map);
    ASSERT_TRUE(result) << ::testing::PrintToString(result.error());
    EXPECT_GT((*result)["aliases"].get<std::uint64_t>(), kFewestAliases);
    EXPECT_EQ((*result)["ambient_alias"], "amb_selftest_wind");
    // One entry for the gunner and one for the bystander; this install's turret gives the same
    // alias for both, and the repeat is kept.
    EXPECT_EQ((*result)["turret_fire_aliases"],
              (nlohmann::json{testkit::kSelftestTurretFire, testkit::kSelftestTurretFire}));
  }
}

// The sound loader reads the zones it finds, so a missing turret map still gives tables: its absence shows
// when the content load asks for the map's zone.
TEST(AudioSelftest, WithoutTheTurretMapOnlyItsLoadErrorIsSaid) {
  testkit::TempDir dir;
  testkit::SyntheticInstall install = testkit::main_job_install();
  install.zones.erase("mp_caravan");
  install.write(dir.path());
  const SelftestResult result = audio_selftest(dir.path(), "mp_tiny");
  ASSERT_FALSE(result);
  // One line in all: the streamed checks pass on this install, so the stream lines are absent too.
  ASSERT_EQ(result.error().size(), 1u) << ::testing::PrintToString(result.error());
  EXPECT_EQ(result.error()[0].rfind("turret weapon: ", 0), 0u) << result.error()[0];
}

TEST(AudioSelftest, TableLoadErrorsEndTheRunWithOneLine) {
  // A map error is given as it stands, a front-end error behind "menu sounds: ". No stream lines
  // follow, so the run ends before those checks.
  EXPECT_EQ(failures_of(run({.map_tables = util::fail("zone/english/mp_x.ff: not found"), .front_end = menu_bank()})),
            std::vector<std::string>{"zone/english/mp_x.ff: not found"});
  EXPECT_EQ(failures_of(run({.map_tables = selftest_bank(), .front_end = util::fail("ui_mp.ff: damaged")})),
            std::vector<std::string>{"menu sounds: ui_mp.ff: damaged"});
}

TEST(AudioSelftest, DoctoredBanksGiveTheirFailureLines) {
  // `present` and `absent` hold whole lines. Lines in neither list, such as the stream ones, don't
  // affect a case.
  struct Case {
    const char* what;
    SelftestBankOptions options;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"5,000 aliases are too few", {.alias_count = 5'000}, {"5000 aliases"}, {}},
      {"5,001 are enough", {.alias_count = 5'001}, {}, {"5001 aliases"}},
      {"a channel short", {.channel_count = 32}, {"32 channels, expected 33"}, {}},
      {"no hold-breath sounds",
       {.hold_breath = false},
       {"no hold-breath sound weap_sniper_breathin", "no hold-breath sound weap_sniper_breathgasp"},
       {}},
      {"no shot",
       {.shot = false},
       {"weap_ak47_fire_npc did not play", "weap_ak47_fire_npc did not play for the volume check"},
       {"no channel weapon", "the shell shock channel volumes are not in force"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> lines = failures_of(run_on(selftest_bank(c.options)));
    for (const std::string& line : c.present) EXPECT_TRUE(has_line(lines, line)) << line;
    for (const std::string& line : c.absent) EXPECT_FALSE(has_line(lines, line)) << line;
  }
}

TEST(AudioSelftest, AnEngineThatTakesAnUnknownRoomFails) {
  // An engine that takes any room name, playing the unknown ones as the hangar.
  const auto any_room = [](audio::AudioEngine& engine, std::uint64_t priority, std::string_view room, float wet,
                           std::uint32_t fade_ms) {
    // Only "nowhere", the name the run tries as an unknown room, is swapped; other names reach the
    // engine unchanged, so the real reverb check still passes.
    return audio::engine::set_reverb(engine, priority, room == "nowhere" ? "hangar" : room, wet, fade_ms);
  };
  const std::vector<std::string> lines = failures_of(
      run({.map_tables = selftest_bank(), .front_end = menu_bank(), .set_reverb = any_room}));
  EXPECT_TRUE(has_line(lines, "an unknown room was accepted"));
  // Accepted, it was taken off again: no later check hears it.
  std::vector<std::string> rest = lines;
  std::erase(rest, "an unknown room was accepted");
  EXPECT_EQ(rest, kStreamFailures);

  EXPECT_EQ(failures_of(run_on(selftest_bank())), kStreamFailures) << "the real engine refuses it";
}

TEST(AudioSelftest, WithoutTheShotEqAndDuckingAreSkippedAndAbsent) {
  audio::SoundBank bank = selftest_bank({.shot = false});
  const std::vector<std::string> lines = failures_of(run_on(std::move(bank)));
  // Searches for parts of lines, unlike has_line, so that an EQ or ducking message is caught
  // whatever the rest of it says.
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("EQ"), std::string::npos) << line;
    EXPECT_EQ(line.find("ducking"), std::string::npos) << line;
  }
}

TEST(AudioSelftest, MenuMusicCountsOnAnyChannelTheClickOnlyOnMenu) {
  // The first argument is the click's channel, the second the music's: music on channel 1 passes
  // here, while the click on channel 1 fails below.
  EXPECT_EQ(failures_of(run_on(selftest_bank(), menu_bank(testing::kMenuChannel, 1))), kStreamFailures);
  const std::vector<std::string> lines = failures_of(run_on(selftest_bank(), menu_bank(1, testing::kMenuChannel)));
  EXPECT_TRUE(has_line(lines, "no playable menu sound mouse_click"));
  EXPECT_FALSE(has_line(lines, "no playable menu sound music_mainmenu_mp"));
}

TEST(AudioSelftest, ClientCheckFailuresFollowTheEngineChecksInOrder) {
  const auto client = [] {
    return ClientChecks{.pairs = {{"first", false}, {"fine", true}, {"second", false}}, .turret_fire_aliases = {}};
  };
  // A pair that passed leaves no line, so "fine" is missing and the two failures keep their order.
  std::vector<std::string> expected = kStreamFailures;
  expected.insert(expected.end(), {"first", "second"});
  EXPECT_EQ(failures_of(run_on(selftest_bank(), menu_bank(), client)), expected);
}

TEST(AudioSelftestJudgements, EdgesAreStrictWhereTheChecksAre) {
  // Exactly 3 to 1 isn't enough to count as a side; 3.001 to 1 is.
  EXPECT_FALSE(is_left({.left = 3, .right = 1}));
  EXPECT_TRUE(is_left({.left = 3.001f, .right = 1}));
  EXPECT_FALSE(is_right({.left = 1, .right = 3}));
  EXPECT_TRUE(is_right({.left = 1, .right = 3.001f}));
  EXPECT_TRUE(volume_ratio_fits(0.3f));
  // Holds only if the limit is compared as a float: widened to double, 0.7f is about 0.69999999,
  // which is below 0.7 and would fit.
  EXPECT_FALSE(volume_ratio_fits(0.7f));
  EXPECT_TRUE(volume_ratio_fits(0.69999f));
  EXPECT_FALSE(volume_ratio_fits(0.29999f));
  // A zero divisor gives a large finite number, not infinity, which JSON can't hold.
  EXPECT_EQ(guarded_ratio(1, 0), 1e9f);
}

TEST(AudioSelftestJudgements, TextsUseShortestDecimals) {
  // The float 0.1f is written as 0.1, not 0.100000001, and a whole number gets no decimal point.
  EXPECT_EQ(energy_text({.left = 0.1f, .right = 2500}), "[0.1, 2500]");
  // JSON has no NaN, so it becomes null. 0.5 is exact in binary, so the comparison after it needs
  // no margin.
  EXPECT_EQ(report_number(std::numeric_limits<float>::quiet_NaN()), nullptr);
  EXPECT_EQ(report_number(0.5f), 0.5);
}

TEST(AudioSelftestEngine, ShotEnergyHasADirectPartAndASilentDryTail) {
  audio::AudioEngine engine = audio::engine::start(selftest_bank(), false);
  audio::engine::set_listener(engine, {0, 0, 0}, 0);
  const ShotEnergy shot = shot_energy(engine);
  EXPECT_GT(shot.direct.total(), 1.0f);
  // No reverb has been set on this engine, so the tail is all but silent.
  EXPECT_LT(shot.tail.total(), 1e-9f);
}

TEST(AudioSelftestEngine, StreamedAliasIsTheFirstByNameOnTheKindsOwnChannel) {
  audio::testing::BankBuilder builder;
  // "Music" and "music" are two channels: ab_music_case sorts ahead of zz_music but sits on the
  // capitalised one, so it is passed over. aa_amb wins over zz_amb although it is added later, and
  // aa_mem can't be chosen because it is held in memory. No channel is called voice, hence no
  // alias.
  builder.channel({.name = "ambient"}).channel({.name = "Music"}).channel({.name = "music"});
  builder.alias("zz_amb", {.source = audio::StreamedSource{"sound/a.wav"}, .channel = 0});
  builder.alias("aa_amb", {.source = audio::StreamedSource{"sound/b.wav"}, .channel = 0});
  builder.alias("aa_mem", {.source = audio::MemorySource{audio::testing::tone(1, 1, 48'000)}, .channel = 0});
  builder.alias("ab_music_case", {.source = audio::StreamedSource{"sound/c.wav"}, .channel = 1});
  builder.alias("zz_music", {.source = audio::StreamedSource{"sound/d.wav"}, .channel = 2});
  const audio::SoundBank bank = builder.build();
  EXPECT_EQ(find_streamed_alias(bank, "ambient"), "aa_amb");
  EXPECT_EQ(find_streamed_alias(bank, "music"), "zz_music");
  EXPECT_EQ(find_streamed_alias(bank, "voice"), std::nullopt);
}

}  // namespace
}  // namespace sound::selftest
