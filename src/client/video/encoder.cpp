/*
 * Encodes converted frames to AV1 with rav1e and writes the packets into an MP4 file.
 * encoder_thread starts the converter thread, receives its YUV frames, sends each to the encoder
 * and drains the finished packets into the file at once; at the end it flushes, drains the rest,
 * finishes the file and renames it. Packets name their frame by its number in sending order, which
 * the list of input slots turns back into a recording slot. On failure or abandonment the channels
 * are closed before the converter is joined, so neither side waits for the other.
 */
#include "client/video/encoder.h"

#include <rav1e/rav1e.h>

#include <string_view>
#include <system_error>
#include <thread>

#include "logging/log.h"
#include "platform/thread.h"
#include "util/check.h"

namespace video {

namespace {

// A whole unit of two bytes: a header byte with the size flag set, then a size of 0.
constexpr std::uint8_t kTemporalDelimiter[] = {0x12, 0x00};
constexpr std::uint8_t kObuSequenceHeader = 1;
constexpr std::size_t kRecordBytes = 4;

// Owns the rav1e context and at most one packet. The bytes handed out by receive lie inside that
// packet, so they are valid only until the next receive or the encoder's end.
class Rav1eEncoder final : public Av1Encoder {
 public:
  explicit Rav1eEncoder(RaContext* context) : context_(context) {}
  ~Rav1eEncoder() override {
    if (packet_ != nullptr) rav1e_packet_unref(packet_);
    rav1e_context_unref(context_);
  }
  Rav1eEncoder(const Rav1eEncoder&) = delete;
  Rav1eEncoder& operator=(const Rav1eEncoder&) = delete;

  std::vector<std::uint8_t> container_header() override {
    RaData* data = rav1e_container_sequence_header(context_);
    if (data == nullptr) return {};
    // Copied out because the library's buffer is released on the next line.
    std::vector<std::uint8_t> bytes(data->data, data->data + data->len);
    rav1e_data_unref(data);
    return bytes;
  }

  std::expected<void, std::string> send(const YuvFrame& yuv, std::uint32_t width, std::uint32_t height) override {
    RaFrame* frame = rav1e_frame_new(context_);
    ORVIK_CHECK(frame != nullptr, "the AV1 encoder gave no frame");
    rav1e_frame_fill_plane(frame, 0, yuv.y.data(), yuv.y.size(), width, 1);
    rav1e_frame_fill_plane(frame, 1, yuv.u.data(), yuv.u.size(), width / 2, 1);
    rav1e_frame_fill_plane(frame, 2, yuv.v.data(), yuv.v.size(), width / 2, 1);
    (void)height;
    const RaEncoderStatus status = rav1e_send_frame(context_, frame);
    // Our reference is dropped before the status is looked at, so a refused frame is released as
    // well.
    rav1e_frame_unref(frame);
    if (status != RA_ENCODER_STATUS_SUCCESS) return std::unexpected(std::string(rav1e_status_to_str(status)));
    return {};
  }

  // A null frame tells rav1e that no more input comes, which lets it give out the frames it still
  // holds.
  void flush() override { (void)rav1e_send_frame(context_, nullptr); }

  Received receive() override {
    if (packet_ != nullptr) {
      rav1e_packet_unref(packet_);
      // Reset so that neither a failed receive nor the destructor releases the same packet twice.
      packet_ = nullptr;
    }
    const RaEncoderStatus status = rav1e_receive_packet(context_, &packet_);
    switch (status) {
      case RA_ENCODER_STATUS_SUCCESS:
        return {ReceiveStatus::Packet,
                {std::span<const std::uint8_t>(packet_->data, packet_->len), packet_->input_frameno,
                 packet_->frame_type == RA_FRAME_TYPE_KEY}};
      case RA_ENCODER_STATUS_ENCODED: return {ReceiveStatus::Encoded};
      case RA_ENCODER_STATUS_NEED_MORE_DATA: return {ReceiveStatus::NeedMoreData};
      case RA_ENCODER_STATUS_LIMIT_REACHED: return {ReceiveStatus::LimitReached};
      default: return {ReceiveStatus::Failed, {}, std::string(rav1e_status_to_str(status))};
    }
  }

