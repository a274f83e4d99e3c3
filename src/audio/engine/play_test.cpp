/*
 * Checks how requests made by alias name turn into commands for the mixer side and into the
 * engine's own bookkeeping. A test builds a small bank, starts an engine on it, makes requests and
 * then empties the command queue to compare what was posted, in order. Reading the queue consumes
 * it, so a drain between two steps separates the commands of one from those of the next. Voice ids
 * count up from 1 in a new engine, which is why literal ids appear in the expectations. Several
 * tests ask for an alias in a different letter case, since lookups ignore case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "assets/vfs/game_folders.h"
#include "assets/vfs/search_path.h"
#include "audio/bank/testing/bank_builder.h"
#include "audio/engine/engine.h"
#include "audio/engine/testing/fake_streams.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace audio {
namespace {

using testing::BankBuilder;
using testing::level;

// A comparison with NaN is false, so a plain "farther than the maximum" check would let it
// through. The range test uses it both as a position and as a maximum distance.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// 4,800 samples at 48,000 per second last 100 ms, the length that the subtitle and alias length
// tests rely on.
std::shared_ptr<const DecodedSound> beep() { return level({8'192}, 4'800, 48'000); }

// Channel 0 is 2-D, channel 1 spatial.
BankBuilder channels() {
  // Returned by value because the builder is a temporary that dies at the end of this statement. A
  // channel that a test adds on top gets index 2.
  return std::move(BankBuilder().channel({.name = "ui"}).channel({.name = "world", .spatial = true}));
}

// Takes commands in posting order until the queue is empty, so a second call sees just what was
// posted since the first.
std::vector<AudioCommand> drain(AudioEngine& engine) {
  std::vector<AudioCommand> all;
  while (auto c = engine.commands->try_pop()) all.push_back(std::move(*c));
  return all;
}

// Empties the whole queue and drops commands of other kinds, so a test that also cares about stops
// or moves has to use drain instead.
std::vector<command::Play> plays(AudioEngine& engine) {
  std::vector<command::Play> all;
  for (AudioCommand& c : drain(engine)) {
    if (auto* p = std::get_if<command::Play>(&c)) all.push_back(std::move(*p));
  }
  return all;
}

// Pushes harmless filler until the queue refuses one, so that the next command the engine posts is
// lost. The refused filler goes straight to the queue and does not count in lost_commands.
void fill_queue(AudioEngine& engine) {
  while (engine.commands->try_push(command::SetSlaveFadeTime{1})) {
  }
}

// Without an origin the request carries no position, which suits aliases on the 2-D channel.
PlayParams on_entity(std::int32_t entity, std::optional<std::array<float, 3>> origin = std::nullopt) {
  PlayParams p;
  p.entity = entity;
  p.origin = origin;
  return p;
}

// The alias names itself as its secondary, in capitals, so following it would never end without a
// limit. One primary and ten secondaries make the 11 plays expected below.
TEST(AliasPlayback, SecondariesAreFollowedTenDeep) {
  AudioEngine engine = engine::start(
      channels().alias("echo", {.source = MemorySource{beep()}, .secondary = "ECHO", .subtitle = "again"}).build(),
      false);
  PlayParams params;
  params.subtitles = true;
  const std::optional<PlayResult> first = engine::play(engine, "echo", params);
  ASSERT_TRUE(first.has_value());
  // The result describes the primary, not the last secondary started.
  EXPECT_EQ(first->voice_id, 1u);
  EXPECT_EQ(first->length_ms, 100u);
  EXPECT_EQ(plays(engine).size(), 11u);
  EXPECT_EQ(engine.alias_plays["echo"], 11u);
  // Only the primary queues its subtitle.
  ASSERT_EQ(engine.subtitles.size(), 1u);
  EXPECT_EQ(engine.subtitles[0], (std::pair<std::string, std::uint32_t>{"again", 100}));
}

// A loop is remembered by entity and alias, so asking again updates the running voice instead of
// stacking a second one on it.
TEST(AliasPlayback, ALoopAskedForTwiceOnAnEntityKeepsOneVoice) {
  AudioEngine engine = engine::start(channels()
                                         .alias("engine_idle", {.source = MemorySource{beep()},
                                                                .subtitle = "vroom",
                                                                .vol_min = 0.5f,
                                                                .vol_max = 0.9f,
                                                                .pitch_min = 0.8f,
                                                                .pitch_max = 1.2f,
                                                                .dist_max = 1'000,
                                                                .looping = true,
                                                                .channel = 1})
                                         .build(),
                                     false);
  PlayParams params = on_entity(5, std::array<float, 3>{10, 0, 0});
  params.subtitles = true;
  const auto first = engine::play(engine, "engine_idle", params);
  params.origin = {20, 0, 0};
  params.volume = 0.5f;
  const auto second = engine::play(engine, "Engine_Idle", params);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->voice_id, first->voice_id);
  // A repeated request starts nothing, so it reports the existing voice without a length.
  EXPECT_FALSE(second->length_ms.has_value());
  std::vector<AudioCommand> posted = drain(engine);
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<command::Play>(posted[0]));
  EXPECT_EQ(std::get<command::SetVoicePosition>(posted[1]), (command::SetVoicePosition{first->voice_id, {20, 0, 0}}));
  // The update takes the low end of the alias ranges rather than a fresh random draw: 0.5
  // (vol_min) times the requested 0.5 gives 0.25, and the pitch is pitch_min, 0.8.
  EXPECT_EQ(std::get<command::SetVoiceVolumePitch>(posted[2]), (command::SetVoiceVolumePitch{first->voice_id, 0.25f, 0.8f}));
  // The repeat is not counted as another play.
  EXPECT_EQ(engine.alias_plays["engine_idle"], 1u);
  EXPECT_TRUE(engine.subtitles.empty());  // a loop queues none
}

TEST(AliasPlayback, PositionalSoundsBeyondTheirReachWaitOrCount) {
  // Builds a new bank for each case, because the engine is started afresh so that the counters and
  // the dormant list begin empty.
  const auto bank = [] {
    return channels()
        .alias("loop", {.source = MemorySource{beep()}, .dist_max = 100, .looping = true, .channel = 1})
        .alias("shot", {.source = MemorySource{beep()}, .dist_max = 100, .channel = 1})
        .alias("damaged", {.source = MemorySource{beep()}, .dist_max = kNaN, .channel = 1})
        .build();
  };
  struct Case {
    const char* alias;
    std::int32_t entity;
    std::array<float, 3> origin;
    bool played;
    std::uint64_t out_of_range;
    std::size_t dormant;
  };
  // Distances are from the origin, where the listener stands until it is moved. Beyond the
  // maximum, just a loop on an entity becomes dormant; a loop on entity -1 has nothing to come
  // near with it and is counted, as is a one-shot. A NaN in the position or in the alias's maximum
  // distance also counts as out of range, even at distance 0.
  const Case cases[] = {
      {"loop", 5, {0, 100, 0}, true, 0, 0},      // exactly at the maximum distance plays
      {"loop", 5, {0, 100.5f, 0}, false, 0, 1},  // a loop on an entity waits for it to come near
      {"loop", -1, {0, 101, 0}, false, 1, 0},
      {"shot", 5, {101, 0, 0}, false, 1, 0},
      {"shot", -1, {kNaN, 0, 0}, false, 1, 0},
      {"damaged", -1, {0, 0, 0}, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.alias << " on " << c.entity << " at " << c.origin[1]);
    AudioEngine engine = engine::start(bank(), false);
    EXPECT_EQ(engine::play(engine, c.alias, on_entity(c.entity, c.origin)).has_value(), c.played);
    EXPECT_EQ(engine.out_of_range, c.out_of_range);
    EXPECT_EQ(engine.dormant.size(), c.dormant);
    EXPECT_EQ(plays(engine).size(), c.played ? 1u : 0u);
  }
}

TEST(AliasPlayback, ADormantLoopStartsWhenItsEntityComesNear) {
  AudioEngine engine = engine::start(
      channels().alias("hum", {.source = MemorySource{beep()}, .dist_max = 100, .looping = true, .channel = 1}).build(),
      false);
  // Going dormant gives the caller no result, the same answer as a sound that was refused.
  EXPECT_FALSE(engine::play(engine, "hum", on_entity(5, std::array<float, 3>{500, 0, 0})));
  // 300 is nearer than 500 but still beyond the reach of 100, so the loop stays dormant and posts
  // nothing.
  engine::move_entity_sounds(engine, 5, {300, 0, 0});
  EXPECT_EQ(engine.dormant.size(), 1u);
  EXPECT_TRUE(plays(engine).empty());
  engine::move_entity_sounds(engine, 5, {50, 0, 0});
  EXPECT_TRUE(engine.dormant.empty());
  const std::vector<command::Play> started = plays(engine);
  ASSERT_EQ(started.size(), 1u);
  // The voice starts where the entity is now, not at the position of the original request.
  EXPECT_EQ(started[0].position, (std::array<float, 3>{50, 0, 0}));
  EXPECT_EQ(started[0].entity, 5);
  ASSERT_EQ(engine.loops.size(), 1u);
  // Moving again moves the voice.
  engine::move_entity_sounds(engine, 5, {60, 0, 0});
  // Once started, the loop is out of the dormant list, so a move posts a position change and no
  // second Play.
  const std::vector<AudioCommand> moved = drain(engine);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(std::get<command::SetVoicePosition>(moved[0]).position, (std::array<float, 3>{60, 0, 0}));
}

// A Play dropped on a full queue never sounds and never comes back: nothing waits on its voice.
TEST(AliasPlayback, APlayDroppedOnAFullQueueHoldsNoTableEntry) {
  AudioEngine engine = engine::start(channels()
                                         .alias("hum", {.source = MemorySource{beep()}, .looping = true})
                                         .alias("ping", {.source = MemorySource{beep()}, .chain = "pong"})
                                         .alias("pong", {.source = MemorySource{beep()}})
                                         .build(),
                                     false);
  // From here until the drain, whatever the engine posts is lost.
  fill_queue(engine);
  EXPECT_FALSE(engine::play(engine, "hum", on_entity(5)));
  PlayParams tracked;
  tracked.track = true;
  EXPECT_FALSE(engine::play(engine, "ping", tracked));
  EXPECT_FALSE(engine::play_tracked(engine, "ping"));
  engine::play_music(engine, "pong", 0);
  // An entry left behind would refer to a voice that does not exist: a later request for the loop
  // would be taken for a repeat, and the tracked slot would stay occupied.
  EXPECT_TRUE(engine.loops.empty());
  EXPECT_TRUE(engine.entity_voices.empty());
  EXPECT_TRUE(engine.chains.empty());
  EXPECT_FALSE(engine.tracked.running);
  EXPECT_FALSE(engine.music[0].alias.has_value());
  EXPECT_EQ(engine.alias_plays["hum"], 1u);  // statistics count the request
  // One lost Play for each of the four requests above: the loop, the tracked play with a chain,
  // the tracked voice and the music.
  EXPECT_EQ(engine.stats->lost_commands.load(), 4u);

  drain(engine);
  // The same request now starts a real voice, which it could not do if the failed attempt had left
  // its entry in loops.
  const auto again = engine::play(engine, "hum", on_entity(5));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(plays(engine).size(), 1u);
  EXPECT_EQ(engine.loops.at({5, "hum"}), again->voice_id);
}

// A looping voice has no natural end for a chain to follow, and an alias that names itself, here
// in another letter case, is not chained either.
TEST(AliasPlayback, ChainsAreKeptForNonLoopingAliasesNamingAnother) {
  struct Case {
    const char* chain;
    bool looping;
    bool kept;
  };
  // No alias called "next" exists in the bank, yet its chain is kept: the name is not resolved
  // when the first sound plays.
  const Case cases[] = {{"next", false, true}, {"SELF", false, false}, {"next", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    AudioEngine engine = engine::start(
        channels().alias("self", {.source = MemorySource{beep()}, .chain = c.chain, .looping = c.looping}).build(), false);
    const auto played = engine::play(engine, "self", on_entity(3, std::array<float, 3>{1, 2, 3}));
    ASSERT_TRUE(played.has_value());
    ASSERT_EQ(engine.chains.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      // Chains are keyed by the voice they follow and carry the entity and origin of the first
      // request, so the next sound can start in the same place.
      const ChainStart& chain = engine.chains.at(played->voice_id);
      EXPECT_EQ(chain.alias, "next");
      EXPECT_EQ(chain.params.entity, 3);
      EXPECT_EQ(chain.params.origin, (std::array<float, 3>{1, 2, 3}));
    }
  }
}

// The primary takes music slot 0 and its secondary slot 1, and the slots are compared and replaced
// one by one.
TEST(AliasPlayback, MusicKeepsWhatAlreadyPlaysAndStopsWhatItReplaces) {
  AudioEngine engine = engine::start(channels()
                                         .alias("theme", {.source = MemorySource{beep()}, .secondary = "theme_drums"})
                                         .alias("theme_drums", {.source = MemorySource{beep()}})
                                         .alias("calm", {.source = MemorySource{beep()}})
                                         .build(),
                                     false);
  engine::play_music(engine, "theme", 500);
  const std::vector<command::Play> started = plays(engine);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].fade_in_ms, 500u);
  const std::uint32_t theme = started[0].voice_id, drums = started[1].voice_id;

  // Both slots already hold what is asked for, so the music goes on without a restart or a new
  // fade.
  engine::play_music(engine, "THEME", 500);
  EXPECT_TRUE(drain(engine).empty());

  engine::play_music(engine, "calm", 250);
  const std::vector<AudioCommand> posted = drain(engine);
  // Slot 0 fades out its old voice and then starts the new one. Slot 1 only fades out, since
  // "calm" has no secondary to put there.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(std::get<command::StopFade>(posted[0]), (command::StopFade{theme, 250}));
  EXPECT_TRUE(std::holds_alternative<command::Play>(posted[1]));
  EXPECT_EQ(std::get<command::StopFade>(posted[2]), (command::StopFade{drums, 250}));
  EXPECT_EQ(engine.music[0].alias, "calm");
  EXPECT_FALSE(engine.music[1].alias.has_value());

  // An unknown name is counted as missing and leaves the current music playing.
  engine::play_music(engine, "nothing", 0);
  EXPECT_EQ(engine.missing["nothing"], 1u);
  EXPECT_EQ(engine.music[0].alias, "calm");
  engine::stop_music(engine, 50);
  EXPECT_EQ(drain(engine).size(), 1u);  // only slot 0 holds music
}

TEST(AliasPlayback, OneTrackedVoiceAtATime) {
  AudioEngine engine = engine::start(channels().alias("tv", {.source = MemorySource{beep()}}).build(), false);
  EXPECT_TRUE(engine::play_tracked(engine, "tv"));
  EXPECT_FALSE(engine::play_tracked(engine, "tv"));
  EXPECT_EQ(engine.tracked_refused, 1u);
  drain(engine);
  engine::stop_tracked(engine, 30);
  // The first stop already freed the slot, so this one posts nothing.
  engine::stop_tracked(engine, 30);
  const std::vector<AudioCommand> posted = drain(engine);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(std::get<command::StopFade>(posted[0]), (command::StopFade{1, 30}));
  // The slot is free as soon as the stop is posted, without waiting for the 30 ms fade to finish.
  EXPECT_TRUE(engine::play_tracked(engine, "tv"));
}

TEST(AliasPlayback, ABlendSetsBothLevelsFromOneMix) {
  AudioEngine engine = engine::start(channels()
                                         .alias("rain", {.source = MemorySource{beep()}, .vol_max = 0.8f})
                                         .alias("wind", {.source = MemorySource{beep()}, .vol_max = 0.5f})
                                         .build(),
                                     false);
  // A mix of 0.25 gives the first alias 0.8 × 0.75 = 0.6 and the second 0.5 × 0.25 = 0.125.
  engine::blend_aliases(engine, "rain", "wind", 0.25f);
  // The mix is held to 1, which leaves the first alias at 0 and the second at its full 0.5. The
  // voices of the first call are reused, so two Plays are posted in all.
  engine::blend_aliases(engine, "rain", "wind", 2.0f);
  std::vector<command::SetVoiceVolume> volumes;
  std::size_t started = 0;
  for (AudioCommand& c : drain(engine)) {
    started += std::holds_alternative<command::Play>(c);
    if (auto* v = std::get_if<command::SetVoiceVolume>(&c)) volumes.push_back(*v);
  }
  EXPECT_EQ(started, 2u);
  const std::vector<command::SetVoiceVolume> expected = {{1, 0.6f}, {2, 0.125f}, {1, 0}, {2, 0.5f}};
  EXPECT_EQ(volumes, expected);
  engine::stop_blend(engine);
  EXPECT_EQ(drain(engine).size(), 2u);
  // The blend was forgotten by the first stop, so a second has no voices left to stop.
  engine::stop_blend(engine);
  EXPECT_TRUE(drain(engine).empty());
}

TEST(AliasPlayback, EntityStopsForgetWhatTheyStop) {
  AudioEngine engine = engine::start(channels()
                                         .alias("hum", {.source = MemorySource{beep()}, .dist_max = 10, .looping = true,
                                                        .channel = 1})
                                         .alias("talk", {.source = MemorySource{beep()}})
                                         .build(),
                                     false);
  // This takes voice 1. The dormant request after it uses no id, so the two tracked "talk" plays
  // become voices 2 and 3.
  engine::play(engine, "hum", on_entity(2, std::array<float, 3>{0, 0, 0}));
  engine::play(engine, "hum", on_entity(3, std::array<float, 3>{50, 0, 0}));  // dormant
  PlayParams tracked = on_entity(2);
  tracked.track = true;
  engine::play(engine, "talk", tracked);
  engine::play(engine, "talk", tracked);
  drain(engine);

  engine::stop_entity_alias_voices(engine, 2, "TALK");
  std::vector<AudioCommand> posted = drain(engine);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(std::get<command::Stop>(posted[0]).voice_id, 2u);  // oldest first
  EXPECT_EQ(std::get<command::Stop>(posted[1]).voice_id, 3u);

  // A dormant loop has no voice, so it is dropped without a command; the single Stop found below
  // belongs to entity 2.
  engine::stop_entity_alias(engine, 3, "hum");
  EXPECT_TRUE(engine.dormant.empty());
  engine::stop_entity_loops(engine, 2);
  posted = drain(engine);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(std::get<command::Stop>(posted[0]).voice_id, 1u);
  EXPECT_TRUE(engine.loops.empty());
}

TEST(AliasPlayback, VoiceChatPlaysFromARingOfTwoSecondsRoundedUp) {
  AudioEngine engine = engine::start(channels().channel({.name = "Voice"}).build(), false);
  RingWriter writer = engine::play_voice_stream(engine, 8'000, "voice");
  // Two seconds at 8,000 samples per second are 16,000 samples, rounded up to the next power of
  // two, 16,384.
  EXPECT_EQ(writer.capacity(), 16'384u);
  std::vector<command::Play> started = plays(engine);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].channel, 2);
  EXPECT_EQ(started[0].gain_matrix, (std::array<float, 4>{0.5f, 0.5f, 1.0f, 0.0f}));
  EXPECT_EQ(started[0].reverb_send, 1);
  const auto& ring = std::get<RingSource>(started[0].source);
  EXPECT_EQ(ring.sample_rate, 8'000u);
  EXPECT_EQ(ring.channel_count, 1);
  // The Play command owns the ring's reader, so destroying it is what tells the writer that nobody
  // listens any more. The reference taken above must not be used after this.
  started.clear();
  EXPECT_TRUE(writer.reader_gone());

  // A channel name that the bank lacks falls back to channel 0 instead of failing.
  engine::play_voice_stream(engine, 16'000, "nobody");
  EXPECT_EQ(plays(engine).at(0).channel, 0);
  EXPECT_TRUE(engine.by_channel.empty());
}

TEST(AliasPlayback, VolumeAndPitchAreDrawnWithinTheAliasRanges) {
  AudioEngine engine = engine::start(channels()
                                         .alias("step", {.source = MemorySource{beep()},
                                                         .vol_min = 0.2f,
                                                         .vol_max = 0.4f,
                                                         .pitch_min = 0.9f,
                                                         .pitch_max = 1.2f,
                                                         .random_start = true})
                                         .build(),
                                     false);
  PlayParams loud;
  // Even the lowest draw, 0.2 × 10 = 2, lies above 1, so the odd-numbered plays can be compared
  // with exactly 1.
  loud.volume = 10;
  // Nothing is drained during the loop, so the queue has to hold all 200 Plays for the count below
  // to be right.
  for (int i = 0; i < 200; ++i) engine::play(engine, "step", i % 2 == 0 ? PlayParams{} : loud);
  std::vector<command::Play> started = plays(engine);
  ASSERT_EQ(started.size(), 200u);
  for (std::size_t i = 0; i < started.size(); ++i) {
    const command::Play& p = started[i];
    if (i % 2 == 0) {
      EXPECT_GE(p.volume, 0.2f);
      EXPECT_LE(p.volume, 0.4f);
    } else {
      EXPECT_EQ(p.volume, 1.0f);  // held to 1
    }
    EXPECT_GE(p.pitch, 0.9f);
    EXPECT_LE(p.pitch, 1.2f);
    EXPECT_GE(p.start_fraction, 0.0f);
    EXPECT_LT(p.start_fraction, 1.0f);
  }
  // Guards against a pitch that stays within the range simply because it is never varied.
  EXPECT_NE(started[0].pitch, started[2].pitch);
}

TEST(AliasPlayback, TheAliasLengthIsItsFirstMemoryVariants) {
  AudioEngine engine = engine::start(channels()
                                         .alias("a", {.source = MemorySource{level({0}, 2'400, 48'000)}})
                                         .alias("a", {.source = MemorySource{beep()}})
                                         .alias("s", {.source = StreamedSource{"sound/x.wav"}})
                                         .alias("n", {.source = NullSource{}})
                                         .build(),
                                     false);
  // Two variants share the name: the first lasts 2,400 / 48,000 s = 50 ms, the second 100 ms.
  // Streamed and null sources give no length here.
  EXPECT_EQ(engine::alias_length_ms(engine, "A"), 50u);
  EXPECT_EQ(engine::alias_length_ms(engine, "s"), std::nullopt);
  EXPECT_EQ(engine::alias_length_ms(engine, "n"), std::nullopt);
  EXPECT_EQ(engine::alias_length_ms(engine, "none"), std::nullopt);
  EXPECT_FALSE(engine::play(engine, "n", {}));
  EXPECT_FALSE(engine::play(engine, "none", {}));
  EXPECT_EQ(engine.missing["none"], 1u);
  // Neither the null source nor the unknown name counts as a play.
  EXPECT_TRUE(engine.alias_plays.empty());
}

// Streamed sounds through the search path and the decoder: each failure is kept, up to sixteen.
TEST(AliasPlayback, StreamedSoundsOpenThroughTheDecoderAndKeepSixteenFailures) {
  testkit::TempDir dir;
  testkit::ZipWriter zip;
  // The content need not be valid, because the fake decoder keeps the bytes without decoding them.
  zip.add("sound/music/theme.mp3", std::string_view("not really an mp3"), testkit::ZipMethod::Stored);
  zip.write(dir / "main/zq_00.zqd");
  auto vfs = assets::vfs::open(dir.path(), assets::vfs::read_language(dir.path()), "", "");
  ASSERT_TRUE(vfs.has_value());
  SoundBank bank = channels()
                       .alias("theme", {.source = StreamedSource{"sound/music/theme.mp3"}, .looping = true})
                       .alias("gone", {.source = StreamedSource{"sound/music/gone.mp3"}})
                       .build();
  // Streamed sources are looked up through the bank's file system. It is held by a shared pointer,
  // so the second engine below can use the same one.
  bank.file_system = std::make_shared<const assets::vfs::Vfs>(std::move(*vfs));
  auto streams = std::make_shared<testing::FakeStreams>();
  streams->channel_count = 2;
  streams->length_ms = 90'000;
  AudioEngine engine = engine::start(std::move(bank), false, {.streams = streams});

  const auto played = engine::play(engine, "theme", {});
  ASSERT_TRUE(played.has_value());
  // For a streamed sound the length is the one the decoder reports.
  EXPECT_EQ(played->length_ms, 90'000u);
  ASSERT_EQ(streams->opened.size(), 1u);
  EXPECT_EQ(streams->opened[0].extension, "mp3");
  EXPECT_TRUE(streams->opened[0].looping);
  const std::vector<command::Play> started = plays(engine);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(std::get<RingSource>(started[0].source).channel_count, 2);
  EXPECT_EQ(started[0].gain_matrix, (std::array<float, 4>{1, 0, 0, 1}));  // the stereo matrix

  // The same failure is recorded again each time, so 17 attempts overrun the limit of sixteen by
  // one.
  for (int i = 0; i < 17; ++i) EXPECT_FALSE(engine::play(engine, "gone", {}));
  ASSERT_EQ(engine.failed.size(), 16u);
  EXPECT_EQ(engine.failed[0], "sound/music/gone.mp3: not in the search path");

  streams->fail_with = "empty sound file";
  // The list is full at this point, so the next failure would not be kept without clearing it.
  engine.failed.clear();
  EXPECT_FALSE(engine::play(engine, "theme", {}));
  EXPECT_EQ(engine.failed, (std::vector<std::string>{"empty sound file"}));

  SoundBank plain = channels().alias("theme", {.source = StreamedSource{"sound/music/theme.mp3"}}).build();
  // With the same files available, the remaining difference is that this engine was given no
  // stream decoder, and the failure text has to say so.
  plain.file_system = engine.bank.file_system;
  AudioEngine without = engine::start(std::move(plain), false);
  EXPECT_FALSE(engine::play(without, "theme", {}));
  EXPECT_EQ(without.failed, (std::vector<std::string>{"spawn the stream decoder"}));
}

}  // namespace
}  // namespace audio
