/*
 * Checks the packet draining, the encoder factories and the whole encoder job against files
 * written to a temporary directory. Draining is tried with a scripted encoder whose queue fixes
 * what each receive returns, so sizes, offsets and key samples can be compared exactly. The job
 * tests hand encoder_thread a job built by JobFixture, feed or close the shared frame channel, and
 * then look at the result and at the two file names. Tests with a real encoder decode the finished
 * file again and compare pictures, stream settings and counts. The input channel has to be closed
 * in each job test, since the end of input is what lets the job finish.
 */
#include "client/video/encoder.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "client/video/svt_encoder.h"
#include "client/video/testing/read_video.h"
#include "platform/testing/process_threads.h"
#include "testkit/temp_dir.h"

namespace video {
namespace {

// An encoder that hands out the packets and statuses a test lines up.
class ScriptedEncoder final : public Av1Encoder {
 public:
  struct Step {
    ReceiveStatus status;
    std::vector<std::uint8_t> data{};
    std::uint64_t input_frame = 0;
    bool key = false;
  };
  std::deque<Step> steps;
  // Shared so that a test can still read the count after encoder_thread has destroyed the job and
  // the encoder with it.
  std::shared_ptr<int> sent = std::make_shared<int>(0);  // outlives the encoder, which the job owns
  // Only the 4-byte record and no OBU behind it, so a sequence header can come only from a
  // scripted packet.
  std::vector<std::uint8_t> container_header() override { return {0x81, 0, 0x0C, 0}; }
  std::expected<void, std::string> send(const YuvFrame&, std::uint32_t, std::uint32_t) override {
    ++*sent;
    return {};
  }
  void flush() override {}
  Received receive() override {
    // An exhausted script reads as the end of the stream, so a drain loop stops even when the test
    // lined up no final status.
    if (steps.empty()) return {ReceiveStatus::LimitReached};
    // The step moves into a member before the pop because the returned packet only views its
    // bytes; they have to stay alive until the next receive, as Packet promises.
    current_ = std::move(steps.front());
    steps.pop_front();
    return {current_.status, {current_.data, current_.input_frame, current_.key}, current_.status == ReceiveStatus::Failed ? "boom" : ""};
  }

 private:
  Step current_;
};

struct FileFixture {
  testkit::TempDir dir;
  std::optional<mp4::File> file;
  EncoderTrack track;
  FileFixture() {
    // A failed create would be dereferenced here, so the fixture relies on a writable temporary
    // directory.
    file.emplace(*mp4::File::create(dir.path() / "out.mp4.part"));
    (void)mp4::start_file(*file);
    track.track.width = 64;
    track.track.height = 64;
    track.track.fps = 30;
  }
};

TEST(VideoDrainPackets, WritesEachPacketAsASample) {
  FileFixture f;
  ScriptedEncoder encoder;
  using S = ReceiveStatus;
  // The first packet is an empty temporal delimiter (12 00) followed by a 6-byte sequence header
  // OBU. The delimiter is dropped on writing, so the sample has 6 bytes and not 8.
  encoder.steps = {{S::Packet, {0x12, 0x00, 0x0A, 0x04, 0x00, 0x00, 0x00, 0x48}, 0, true},
                   {S::Encoded},
                   {S::Packet, {0x12, 0x00}, 1},     // only a temporal delimiter: a sample of size 0
                   {S::Packet, {0x12, 0x01, 0x05}, 2},  // not an empty delimiter: kept whole
                   {S::NeedMoreData},
                   {S::Packet, {0x33}, 2}};
  // Indexed by a packet's input_frame: frame 2 belongs to slot 13, which leaves slot 12 without a
  // picture.
  const std::vector<std::uint64_t> slots = {10, 11, 13};
  auto drained = drain_packets(encoder, f.track, *f.file, slots);
  ASSERT_TRUE(drained) << drained.error();
  EXPECT_EQ(*drained, S::NeedMoreData);
  EXPECT_EQ(f.track.track.sizes, (std::vector<std::uint32_t>{6, 0, 3}));
  EXPECT_EQ(f.track.track.slots, (std::vector<std::uint64_t>{10, 11, 13}));
  // Samples start at 40, behind 32 bytes of ftyp and the 8-byte mdat header. The first takes 6
  // bytes and the second none, so the second and third share offset 46.
  EXPECT_EQ(f.track.track.offsets, (std::vector<std::uint64_t>{40, 46, 46}));
  // Sample numbers count from 1, so the key packet of input frame 0 is listed as 1.
  EXPECT_EQ(f.track.track.key_samples, std::vector<std::uint32_t>{1});
  // The first packet's sequence header gave the record.
  EXPECT_TRUE(f.track.has_av1c);
  // The level byte of the OBU is 0x48: shifted right by 3 it gives level 9, and its tier bit is
  // clear, so the third byte stays 0x0C.
  EXPECT_EQ(f.track.track.av1c, (std::array<std::uint8_t, 4>{0x81, 0x09, 0x0C, 0x00}));
  EXPECT_EQ(encoder.steps.size(), 1u);  // stopped at "needs more data"

  encoder.steps = {{S::Failed}};
  auto failed = drain_packets(encoder, f.track, *f.file, slots);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "boom");

