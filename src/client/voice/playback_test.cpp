/*
 * Feeds encoded tone blocks through decode and compares the float samples that reach a speaker's
 * ring with samples worked out separately from the same blocks. Each rig.block call decodes one
 * block and then moves any newly posted ring reader into the rig's map, from which drain empties
 * it. The clock is passed in as a plain value, so pauses and expiry are tested to the nanosecond
 * without waiting. The last test calls decode directly to see what remains when there is no engine
 * or the block cannot be decoded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "client/sound/testing/sound_rig.h"
#include "client/voice/voice.h"
#include "logging/capture.h"
#include "net/voice.h"

namespace voice {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t kBlock = net::voice::kBlockSamples;

// A block of a tone whose pitch tells the blocks apart.
net::voice::VoiceBlock tone_block(int pitch) {
  // A fresh encoder for each call makes the block depend on the pitch alone, so an expected block
  // can be rebuilt later by asking for the same pitch.
  net::voice::EncoderState encoder;
  net::voice::BlockSamples samples{};
  // A sawtooth from -8192 to 63 * 256 - 8192 = 7936, inside the 16-bit range. Only the pitch
  // modulo 64 matters, so pitches 64 apart give the same tone.
  for (std::size_t i = 0; i < kBlock; ++i) samples[i] = static_cast<std::int16_t>(((i * pitch) % 64) * 256 - 8192);
  return net::voice::encode_block(encoder, samples);
}

std::vector<float> played(const net::voice::VoiceBlock& block, float volume = 1) {
  const auto decoded = net::voice::decode_block(block);
  std::vector<float> out;
  // decode multiplies the scale by the volume first and this does it last. The results are still
  // bit for bit equal, because 1/32768 and the volumes used here, 1 and 0.5, are powers of two and
  // nothing is rounded.
  for (const std::int16_t s : *decoded) out.push_back(static_cast<float>(s) * (1.0f / 32768.0f) * volume);
  return out;
}
std::vector<float> zeros(std::size_t count) { return std::vector<float>(count, 0.0f); }
std::vector<float> join(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A ready engine without a device; each new speaker's voice is read back from the Play command the engine
// posted, so that a test sees the very samples the mixer would take.
struct Rig {
  sound::SoundState sound = sound::testing::ready_state(sound::testing::bank_of({}));
  VoicePlayback playback;
  std::map<std::uint8_t, audio::RingReader> voices;

  // The speaker's number comes from the caller, not from the command. That holds because block
  // calls this after every decode, so a ring found here was opened for the block just decoded. A
  // speaker added again gets its old reader replaced.
  void take_voices(std::uint8_t speaker) {
    for (audio::AudioCommand& command : sound::testing::take_posts(std::get<sound::Ready>(sound.slot).engine)) {
      if (auto* play = std::get_if<audio::command::Play>(&command)) {
        if (auto* ring = std::get_if<audio::RingSource>(&play->source)) {
          EXPECT_EQ(ring->sample_rate, kVoiceRate);
          voices.insert_or_assign(speaker, std::move(ring->reader));
        }
      }
    }
  }
  void block(std::uint16_t sequence, Clock now, std::uint8_t speaker = 3, float volume = 1) {
    // The pitch is the sequence plus one, so that sequence 0 is not a flat signal; expected values
    // must use the same shift.
    decode(playback, {sequence, speaker, tone_block(sequence + 1)}, volume, now, sound);
    take_voices(speaker);
  }
  std::vector<float> drain(std::uint8_t speaker = 3) {
    // Throws when no voice was ever opened for the speaker, which ends the test instead of looking
    // like silence.
    audio::RingReader& reader = voices.at(speaker);
    std::vector<float> out(reader.available());
    EXPECT_TRUE(out.empty() || reader.read_exact(out));
    return out;
  }
};

TEST(VoicePlayback, HoldsFourBlocksThenPlaysThemAtOnce) {
  Rig rig;
  // Three blocks of 160 samples make 480, short of the 640 of the pre-buffer. Starting at 20 also
  // shows that the first sequence heard is taken as the start, not as a gap.
  for (std::uint16_t s = 20; s < 23; ++s) rig.block(s, s * 20ms);
  // The mixer voice is opened with the first block, so its reader exists although nothing has been
  // written to it yet.
  ASSERT_TRUE(rig.voices.contains(3));
  EXPECT_TRUE(rig.drain().empty());
  EXPECT_FALSE(rig.playback.speakers.at(3).started);
  // Volume is applied as a block enters the pre-buffer, so half volume here must leave the three
  // blocks already waiting untouched.
  rig.block(23, 23 * 20ms, 3, 0.5f);
  EXPECT_TRUE(rig.playback.speakers.at(3).started);
  EXPECT_EQ(rig.drain(), join({played(tone_block(21)), played(tone_block(22)), played(tone_block(23)),
                               played(tone_block(24), 0.5f)}));
  // From now on each block goes straight through.
  rig.block(24, 480ms);
  EXPECT_EQ(rig.drain(), played(tone_block(25)));
  EXPECT_EQ(rig.playback.last_heard.at(3), 480ms);
}

TEST(VoicePlayback, FillsShortGapsWithSilenceAndDropsLateBlocks) {
  struct Case {
    std::string_view label;
    std::vector<std::uint16_t> sequences;  // after playback started with 6 to 9
    std::vector<float> heard;
    std::uint64_t late;
  };
  const auto b = [](int sequence) { return played(tone_block(sequence + 1)); };
  // After 6 to 9 the next sequence expected is 10. In {10, 16} it is 11 when 16 arrives: the gap
  // is 5, the longest that is filled, while 17 gives 6 and is played with no silence. A late 11
  // after 12 gives 11 - 13 = 0xFFFE, at or above 0x8000, so it is counted and dropped, and 13
  // still follows with gap 0.
  const Case cases[] = {
      {"in order", {10, 11}, join({b(10), b(11)}), 0},
      {"one missing", {10, 11, 13}, join({b(10), b(11), zeros(kBlock), b(13)}), 0},
      {"five missing", {10, 16}, join({b(10), zeros(5 * kBlock), b(16)}), 0},
      {"six missing: no fill", {10, 17}, join({b(10), b(17)}), 0},
      {"a repeat", {10, 10, 11}, join({b(10), b(11)}), 1},
      {"late after a gap", {10, 12, 11, 13}, join({b(10), zeros(kBlock), b(12), b(13)}), 1},
      {"wrapping", {10, 0xFFFF}, join({b(10)}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    for (std::uint16_t s = 6; s < 10; ++s) rig.block(s, s * 20ms);
    // Emptying the ring here leaves only the samples of the case itself for the comparison below.
    ASSERT_EQ(rig.drain().size(), 4 * kBlock);
    // The first block of a case comes at 220 ms, 40 ms after the last one at 180 ms, well within
    // the 400 ms that would start buffering again.
    Clock now = 200ms;
    for (const std::uint16_t s : c.sequences) rig.block(s, now += 20ms);
    EXPECT_EQ(rig.drain(), c.heard);
    EXPECT_EQ(rig.playback.late_blocks, c.late);
  }
  // Across the wrap of the sequence numbers a block is in order.
  Rig rig;
  // The first four fill the pre-buffer, and after 0xFFFF the expected number wraps to 0. Then 2
  // arrives where 1 was expected, so one block of silence goes in. The equal times rule out a
  // pause.
  for (const std::uint16_t s : {0xFFFD, 0xFFFE, 0xFFFF, 0x0000, 0x0002}) rig.block(s, 20ms);
  EXPECT_EQ(rig.drain(), join({b(0xFFFD), b(0xFFFE), b(0xFFFF), b(0), zeros(kBlock), b(2)}));
}

TEST(VoicePlayback, APauseRestartsTheBufferingAndTheSequence) {
  Rig rig;
  for (std::uint16_t s = 0; s < 4; ++s) rig.block(s, s * 20ms);
  rig.drain();
  // Half a second of silence, and a talker whose numbering started again: buffered, not taken for late.
  for (std::uint16_t s = 0; s < 3; ++s) rig.block(s, 560ms + s * 20ms);
  EXPECT_TRUE(rig.drain().empty());
  rig.block(3, 620ms);
  EXPECT_EQ(rig.drain().size(), 4 * kBlock);
  EXPECT_EQ(rig.playback.late_blocks, 0u);
}

TEST(VoicePlayback, SixteenSpeakersAtMostUntilOneFallsSilent) {
  Rig rig;
  for (std::uint8_t speaker = 0; speaker < kMaxSpeakers; ++speaker) rig.block(0, 1s, speaker);
  // Numbers 0 to 15 hold all sixteen places, so 16 is the seventeenth speaker. It is still noted
  // in last_heard, which decode writes before it looks for a place.
  const auto events = logging::capture_events([&] { rig.block(0, 1s, 16); });
  EXPECT_FALSE(rig.playback.speakers.contains(16));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "too many speakers; voice dropped");
  EXPECT_EQ(events[0].field("speaker"), "16");
  EXPECT_TRUE(rig.playback.last_heard.contains(16));

  // Speaker 5 keeps talking; the others fall silent for more than 4 s and are removed, their voices ended.
  rig.block(1, 4s, 5);
  // Exactly 4 s after their block at 1 s the others must stay, since expiry needs more than 4 s;
  // one nanosecond later they go.
  expire_speakers(rig.playback, 5s, rig.sound);
  EXPECT_EQ(rig.playback.speakers.size(), kMaxSpeakers);
  expire_speakers(rig.playback, 5s + 1ns, rig.sound);
  ASSERT_EQ(rig.playback.speakers.size(), 1u);
  EXPECT_TRUE(rig.playback.speakers.contains(5));
  EXPECT_TRUE(rig.voices.at(0).writer_finished());
  EXPECT_FALSE(rig.voices.at(5).writer_finished());
  rig.block(0, 5s, 16);
  EXPECT_TRUE(rig.playback.speakers.contains(16));

  // Unlike expiry, this ends each remaining voice whatever its age, so speaker 5's reader now sees
  // its writer finished.
  drain_speakers(rig.playback, rig.sound);
  EXPECT_TRUE(rig.playback.speakers.empty());
  EXPECT_TRUE(rig.voices.at(5).writer_finished());
}

TEST(VoicePlayback, WithoutAnEngineOrADecodableBlockNothingIsKept) {
  sound::SoundState off = sound::new_state(sound::Off{"no sound"}, false);
  VoicePlayback playback;
  const auto no_engine = logging::capture_events([&] { decode(playback, {7, 2, tone_block(1)}, 1, 0s, off); });
  EXPECT_TRUE(playback.speakers.empty());
  ASSERT_EQ(no_engine.size(), 1u);
  EXPECT_EQ(no_engine[0].message, "no mixer voice for a speaker");
  EXPECT_EQ(no_engine[0].target, kTarget);

  Rig rig;
  net::voice::VoiceBlock broken = tone_block(1);
  broken[2] = 89;  // a step index past the table
  // The engine is ready here, so the missing speaker is due to the block alone: decoding comes
  // before a place or a mixer voice is taken.
  const auto undecodable = logging::capture_events([&] { decode(rig.playback, {7, 2, broken}, 1, 0s, rig.sound); });
  EXPECT_TRUE(rig.playback.speakers.empty());
  ASSERT_EQ(undecodable.size(), 1u);
  EXPECT_EQ(undecodable[0].message, "undecodable voice frame dropped");
  EXPECT_EQ(undecodable[0].field("speaker"), "2");
  EXPECT_TRUE(rig.playback.last_heard.contains(2));
}

}  // namespace
}  // namespace voice
