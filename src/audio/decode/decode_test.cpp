/*
 * Builds WAV and MP3 files in memory and checks how they are opened, decoded into a sample ring
 * and read back. Most tests stand in for the decoder thread: they open a stream, call refill on
 * its job by hand and then read the ring through the source's reader, so the outcome does not
 * depend on timing. The counting files make a sample's value tell its frame and channel, which
 * turns seeks, loop seams and dropped channels into plain number comparisons. The StreamThread and
 * StreamService tests hand the job to the real thread instead and have to poll the reader until
 * samples arrive.
 */
#include "audio/decode/decode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/decode/stream_thread.h"
#include "audio/decode/testing/mp3_writer.h"
#include "testkit/riff_wave.h"

namespace audio {
namespace {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

Bytes shared(std::vector<std::uint8_t> bytes) { return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)); }

Bytes wave(std::uint32_t frames, std::uint32_t rate, std::uint16_t channels) {
  return shared(testkit::riff_wave_pcm16(testkit::tone_samples(440, frames, rate, channels), rate, channels));
}

// Frame i of channel c holds i + 100 c (small integers read back exactly from 16-bit PCM as /32768).
Bytes counting_wave(std::uint32_t frames, std::uint16_t channels, std::uint32_t rate = 8'000) {
  std::vector<std::int16_t> samples;
  for (std::uint32_t i = 0; i < frames; ++i) {
    // Values wrap every 1,000 frames and channels sit 1,000 apart: frame 2,345 of channel 1 holds
    // 345 + 1,000 = 1,345. With six channels the largest value is 5,999, well inside 16 bits.
    for (std::uint16_t c = 0; c < channels; ++c) samples.push_back(static_cast<std::int16_t>(i % 1'000 + 1'000 * c));
  }
  return shared(testkit::riff_wave_pcm16(samples, rate, channels));
}

Bytes mp3_tone(std::uint32_t frames, int rate, int channels) {
  std::vector<float> samples;
  for (std::uint32_t i = 0; i < frames; ++i) {
    // The product starts with a double, so 440 * i is never computed in integers and cannot wrap
    // on long files.
    const float v = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / rate));
    for (int c = 0; c < channels; ++c) samples.push_back(v);
  }
  return shared(testing::encode_mp3(samples, rate, channels));
}

// Everything the ring holds, taken out.
std::vector<float> drain(RingReader& reader) {
  // The size is taken once and then read in full, which holds because refill runs on the test's
  // own thread and nothing else touches the ring meanwhile.
  std::vector<float> out(reader.available());
  EXPECT_TRUE(reader.read_exact(out));
  return out;
}