  encoder.steps = {{S::Packet, {1}, 3}};
  // Input frame 3 has no entry among the three slots. That is a broken internal rule and not an
  // encoder failure, so it throws instead of returning an error.
  EXPECT_THROW((void)drain_packets(encoder, f.track, *f.file, slots), util::InternalFailure);
}

TEST(VideoDrainPackets, AFullFileTakesNoMoreSamples) {
  FileFixture f;
  // Leaves 1100 bytes below the 32-bit limit. The first sample needs 3 + 1044 with its moov
  // reserve and fits, leaving 1097; the second needs 200 + 1064 and does not.
  f.track.track.end_offset = 0xFFFFFFFFull - 1100;
  ScriptedEncoder encoder;
  // The last packet would fit by itself, 1 + 1064 against 1097, but it must be dropped too: once a
  // sample was refused, the full flag keeps every later one out.
  encoder.steps = {{ReceiveStatus::Packet, {1, 2, 3}, 0}, {ReceiveStatus::Packet, std::vector<std::uint8_t>(200), 0},
                   {ReceiveStatus::Packet, {4}, 0}};
  ASSERT_TRUE(drain_packets(encoder, f.track, *f.file, {1}));
  EXPECT_EQ(f.track.track.sizes, std::vector<std::uint32_t>{3});
  EXPECT_TRUE(f.track.full);
}

TEST(VideoAv1Encoder, SettingsAndRefusedSizes) {
  const auto settings = encoder_settings({1280, 720, 30, 4});
  const auto value = [&](std::string_view key) {
    for (const auto& s : settings) {
      if (key == s.key) return s.value;
    }
    // No expected value is negative, so a missing key shows up as a mismatch.
    return -1;
  };
  EXPECT_EQ(value("speed"), 10);
  // Four seconds at 30 frames per second.
  EXPECT_EQ(value("key_frame_interval"), 120);
  EXPECT_EQ(value("min_key_frame_interval"), 12);
  EXPECT_EQ(value("quantizer"), 110);
  EXPECT_EQ(value("min_quantizer"), 110);
  EXPECT_EQ(value("tile_cols"), 8);
  EXPECT_EQ(value("tile_rows"), 4);

  auto refused = make_av1_encoder({10, 10, 30, 1});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("refused its configuration"), std::string::npos) << refused.error();
  EXPECT_TRUE(make_av1_encoder({16, 16, 30, 1}));
}