 private:
  RaContext* context_;
  RaPacket* packet_ = nullptr;
};

// Turns the C interface's negative result into an error that names the refused setting.
std::expected<void, std::string> configured(int result, std::string_view key) {
  if (result < 0) return std::unexpected("the AV1 encoder refused the setting " + std::string(key));
  return {};
}

std::string describe(const EncoderSettings& s) {
  return "the AV1 encoder refused its configuration (" + std::to_string(s.width) + " x " + std::to_string(s.height) +
         " at " + std::to_string(s.fps) + " fps; sides must lie in 16 to 65535)";
}

}  // namespace

std::vector<EncoderSetting> encoder_settings(const EncoderSettings& s) {
  // rav1e's C interface has no CDEF switch: CDEF stays as speed 10 sets it.
  return {{"width", static_cast<int>(s.width)},
          {"height", static_cast<int>(s.height)},
          {"speed", 10},
          {"rdo_lookahead_frames", 1},
          {"low_latency", 1},
          {"quantizer", 110},
          {"min_quantizer", 110},
          {"tile_cols", 8},
          {"tile_rows", 4},
          {"key_frame_interval", static_cast<int>(4 * s.fps)},
          {"min_key_frame_interval", 12},
          {"threads", static_cast<int>(s.threads)}};
}

std::uint32_t encoder_thread_count() {
  const unsigned parallelism = platform::usable_processors();
  // Unlike the converter's worker count this has no upper cap; 4 stands in when the number of
  // processors is unknown.
  return parallelism == 0 ? 4 : parallelism;
}

std::expected<std::unique_ptr<Av1Encoder>, std::string> make_av1_encoder(const EncoderSettings& s) {
  RaConfig* config = rav1e_config_default();
  ORVIK_CHECK(config != nullptr, "the AV1 encoder gave no configuration");
  // Releases the configuration on every way out, early errors included; the context does not need
  // it once created.
  struct Unref {
    RaConfig* config;
    ~Unref() { rav1e_config_unref(config); }
  } unref{config};
  for (const EncoderSetting& setting : encoder_settings(s)) {
    // This setting is a boolean to rav1e, whose parser wants the words true or false, while the
    // table holds integers.
    const int result = setting.key == std::string_view("low_latency")
                           ? rav1e_config_parse(config, setting.key, setting.value != 0 ? "true" : "false")
                           : rav1e_config_parse_int(config, setting.key, setting.value);
    if (auto ok = configured(result, setting.key); !ok) return std::unexpected(ok.error());
  }
  // One tick is one frame, so frame numbers serve as timestamps.
  rav1e_config_set_time_base(config, RaRational{1, s.fps});
  // Must agree with what the converter writes, 8-bit 4:2:0 in limited range; a player would
  // otherwise show wrong colours.
  if (auto ok = configured(rav1e_config_set_pixel_format(config, 8, RA_CHROMA_SAMPLING_CS420, RA_CHROMA_SAMPLE_POSITION_UNKNOWN,
                                                         RA_PIXEL_RANGE_LIMITED),
                           "pixel format");
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = configured(rav1e_config_set_color_description(config, RA_MATRIX_COEFFICIENTS_BT709, RA_COLOR_PRIMARIES_BT709,
                                                              RA_TRANSFER_CHARACTERISTICS_BT709),
                           "colour description");
      !ok) {
    return std::unexpected(ok.error());
  }
  RaContext* context = rav1e_context_new(config);
  if (context == nullptr) return std::unexpected(describe(s));
  return std::make_unique<Rav1eEncoder>(context);
}

std::optional<std::vector<std::uint8_t>> sequence_header_after_record(std::span<const std::uint8_t> header) {
  if (header.size() <= kRecordBytes) return std::nullopt;
  return std::vector<std::uint8_t>(header.begin() + kRecordBytes, header.end());
}

// Returns the sequence header unit with its header and size bytes, if the packet starts with one
// after an optional temporal delimiter. Any other first unit, a missing size field or a truncated
// packet gives no value.
std::optional<std::vector<std::uint8_t>> sequence_header_in_packet(std::span<const std::uint8_t> packet) {
  if (packet.size() >= 2 && packet[0] == kTemporalDelimiter[0] && packet[1] == kTemporalDelimiter[1]) packet = packet.subspan(2);
  if (packet.empty()) return std::nullopt;
  const std::uint8_t header = packet[0];
  const bool has_size = (header & 0x02) != 0;
  const bool has_extension = (header & 0x04) != 0;
  if (((header >> 3) & 0x0F) != kObuSequenceHeader || !has_size) return std::nullopt;
  std::size_t at = has_extension ? 2 : 1;
  std::uint64_t size = 0;
  // The size is in LEB128: seven bits a byte, lowest first, with the top bit set while more
  // follow. The bytes 0x8A 0x01 give 10 + (1 << 7) = 138. Stopping after shift 56 allows nine
  // bytes, 63 bits, so the value cannot overflow.
  for (int shift = 0;; shift += 7) {
    if (at >= packet.size() || shift > 56) return std::nullopt;
    const std::uint8_t byte = packet[at++];
    size |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) break;
  }
  // Compared by subtraction because at + size could wrap for a huge size; at is never past the
  // packet's end here.
  if (size > packet.size() - at) return std::nullopt;
  return std::vector<std::uint8_t>(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// Takes packets until the encoder wants more input or has ended, and returns which of the two it
// was. The continue statements go on to the next packet, while the break for a packet only leaves
// the switch.
std::expected<ReceiveStatus, std::string> drain_packets(Av1Encoder& encoder, EncoderTrack& t, mp4::File& file,
                                                        const std::vector<std::uint64_t>& input_slots) {
  for (;;) {
    Received received = encoder.receive();
    switch (received.status) {
      case ReceiveStatus::Encoded: continue;
      case ReceiveStatus::NeedMoreData:
      case ReceiveStatus::LimitReached: return received.status;
      case ReceiveStatus::Failed: return std::unexpected(received.error);
      case ReceiveStatus::Packet: break;
    }
    const Packet& packet = received.packet;
    ORVIK_CHECK(packet.input_frame < input_slots.size(), "a packet for a frame that was never sent");
    if (!t.has_av1c) {
      if (auto obu = sequence_header_in_packet(packet.data)) {
        t.track.av1c = mp4::av1c_record(*obu);
        t.has_av1c = true;
      }
    }
    std::span<const std::uint8_t> data = packet.data;
    if (data.size() >= 2 && data[0] == kTemporalDelimiter[0] && data[1] == kTemporalDelimiter[1]) data = data.subspan(2);
    // A full track still drains the encoder, discarding the packets, so recording ends without an
    // error and the warning is logged once.
    if (t.full) continue;
    if (!mp4::fits(t.track, data.size())) {
      t.full = true;
      logging::warn("orvik::video", "the video file reached its 4 GiB limit; later frames are not recorded",
                    {{"path", file.path().string()}, {"frames", t.track.sizes.size()}});
      continue;
    }
    if (auto ok = mp4::append_sample(file, t.track, data, input_slots[packet.input_frame], packet.key_frame); !ok) {
      return std::unexpected(ok.error());
    }
  }
}

std::expected<Mp4Result, std::string> encoder_thread(EncoderJob job) {
  ORVIK_CHECK(job.encoder != nullptr && job.file.has_value() && job.abandoned != nullptr, "an encoder job without its parts");
  Av1Encoder& encoder = *job.encoder;
  mp4::File& file = *job.file;
  // Copied now, because the cleanup destroys the file object before it removes the path.
  const std::filesystem::path part_path = file.path();
  // Declared before the converter, so it runs after that thread has been joined. The flag is read
  // on leaving, which also covers an abandonment during the final flush.
  struct DeleteIfAbandoned {
    EncoderJob& job;
    std::filesystem::path path;
    ~DeleteIfAbandoned() {
      if (!job.abandoned->load()) return;
      job.file.reset();
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } cleanup{job, part_path};

  const ConverterInput input{job.frames, job.recycle, std::make_shared<YuvChannel>(kYuvChannelCapacity), job.stride,
                             convert_worker_count(), job.width, job.height};
  std::optional<platform::Thread> converter;
  try {
    converter.emplace("video-convert", [&input, body = job.converter](std::stop_token) { body(input); });
  } catch (const std::system_error& e) {
    // No converter exists to close this channel, so it is done here to let the recorder learn that
    // nobody receives.
    job.frames->close();
    return std::unexpected(std::string(e.what()));
  }

  // Whatever way this thread leaves, the converter must not be left waiting on a channel while it is joined.
  struct CloseChannels {
    const ConverterInput& input;
    ~CloseChannels() {
      input.yuv->close();
      input.frames->close();
    }
  } close_channels{input};

  std::vector<std::uint64_t> input_slots;
  std::expected<void, std::string> loop;
  while (auto yuv = input.yuv->recv()) {
    if (job.abandoned->load()) break;
    // Stored before sending, so that the index equals the encoder's frame number when a packet
    // comes back, perhaps several frames later.
    input_slots.push_back(yuv->slot);
    if (loop = encoder.send(*yuv, job.width, job.height); !loop) break;
    if (auto drained = drain_packets(encoder, job.track, file, input_slots); !drained) {
      loop = std::unexpected(drained.error());
      break;
    }
  }
  // The converter waits on a full channel or on the next frame; closing both lets it end.
  input.yuv->close();
  if (!loop || job.abandoned->load()) job.frames->close();
  // A converter that failed also closes the YUV channel, which looks like a normal end to the loop
  // above. Only the join tells them apart, so it comes before the file is finished.
  if (auto joined = converter->join(); !joined) return std::unexpected(std::string("video converter thread panicked"));
  if (!loop) return std::unexpected(loop.error());
  if (job.abandoned->load()) return std::unexpected(std::string("the recording was dropped"));

  encoder.flush();
  for (;;) {
    auto drained = drain_packets(encoder, job.track, file, input_slots);
    if (!drained) return std::unexpected(drained.error());
    // After the flush only LimitReached means that everything is out; NeedMoreData just leads to
    // another round.
    if (*drained == ReceiveStatus::LimitReached) break;
  }
  auto length = mp4::finish_file(file, job.track.track);
  if (!length) return std::unexpected(length.error());
  // Only a complete file takes the recording's name, so a dropped recording never spoils another's file.
  std::error_code renamed;
  std::filesystem::rename(part_path, job.final_path, renamed);
  if (renamed) return std::unexpected("cannot name the video file: " + renamed.message());
  Mp4Result result;
  // A recording without samples has no first or last slot, and front or back on an empty vector is
  // undefined.
  if (!job.track.track.slots.empty()) {
    result.first_slot = job.track.track.slots.front();
    result.last_slot = job.track.track.slots.back();
  }
  result.samples = job.track.track.sizes.size();
  result.bytes = *length;
  return result;
}

}  // namespace video