TEST(StreamOpen, LengthRateAndChannels) {
  struct Case {
    const char* name;
    Bytes file;
    const char* extension;
    std::uint32_t rate, channels;
    // Whole milliseconds from frames over rate: 11,025 frames at 22,050 Hz are 500 ms.
    std::optional<std::uint32_t> length_ms;
  };
  const Case cases[] = {
      {"10 s stereo WAV", wave(441'000, 44'100, 2), "wav", 44'100, 2, 10'000},
      {"mono WAV without a hint", wave(11'025, 22'050, 1), "", 22'050, 1, 500},
      {"5.1 WAV plays its front pair", wave(4'800, 48'000, 6), "wav", 48'000, 2, 100},
      {"10 s stereo MP3", mp3_tone(441'000, 44'100, 2), "mp3", 44'100, 2, 10'000},
      {"mono MP3 found by its bytes", mp3_tone(22'050, 22'050, 1), "", 22'050, 1, 1'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file->empty());
    auto source = decode::open_stream(c.file, c.extension, false, 0);
    ASSERT_TRUE(source) << source.error().message;
    EXPECT_EQ(source->rate, c.rate);
    EXPECT_EQ(source->channels, c.channels);
    EXPECT_EQ(decode::stream_length_ms(*source), c.length_ms);
    EXPECT_EQ(source->reader.available(), 0u) << "the first samples wait for the decoder thread";
    // The capacity counts samples, not frames, and is the same for mono and stereo: a stereo
    // stream buffers 65,536 frames, a mono one 131,072.
    EXPECT_EQ(source->job.ring.capacity(), 131'072u);
  }
}

TEST(StreamOpen, MpegFrameCountIsTheDeclaredOne) {
  auto decoder = decode::open_decoder(mp3_tone(441'000, 44'100, 1), "mp3");
  ASSERT_TRUE(decoder) << decoder.error().message;
  // An MPEG-1 Layer III frame carries 1,152 samples, so 441,000 samples need at least 383 frames,
  // or 441,216 samples. The exact count can only come from the header, not from counting whole
  // frames.
  EXPECT_EQ(decoder->frame_count, 441'000u);
  EXPECT_EQ(decoder->declared_rate, 44'100u);
}

TEST(StreamOpen, WideFileKeepsItsFirstTwoChannels) {
  auto source = decode::open_stream(counting_wave(300, 6), "wav", false, 0);
  ASSERT_TRUE(source) << source.error().message;
  // False means the job is done: 300 frames fit the ring in one pass and the stream does not loop.
  EXPECT_FALSE(decode::refill(source->job));
  const std::vector<float> got = drain(source->reader);
  ASSERT_EQ(got.size(), 600u);
  for (std::size_t i = 0; i < 300; ++i) {
    // Multiplying by 32,768 undoes the scaling of 16-bit PCM to floats, so the counting values
    // come back as whole numbers.
    ASSERT_FLOAT_EQ(got[2 * i] * 32768, static_cast<float>(i));
    ASSERT_FLOAT_EQ(got[2 * i + 1] * 32768, static_cast<float>(i + 1'000));
  }
}

TEST(StreamOpen, RefusesWhatItCannotPlay) {
  std::vector<std::uint8_t> riff_head = *counting_wave(10, 1);
  // Twenty bytes are the 12-byte RIFF/WAVE header and the 8-byte head of the next chunk, without
  // any of its body.
  riff_head.resize(20);  // the format chunk cut short
  std::vector<std::uint8_t> noise(20'000);
  // The mask keeps each byte below 0x80. An MPEG frame starts with 0xFF, so no frame sync can turn
  // up by accident.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 37) & 0x7F);
  struct Case {
    const char* name;
    Bytes file;
    const char* extension;
    std::string prefix;
  };
  // Two kinds of refusal are told apart: input that yields no samples, and input whose container
  // is not recognised. Only the start of the message is compared because the second kind goes on
  // with further detail.
  const Case cases[] = {
      {"no samples in a WAV", counting_wave(0, 2), "wav", "empty sound file"},
      {"nothing decodable in an MP3", shared(noise), "mp3", "empty sound file"},
      {"no bytes at all", shared({}), "wav", "not a sound file: "},
      {"a cut RIFF header", shared(riff_head), "wav", "not a sound file: "},
      {"text named .ogg", shared(std::vector<std::uint8_t>(64, 'x')), "ogg", "not a sound file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = decode::open_stream(c.file, c.extension, false, 0);
    ASSERT_FALSE(source);
    EXPECT_TRUE(source.error().message.starts_with(c.prefix)) << source.error().message;
  }
}

TEST(StreamOpen, StartFractionSeeksWhereTheFrameCountIsKnown) {
  struct Case {
    float fraction;
    std::uint32_t first_frame;
  };
  // 10 s at 8 kHz; the counting samples say where the stream starts.
  const Case cases[] = {{0, 0}, {0.5f, 40'000}, {1.0f, 79'200}, {-1.0f, 0}, {std::nanf(""), 0}};
  // At fraction 1.0 the stream is expected to start at frame 79,200, which leaves 800 frames (100
  // ms) to play rather than an empty stream. A negative or NaN fraction starts at the beginning.
  const Bytes file = counting_wave(80'000, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    auto source = decode::open_stream(file, "wav", false, c.fraction);
    ASSERT_TRUE(source);
    decode::refill(source->job);
    RingFrame first = source->reader.read_frame(1);
    ASSERT_EQ(first.status, FrameStatus::Frame);
    // The counting file wraps at 1,000, so the expected frame is reduced alike: 79,200 reads back
    // as 200.
    EXPECT_FLOAT_EQ(first.samples[0] * 32768, static_cast<float>(c.first_frame % 1'000));
    // The seek drops the samples decoded while opening: what follows is in step with the start.
    RingFrame second = source->reader.read_frame(1);
    EXPECT_FLOAT_EQ(second.samples[0] * 32768, static_cast<float>((c.first_frame + 1) % 1'000));
  }
}

TEST(StreamOpen, Mp3StartHalfWaySkipsHalfTheFile) {
  auto source = decode::open_stream(mp3_tone(441'000, 44'100, 1), "mp3", false, 0.5f);
  ASSERT_TRUE(source);
  std::size_t total = 0;
  while (decode::refill(source->job)) total += drain(source->reader).size();
  // The refill that returns false may still have put the last samples in the ring, so one more
  // drain is needed after the loop. Draining inside the loop is what makes room for the next
  // refill.
  total += drain(source->reader).size();
  // Half of 441,000 is 220,500. The seek may land one MPEG frame of 1,152 samples to either side.
  EXPECT_NEAR(static_cast<double>(total), 220'500.0, 1'152.0);
}

TEST(StreamRefill, PlaysTheFileThenFinishesTheWriter) {
  auto source = decode::open_stream(counting_wave(5'000, 2), "wav", false, 0);
  ASSERT_TRUE(source);
  EXPECT_FALSE(decode::refill(source->job));
  // The writer counts as finished while all 10,000 samples still wait in the ring; finishing only
  // says that no more will come.
  EXPECT_TRUE(source->reader.writer_finished());
  const std::vector<float> got = drain(source->reader);
  ASSERT_EQ(got.size(), 10'000u);
  // Index 9,998 is the left sample of the last frame, 4,999, whose value is 4,999 % 1,000 = 999.
  EXPECT_FLOAT_EQ(got[2 * 4'999] * 32768, 999.0f);
}

TEST(StreamRefill, LoopStartsOverWithoutAGap) {
  auto source = decode::open_stream(counting_wave(1'500, 1), "wav", true, 0);
  ASSERT_TRUE(source);
  // The ring fills with the file back to back: 131,072 samples are 87 passes and some.
  EXPECT_TRUE(decode::refill(source->job));
  const std::vector<float> got = drain(source->reader);
  // A refill may stop a little short of a full ring, so up to 4,096 free samples are accepted.
  ASSERT_GE(got.size(), 131'072u - 4'096u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The inner modulo finds the place within the 1,500-frame pass, the outer one its counting
    // value: sample 1,499 is 499 and sample 1,500 is 0 again. A sample lost or added at the seam
    // would shift everything after it.
    ASSERT_FLOAT_EQ(got[i] * 32768, static_cast<float>((i % 1'500) % 1'000)) << "sample " << i;
  }
  EXPECT_FALSE(source->reader.writer_finished());
}

TEST(StreamRefill, FullRingDecodesNothingAndGoneReaderEndsTheJob) {
  // 400,000 samples are about three times the ring, so the job still has work left after the first
  // refill.
  auto source = decode::open_stream(counting_wave(400'000, 1), "wav", false, 0);
  ASSERT_TRUE(source);
  EXPECT_TRUE(decode::refill(source->job));
  const std::uint64_t written = source->job.ring.write_index();
  EXPECT_GT(written, 131'072u - 4'096u);
  std::vector<float> some(1'000);
  ASSERT_TRUE(source->reader.read_exact(some));  // 3,096 or fewer free: still below the refill mark
  // The staging size serves as the sign of decoding: if it is the same after the second refill,
  // that call is taken to have left the decoder alone.
  const std::size_t staged = source->job.staging.size();
  EXPECT_TRUE(decode::refill(source->job));
  EXPECT_EQ(source->job.staging.size(), staged) << "nothing decoded";

  source->reader.release();
  // With its reader gone the job reports itself done although most of the file is undecoded; this
  // is how refill_all comes to drop stopped voices.
  EXPECT_FALSE(decode::refill(source->job));
}

TEST(StreamRefill, DroppedJobLeavesItsVoiceToEnd) {
  // The job loops and is never refilled, so neither the end of the file nor any sample can end the
  // voice; only the destruction of the job can.
  auto source = decode::open_stream(counting_wave(10, 1), "wav", true, 0);
  ASSERT_TRUE(source);
  { StreamJob gone = std::move(source->job); }
  EXPECT_EQ(source->reader.read_frame(1).status, FrameStatus::Ended);
}

TEST(StreamThread, ServesItsStreamsAfterTheSenderGoesThenEnds) {
  auto sender = engine::spawn_stream_decoder();
  ASSERT_TRUE(sender);
  // Closing the sender drops its pointer to the shared state, so the test keeps its own to watch
  // the thread end.
  const std::shared_ptr<StreamThreadState> state = sender->state();
  // 300,000 samples are more than two full rings, so the thread has to come back to this job
  // several times while the test reads.
  auto a = decode::open_stream(counting_wave(300'000, 1), "wav", false, 0);
  auto b = decode::open_stream(counting_wave(1'000, 2), "wav", true, 0);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(engine::send_stream_job(*sender, std::move(a->job)));
  ASSERT_TRUE(engine::send_stream_job(*sender, std::move(b->job)));
  // The jobs may still be queued at this point. The thread takes them all before it acts on the
  // close.
  sender->close();
  auto late = decode::open_stream(counting_wave(10, 1), "wav", true, 0);
  ASSERT_TRUE(late);
  EXPECT_FALSE(engine::send_stream_job(*sender, std::move(late->job))) << "a closed sender drops the job";
  EXPECT_EQ(late->reader.read_frame(1).status, FrameStatus::Ended) << "and its voice ends";

  // Both keep being served: the first plays to its end, the looping one until its reader goes.
  std::uint64_t a_read = 0;
  // A failed block read does not tell an ended stream from one that is waiting for the thread, so
  // each round first reads a single frame for its status. Those frames are counted too, and they
  // also collect a tail shorter than a block.
  std::vector<float> block(1'000);
  for (;;) {
    const FrameStatus status = a->reader.read_frame(1).status;
    if (status == FrameStatus::Ended) break;
    if (status == FrameStatus::Frame) ++a_read;
    while (a->reader.read_exact(block)) a_read += block.size();
  }
  EXPECT_EQ(a_read, 300'000u);
  EXPECT_FALSE(state->ended.load());
  std::vector<float> pairs(2'000);
  // 100 reads of 2,000 samples are 100,000 stereo frames, or 100 passes over the 1,000-frame file
  // and more than the ring holds at once.
  for (int i = 0; i < 100; ++i) {
    while (!b->reader.read_exact(pairs)) {
    }
  }
  EXPECT_FALSE(state->ended.load());
  b->reader.release();
  // The wait returns at once if the flag is already true, so it does not matter whether the thread
  // ends before or after this line.
  state->ended.wait(false);
  EXPECT_TRUE(state->ended.load());
}

TEST(StreamService, OpensFeedsAndReportsTheDecodersText) {
  decode::DecoderStreams streams;
  auto opened = streams.open(counting_wave(8'000, 1), "wav", false, 0);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->sample_rate, 8'000u);
  EXPECT_EQ(opened->channel_count, 1u);
  EXPECT_EQ(opened->length_ms, 1'000u);
  std::vector<float> all(8'000);
  // The read succeeds only once all 8,000 samples are there; until then the loop spins while the
  // thread fills the ring.
  while (!opened->reader.read_exact(all)) {
  }
  EXPECT_FLOAT_EQ(all[7'999] * 32768, 999.0f);

  // The same empty input under the name "wav" is refused with another text in
  // RefusesWhatItCannotPlay: the extension decides which message comes out.
  auto refused = streams.open(shared({}), "mp3", false, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "empty sound file");
}

}  // namespace
}  // namespace audio