TEST(VideoAv1Encoder, OurRecordMatchesTheEncoders) {
  auto encoder = make_av1_encoder({64, 64, 30, 1});
  ASSERT_TRUE(encoder) << encoder.error();
  const auto header = (*encoder)->container_header();
  ASSERT_GE(header.size(), 4u);
  std::optional<std::vector<std::uint8_t>> obu = sequence_header_after_record(header);
  // Which of the two places holds the OBU is up to the encoder, so both are handled and the
  // comparison below is the same for either.
  if (!obu) {
    // No OBU behind the record: the first packet carries it after its temporal delimiter.
    YuvFrame frame{std::vector<std::uint8_t>(64 * 64, 100), std::vector<std::uint8_t>(32 * 32, 128),
                   std::vector<std::uint8_t>(32 * 32, 128), 0};
    ASSERT_TRUE((*encoder)->send(frame, 64, 64));
    (*encoder)->flush();
    // Encoded and NeedMoreData just lead to another receive. Reaching the limit before a packet
    // fails the test, because the flushed frame has to come out first.
    for (;;) {
      Received r = (*encoder)->receive();
      ASSERT_NE(r.status, ReceiveStatus::Failed);
      ASSERT_NE(r.status, ReceiveStatus::LimitReached);
      if (r.status == ReceiveStatus::Packet) {
        // The function returns its own copy of the bytes, so the OBU outlives the packet's view.
        obu = sequence_header_in_packet(r.packet.data);
        break;
      }
    }
  }
  ASSERT_TRUE(obu);
  const auto ours = mp4::av1c_record(*obu);
  EXPECT_EQ(std::vector<std::uint8_t>(ours.begin(), ours.end()), std::vector<std::uint8_t>(header.begin(), header.begin() + 4));
}

// Keeps its own references to both channels and to the abandoned flag, so a test can feed, close
// or abandon a job after moving it into the thread function. The directory must outlive the job,
// which writes and renames inside it.
struct JobFixture {
  testkit::TempDir dir;
  std::shared_ptr<FrameChannel> frames = std::make_shared<FrameChannel>(kFrameChannelCapacity);
  std::shared_ptr<RecycleChannel> recycle = std::make_shared<RecycleChannel>(16);
  std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);

  EncoderJob job(std::unique_ptr<Av1Encoder> encoder, std::uint32_t side) {
    EncoderJob j;
    j.encoder = std::move(encoder);
    j.file.emplace(*mp4::File::create(dir.path() / "clip.mp4.part"));
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a job.
    EXPECT_TRUE(mp4::start_file(*j.file));
    j.track.track.width = side;
    j.track.track.height = side;
    j.track.track.fps = 30;
    j.frames = frames;
    j.recycle = recycle;
    j.width = side;
    j.height = side;
    // Bytes per input row. A 64-pixel row fills it with 4 bytes per pixel; a 16-pixel row uses 64
    // bytes and the rest is padding, which is why the tests size their buffers as 256 times the
    // height.
    j.stride = 256;
    j.final_path = dir.path() / "clip.mp4";
    j.abandoned = abandoned;
    return j;
  }
};

TEST(VideoEncoderThread, NoInputGivesAnEmptyValidFile) {
  JobFixture f;
  auto encoder = make_av1_encoder({64, 64, 30, 1});
  ASSERT_TRUE(encoder);
  // Closed before the job starts, so the converter finds the end of input at its first receive.
  f.frames->close();
  auto result = encoder_thread(f.job(std::move(*encoder), 64));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->samples, 0u);
  EXPECT_FALSE(result->first_slot);
  EXPECT_FALSE(result->last_slot);
  // The reported size is compared under the final name, so it has to include the moov box and the
  // rename must already be done.
  EXPECT_EQ(result->bytes, std::filesystem::file_size(f.dir.path() / "clip.mp4"));
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "clip.mp4.part"));
  EXPECT_TRUE(testing::open_and_decode(f.dir.path() / "clip.mp4").error.empty());
}

// Stands in for the converter: it passes on one blank 16 × 16 picture per input frame, keeping the
// slot, and fails only after closing its output. The encoder side thus sees a normal end of input,
// and the failure can be noticed only when the converter thread itself is looked at.
void panicking_converter(const ConverterInput& in) {
  while (auto frame = in.frames->recv()) {
    YuvFrame yuv{std::vector<std::uint8_t>(16 * 16), std::vector<std::uint8_t>(64), std::vector<std::uint8_t>(64), frame->slot};
    (void)in.yuv->send(std::move(yuv));
  }
  in.yuv->close();
  ORVIK_CHECK(false, "band worker failed");
}

