/*
 * These tests drive the engine from its caller's side and check what it posts, counts and
 * remembers. Most start it without a device, so commands stay in the queue until the test drains
 * them or an update or mix_offline lets the silent mixer take them. Time comes from a
 * hand-advanced clock or an explicit elapsed value, so frame counts are exact. The last test runs
 * a hand-pumped device on a second thread and then checks that all sound data has been given back.
 */
#include "audio/engine/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "audio/bank/testing/bank_builder.h"
#include "audio/engine/testing/fake_streams.h"
#include "audio/engine/testing/manual_output.h"
#include "audio/mixer/testing/signal.h"
#include "platform/clock.h"

namespace audio {
namespace {

using namespace std::chrono_literals;
using testing::BankBuilder;
using testing::level;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The order of the channels matters: "ui" becomes index 0 and "World" index 1, the numbers the eq
// test expects. At 48 kHz the 4,800 frames of "beep" last 100 ms and one pass of "hum" lasts 10
// ms.
SoundBank small_bank() {
  return BankBuilder()
      .channel({.name = "ui"})
      .channel({.name = "World", .spatial = true})
      .alias("beep", {.source = MemorySource{level({8'192}, 4'800, 48'000)}})
      .alias("hum", {.source = MemorySource{level({8'192}, 480, 48'000)}, .looping = true})
      .build();
}

// Takes the mixer's place as reader of the queue: what it pops is not mixed, and the next call
// sees just what was posted in between.
std::vector<AudioCommand> drain(AudioEngine& engine) {
  std::vector<AudioCommand> all;
  while (auto c = engine.commands->try_pop()) all.push_back(std::move(*c));
  return all;
}

// Pushes straight into the queue instead of through post, so the refused push that ends the loop
// is not counted as a lost command.
void fill_queue(AudioEngine& engine) {
  while (engine.commands->try_push(command::SetSlaveFadeTime{1})) {
  }
}

TEST(AudioEngine, StartsOnTheDeviceOrMixesSilentlyWithTheReason) {
  struct Case {
    const char* what;
    bool use_device;
    bool with_host;
    testing::ManualDeviceSettings device;
    std::optional<std::string> note;
    std::uint32_t rate;
  };
  // A note is expected exactly when there is no running stream. The rate comes from the device as
  // soon as it opens, even if its stream then fails to start (44,100 for "stream refused");
  // without an opened device it is the fallback 48,000.
  const Case cases[] = {
      {"sound off", false, true, {}, "sound card disabled", 48'000},
      {"no host", true, false, {}, "no audio output device", 48'000},
      {"no device", true, true, {.open_error = "no audio output device"}, "no audio output device", 48'000},
      {"stream refused", true, true, {.sample_rate = 44'100, .start_error = "cannot start the stream: busy"},
       "cannot start the stream: busy", 44'100},
      {"running", true, true, {.sample_rate = 44'100}, std::nullopt, 44'100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the engine and so destroyed after it: the engine's stream comes from this
    // host.
    testing::ManualOutput card(c.device);
    AudioEngine engine = engine::start(small_bank(), c.use_device, {.output = c.with_host ? &card : nullptr});
    EXPECT_EQ(engine.device_note, c.note);
    EXPECT_EQ(engine.rate, c.rate);
    EXPECT_EQ(engine.stream != nullptr, !c.note.has_value());
    EXPECT_EQ(card.running(), !c.note.has_value());
    engine::play(engine, "beep", {});
    // Offline mixing plays only where the engine owns the mixer; with a device it gives silence.
    const std::vector<float> out = engine::mix_offline(engine, 64);
    // Two samples per frame: 64 frames give 128.
    ASSERT_EQ(out.size(), 128u);
    EXPECT_EQ(testing::peak(out) > 0, c.note.has_value());
  }
}

TEST(AudioEngine, AFullQueueDropsTheCommandAndCountsIt) {
  AudioEngine engine = engine::start(small_bank(), false);
  // The values 0 to 1,024 go into a queue with room for 1,024 commands. The last one is refused,
  // so the newest queued value is 1,023: a full queue loses the new command, not the oldest.
  for (int i = 0; i < 1'025; ++i) engine::post(engine, command::SetSlaveFadeTime{static_cast<std::uint32_t>(i)});
  EXPECT_EQ(engine.stats->lost_commands.load(), 1u);
  const std::vector<AudioCommand> queued = drain(engine);
  ASSERT_EQ(queued.size(), 1'024u);
  EXPECT_EQ(std::get<command::SetSlaveFadeTime>(queued.back()).ms, 1'023u);
}

TEST(AudioEngine, RememberedSettersPostOnlyChangesThatWentIn) {
  AudioEngine engine = engine::start(small_bank(), false);
  // The engine starts with 0.8 remembered. 0.5 differs and is posted, the second 0.5 is skipped,
  // and 0.8 differs from 0.5 again: two commands.
  engine::set_volume(engine, 0.5f);
  engine::set_volume(engine, 0.5f);
  engine::set_volume(engine, 0.8f);
  EXPECT_EQ(drain(engine).size(), 2u);

  // Changes refused by a full queue must not be remembered, or the same calls after the drain
  // would look like no change and the mixer would keep its old values. Of the four later calls
  // three are posted; the second reverb call repeats one that went in.
  fill_queue(engine);
  engine::set_volume(engine, 0.25f);
  engine::set_slave_fade_time(engine, 250);
  engine::set_reverb_enabled(engine, false);
  drain(engine);
  engine::set_volume(engine, 0.25f);
  engine::set_slave_fade_time(engine, 250);
  engine::set_reverb_enabled(engine, false);
  engine::set_reverb_enabled(engine, false);
  EXPECT_EQ(drain(engine).size(), 3u);

  // NaN does not equal itself, so a remembered NaN cannot suppress the next one and both calls
  // post.
  engine::set_volume(engine, kNaN);
  engine::set_volume(engine, kNaN);
  EXPECT_EQ(drain(engine).size(), 2u);
}

TEST(AudioEngine, TheHigherReverbPriorityApplies) {
  AudioEngine engine = engine::start(small_bank(), false);
  EXPECT_FALSE(engine::set_reverb(engine, 0, "cave", 1, 0));
  EXPECT_FALSE(engine::set_reverb(engine, 3, "cave", 1, 0));
  EXPECT_FALSE(engine::set_reverb(engine, 1, "cav", 1, 0));
  EXPECT_TRUE(drain(engine).empty());

  // Preset names match whatever their case, and a wet level of 2.0 is posted as 1.0.
  ASSERT_TRUE(engine::set_reverb(engine, 1, "Cave", 0.4f, 10));
  ASSERT_TRUE(engine::set_reverb(engine, 2, "hangar", 2.0f, 20));
  engine::clear_reverb(engine, 2, 500);
  engine::clear_reverb(engine, 2, 300);  // inactive already: still posts what applies
  engine::clear_reverb(engine, 1, 100);
  // Preset, wet level and fade of each post. Priority 1 keeps preset 8 at 0.4 while priority 2
  // covers it with preset 10, so clearing priority 2 brings 8 back, with the fade of the clearing
  // call. With both slots clear, preset 0 at wet 0 is posted.
  const std::vector<command::SetReverb> expected = {
      {8, 0.4f, 10}, {10, 1.0f, 20}, {8, 0.4f, 500}, {8, 0.4f, 300}, {0, 0, 100}};
  std::vector<command::SetReverb> posted;
  for (const AudioCommand& c : drain(engine)) posted.push_back(std::get<command::SetReverb>(c));
  EXPECT_EQ(posted, expected);
}

TEST(AudioEngine, FadingToSilenceAtOnceStopsEverything) {
  AudioEngine engine = engine::start(small_bank(), false);
  // A looping alias on an entity is what enters the loop table; the music below fills slot 0. Both
  // tables need content for the clearing to show.
  engine::play(engine, "hum", {.entity = 4});
  engine::play_music(engine, "beep", 0);
  ASSERT_FALSE(engine.loops.empty());
  drain(engine);

  // A negative target is posted as 0. With a fade time the voices are still sounding, so the
  // tables keep them.
  engine::fade_to(engine, -1, 100);
  std::vector<AudioCommand> posted = drain(engine);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(std::get<command::FadeTo>(posted[0]), (command::FadeTo{0, 100}));
  EXPECT_FALSE(engine.loops.empty());

  // Silence without a fade also posts StopAll, after the FadeTo, and the engine forgets its loops
  // and music at once instead of waiting for the voices to retire.
  engine::fade_to(engine, 0, 0);
  posted = drain(engine);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<command::FadeTo>(posted[0]));
  EXPECT_TRUE(std::holds_alternative<command::StopAll>(posted[1]));
  EXPECT_TRUE(engine.loops.empty());
  EXPECT_FALSE(engine.music[0].alias.has_value());
}

TEST(AudioEngine, ChannelVolumesAlwaysCarrySixtyFour) {
  struct Case {
    std::size_t given;
    std::size_t kept;
  };
  for (const Case c : {Case{3, 3}, Case{70, 64}}) {
    SCOPED_TRACE(c.given);
    AudioEngine engine = engine::start(small_bank(), false);
    const std::vector<float> volumes(c.given, 0.5f);
    engine::set_channel_volumes(engine, 2, volumes, 250);
    const std::vector<AudioCommand> posted = drain(engine);
    ASSERT_EQ(posted.size(), 1u);
    const auto& sent = std::get<command::SetChannelVolumes>(posted[0]);
    EXPECT_EQ(sent.level, 2);
    EXPECT_EQ(sent.fade_ms, 250u);
    // Channels beyond the given values get 1.0, and values beyond the 64th are ignored.
    for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(sent.volumes[k], k < c.kept ? 0.5f : 1.0f) << k;
  }
}

TEST(AudioEngine, ChannelEqNamesAKnownChannelSetAndBand) {
  struct Case {
    std::string_view channel;
    std::uint8_t eq_set, band;
    std::optional<std::uint8_t> posted;
  };
  // The last field is the channel index expected in the command. Names match whatever their case
  // ("world" finds "World", index 1), and each refused case breaks one rule: an unknown name, a
  // set of 2, a band of 3.
  const Case cases[] = {{"world", 1, 2, 1}, {"UI", 0, 0, 0}, {"music", 0, 0, std::nullopt},
                        {"ui", 2, 0, std::nullopt}, {"ui", 0, 3, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    AudioEngine engine = engine::start(small_bank(), false);
    EXPECT_EQ(engine::set_channel_eq(engine, c.channel, c.eq_set, c.band, {.kind = FilterKind::Bell}),
              c.posted.has_value());
    const std::vector<AudioCommand> posted = drain(engine);
    ASSERT_EQ(posted.size(), c.posted ? 1u : 0u);
    if (c.posted) {
      EXPECT_EQ(std::get<command::SetChannelEq>(posted[0]).channel, *c.posted);
    }
  }
}

TEST(AudioEngine, TheListenersLeftVectorFollowsItsYaw) {
  AudioEngine engine = engine::start(small_bank(), false);
  // A quarter turn takes the left vector from its starting (0, 1, 0) to (-1, 0, 0). The second
  // component is compared with a tolerance because a float cannot hold half of pi exactly.
  engine::set_listener(engine, {1, 2, 3}, std::numbers::pi_v<float> / 2);
  const std::vector<AudioCommand> posted = drain(engine);
  ASSERT_EQ(posted.size(), 1u);
  const auto& sent = std::get<command::SetListener>(posted[0]);
  EXPECT_EQ(sent.listener_position, (std::array<float, 3>{1, 2, 3}));
  EXPECT_FLOAT_EQ(sent.listener_left[0], -1);
  EXPECT_NEAR(sent.listener_left[1], 0, 1e-7);
}

// Silent mixing keeps the mixer in real time on the engine's clock: 100 ms at 48 kHz is 4,800 frames, so a
// sound of 4,801 frames still plays after it and one of 4,800 has ended.
TEST(AudioEngine, SilentMixingFollowsTheClockAndCarriesFractions) {
  struct Case {
    std::uint32_t frames;
    std::uint64_t finished;
  };
  for (const Case c : {Case{4'801, 0}, Case{4'800, 1}}) {
    SCOPED_TRACE(c.frames);
    platform::ManualClock clock;
    AudioEngine engine = engine::start(
        BankBuilder().channel({.name = "ui"}).alias("x", {.source = MemorySource{level({100}, c.frames, 48'000)}}).build(),
        false, {.clock = &clock});
    engine::play(engine, "x", {});
    clock.advance(100ms);
    engine::update(engine);
    EXPECT_EQ(engine.stats->finished.load(), c.finished);
    EXPECT_EQ(engine.silent_clock, 0.0);
  }

  platform::ManualClock clock;
  AudioEngine engine = engine::start(small_bank(), false, {.clock = &clock});
  clock.advance(std::chrono::nanoseconds(218'750));  // 10.5 frames
  engine::update(engine);
  EXPECT_DOUBLE_EQ(engine.silent_clock, 0.5);
  // The half frame left over joins the new 10.5 to make 11 whole frames, so nothing remains.
  // Without the carry, each short update would lose part of a frame and the mixer would fall
  // behind the clock.
  engine::update(engine, std::chrono::nanoseconds(218'750));
  EXPECT_DOUBLE_EQ(engine.silent_clock, 0.0);
}

TEST(AudioEngine, VoiceIdsSkipZeroWhenTheyWrap) {
  AudioEngine engine = engine::start(small_bank(), false);
  EXPECT_EQ(engine::take_voice_id(engine), 1u);
  // The field holds the last id given out, so the next is 4,294,967,295; the one after would wrap
  // to 0 and is moved on to 1.
  engine.next_voice_id = std::numeric_limits<std::uint32_t>::max() - 1;
  EXPECT_EQ(engine::take_voice_id(engine), 4'294'967'295u);
  EXPECT_EQ(engine::take_voice_id(engine), 1u);
}

TEST(AudioEngine, AChainStartsOnlyWhenItsVoiceEndsByItself) {
  const auto bank = [] {
    return BankBuilder()
        .channel({.name = "ui"})
        .alias("short", {.source = MemorySource{level({100}, 1'000, 48'000)}, .chain = "next"})
        .alias("next", {.source = MemorySource{level({100}, 4'800, 48'000)}})
        .build();
  };
  // The stop commands are fixed functions, so they name voice 1, the id a new engine gives its
  // first play. StopEntity uses -1, the entity of a play that names none.
  struct Case {
    const char* how;
    AudioCommand (*stop)();  // sent right after the play
    bool chained;
  };
  const Case cases[] = {
      {"by itself", nullptr, true},
      {"Stop", [] { return AudioCommand{command::Stop{1}}; }, false},
      {"StopFade", [] { return AudioCommand{command::StopFade{1, 1}}; }, false},
      {"StopEntity", [] { return AudioCommand{command::StopEntity{-1}}; }, false},
      {"StopAll", [] { return AudioCommand{command::StopAll{}}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    AudioEngine engine = engine::start(bank(), false);
    ASSERT_EQ(engine::play(engine, "short", {})->voice_id, 1u);
    if (c.stop != nullptr) engine::post(engine, c.stop());
    // 2,048 frames are enough for the 1,000 of "short", or for its 1 ms fade, to finish, so the
    // voice has retired before the update looks.
    engine::mix_offline(engine, 2'048);
    // No elapsed time, so this update just handles the retired voice. Its chain entry goes away in
    // every case; the stopped ones go without starting "next".
    engine::update(engine, {});
    EXPECT_TRUE(engine.chains.empty());
    EXPECT_EQ(engine.alias_plays["next"], c.chained ? 1u : 0u);
  }
}

// The engine posts and updates on its thread while another pumps the device: nothing is shared but the
// queues and the statistics, and every source the engine handed over comes back and is released.
TEST(AudioEngine, TheDeviceThreadAndTheEngineShareOnlyQueues) {
  // Kept outside the block so that its use count can be read after the engine, its bank and its
  // queues are gone.
  const auto sound = level({4'000}, 300, 48'000);
  auto streams = std::make_shared<testing::FakeStreams>();
  testing::ManualOutput card;
  {
    AudioEngine engine = engine::start(BankBuilder()
                                           .channel({.name = "ui", .max_voices = 6})
                                           .alias("tick", {.source = MemorySource{sound}, .chain = "tock"})
                                           .alias("tock", {.source = MemorySource{sound}})
                                           .build(),
                                       true, {.output = &card, .streams = streams});
    ASSERT_TRUE(card.running());
    std::atomic<bool> done{false};
    std::jthread device([&] {
      while (!done.load()) card.pump(256);
    });
    std::vector<RingWriter> chats;
    for (int frame = 0; frame < 400; ++frame) {
      engine::play(engine, "tick", {.volume = 0.5f, .track = true});
      // Alternates because a repeated value would be skipped by the setter and put no load on the
      // queue.
      engine::set_volume(engine, frame % 2 == 0 ? 0.5f : 0.6f);
      engine::set_listener(engine, {static_cast<float>(frame), 0, 0}, 0.1f * frame);
      if (frame % 50 == 0) {
        // The writers are kept so that each ring can later be asked whether its reading side has
        // gone.
        chats.push_back(engine::play_voice_stream(engine, 8'000, "ui"));
        const float samples[64] = {};
        chats.back().write(samples);
      }
      if (frame % 97 == 0) engine::stop_all(engine);
      // With a device running the elapsed time causes no mixing here; the call takes back retired
      // voices and starts the "tock" chains.
      engine::update(engine, 1ms);
    }
    done.store(true);
    // The thread must have ended before the pumps below, which run the device's callback on this
    // thread.
    device.join();
    card.pump(16);  // takes what is still queued, so the last StopAll finds room
    engine::stop_all(engine);
    card.pump(16);
    engine::update(engine, {});
    EXPECT_EQ(engine.stats->active.load(), 0u);
    // Holds for each stream, whether its Play was dropped on a full queue or its voice was
    // stopped: both ways mark the reader as gone.
    for (const RingWriter& chat : chats) EXPECT_TRUE(chat.reader_gone());
  }
  EXPECT_EQ(sound.use_count(), 1);
}

}  // namespace
}  // namespace audio