TEST(VideoEncoderThread, AConverterPanicFailsTheRecording) {
  JobFixture f;
  auto encoder = std::make_unique<ScriptedEncoder>();
  // Taken before the encoder moves into the job, after which the test has no other way to reach
  // the counter.
  const std::shared_ptr<int> sent = encoder->sent;
  EncoderJob job = f.job(std::move(encoder), 16);
  job.converter = panicking_converter;
  ASSERT_TRUE(f.frames->send({std::vector<std::uint8_t>(256 * 16), 3, false}));
  f.frames->close();
  auto result = encoder_thread(std::move(job));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "video converter thread panicked");
  EXPECT_EQ(*sent, 1);  // every frame had reached the encoder
}

TEST(VideoEncoderThread, ThirtyFramesDecodeToTheirLuma) {
  JobFixture f;
  auto encoder = make_av1_encoder({64, 64, 30, 2});
  ASSERT_TRUE(encoder);
  // encoder_thread runs on the test's own thread and returns only after the input ends, so the
  // frames come from a second thread and the channel need not hold all thirty at once.
  std::jthread feeder([&] {
    for (std::uint64_t slot = 0; slot < 30; ++slot) {
      std::vector<std::uint8_t> pixels(256 * 64);
      for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 128;
      // Only the last picture is white, so finding it at index 29 shows that draining kept the
      // final frame and the order.
      if (slot == 29) pixels.assign(pixels.size(), 255);
      // Every second slot is used: 30 frames take slots 0 to 58, and the gaps must lengthen
      // samples without adding any.
      ASSERT_TRUE(f.frames->send({std::move(pixels), slot * 2, false}));
    }
    f.frames->close();
  });
  auto result = encoder_thread(f.job(std::move(*encoder), 64));
  feeder.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->samples, 30u);
  EXPECT_EQ(result->first_slot, 0u);
  EXPECT_EQ(result->last_slot, 58u);
  const auto video = testing::open_and_decode(f.dir.path() / "clip.mp4");
  ASSERT_TRUE(video.error.empty()) << video.error;
  EXPECT_EQ(video.codec, "av1");
  EXPECT_EQ(video.width, 64);
  EXPECT_EQ(video.frames, 30);
  ASSERT_EQ(video.luma.size(), 30u);
  // Grey 128 is Y 126; white is Y 235; quantizer 110 keeps flat pictures within a few codes.
  EXPECT_NEAR(video.luma[0][64 * 32 + 32], 126, 3);
  EXPECT_NEAR(video.luma[29][64 * 32 + 32], 235, 3);
}

TEST(VideoEncoderThread, AnAbandonedJobDeletesItsFile) {
  JobFixture f;
  auto encoder = std::make_unique<ScriptedEncoder>();
  EncoderJob job = f.job(std::move(encoder), 16);
  // Set before the job starts, so the outcome does not depend on how far the thread gets.
  f.abandoned->store(true);
  f.frames->close();
  auto result = encoder_thread(std::move(job));
  EXPECT_FALSE(result);
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "clip.mp4.part"));
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "clip.mp4"));
}

// The recorder's encoder, read back from its own bit stream: every picture at quantizer index 110, 8 × 4
// tiles, no CDEF, a key frame every 4 × fps frames and no other, 8-bit 4:2:0 in BT.709's limited range; and
// the record written at the start is the one its packets' sequence header gives.
TEST(VideoSvtAv1Encoder, TheBitStreamCarriesTheRecordersSettings) {
  // 122 frames reach one past the second key frame at index 120, so both the interval and the
  // return to ordinary frames are seen.
  constexpr std::uint32_t kW = 1280, kH = 720, kFrames = 122;
  auto encoder = make_svt_av1_encoder({kW, kH, 30, 4});
  ASSERT_TRUE(encoder) << encoder.error();
  const auto header = (*encoder)->container_header();
  const auto obu = sequence_header_after_record(header);
  ASSERT_TRUE(obu);
  const auto record = mp4::av1c_record(*obu);
  EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.end()), std::vector<std::uint8_t>(header.begin(), header.begin() + 4));

  FileFixture f;
  f.track.track.width = kW;
  f.track.track.height = kH;
  std::vector<std::uint64_t> slots;
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    YuvFrame frame{std::vector<std::uint8_t>(kW * kH), std::vector<std::uint8_t>(kW * kH / 4, 128), std::vector<std::uint8_t>(kW * kH / 4, 128), i};
    for (std::uint32_t y = 0; y < kH; ++y) {
      // A diagonal ramp that moves by 3 codes per frame and stays within 16 to 215. At x = 100, y
      // = 80, frame 10 it is 16 + (100 + 30 + 10) % 200 = 156.
      for (std::uint32_t x = 0; x < kW; ++x) frame.y[y * kW + x] = static_cast<std::uint8_t>(16 + (x + 3 * i + y / 8) % 200);
    }
    // The slot goes in before the drain, which looks it up by the packet's input frame.
    slots.push_back(i);
    ASSERT_TRUE((*encoder)->send(frame, kW, kH));
    ASSERT_TRUE(drain_packets(**encoder, f.track, *f.file, slots));
  }
  (*encoder)->flush();
  // A drain may also stop on NeedMoreData after the flush; only LimitReached says that no packet
  // is left.
  for (;;) {
    auto drained = drain_packets(**encoder, f.track, *f.file, slots);
    ASSERT_TRUE(drained) << drained.error();
    if (*drained == ReceiveStatus::LimitReached) break;
  }
  EXPECT_EQ(f.track.track.slots, slots);  // one sample per frame, in order
  EXPECT_EQ(f.track.track.key_samples, (std::vector<std::uint32_t>{1, 121}));
  // Finishes the file with the record from the container header, which was available before the
  // first packet.
  f.track.track.av1c = record;
  ASSERT_TRUE(mp4::finish_file(*f.file, f.track.track));
  // The file object is still open here; reading by path works because finish_file flushes its last
  // write.
  const auto video = testing::open_and_decode(f.file->path());
  ASSERT_TRUE(video.error.empty()) << video.error;
  ASSERT_EQ(video.pictures.size(), kFrames);
  for (std::size_t i = 0; i < video.pictures.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& p = video.pictures[i];
    EXPECT_EQ(p.qindex, 110);
    EXPECT_EQ(p.key, i % 120 == 0);
    // Tile counts are stored as powers of two: 2^3 = 8 columns and 2^2 = 4 rows.
    EXPECT_EQ(p.log2_tile_cols, 3);
    EXPECT_EQ(p.log2_tile_rows, 2);
    EXPECT_FALSE(p.cdef);
  }
  EXPECT_EQ(video.primaries, 1);
  EXPECT_EQ(video.transfer, 1);
  EXPECT_EQ(video.matrix, 1);
  EXPECT_FALSE(video.full_range);
  EXPECT_TRUE(video.yuv420);
  EXPECT_EQ(video.high_bit_depth, 0);
}

// Run as root, the library makes the thread that sets it up and the workers it starts real-time, and a key
// frame's burst of work then took the processors from the frame loop and the software renderer.
TEST(VideoSvtAv1Encoder, ItsWorkersAreNeverRealTime) {
  const auto before = platform::testing::process_threads();
  auto encoder = make_svt_av1_encoder({64, 64, 30, 4});
  ASSERT_TRUE(encoder) << encoder.error();
  const auto started = platform::testing::threads_since(before);
  // Without this check the loop below would pass with no worker looked at.
  ASSERT_FALSE(started.empty());
  for (const auto& t : started) EXPECT_EQ(t.policy, SCHED_OTHER) << t.name;
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);  // nor is the thread that asked for the encoder
}

TEST(VideoSvtAv1Encoder, RefusedSizesGiveTheConfigurationText) {
  struct Case {
    std::uint32_t width, height;
    bool accepted;
  };
  // A height of 718 is accepted though it is no multiple of 4, while a width of 63 is refused
  // beside the same height that 64 is accepted with.
  const Case cases[] = {{10, 10, false}, {63, 64, false}, {64, 64, true}, {1280, 718, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    auto encoder = make_svt_av1_encoder({c.width, c.height, 30, 1});
    ASSERT_EQ(encoder.has_value(), c.accepted);
    if (!encoder) EXPECT_TRUE(encoder.error().starts_with("the AV1 encoder refused its configuration")) << encoder.error();
  }
}

}  // namespace
}  // namespace video
