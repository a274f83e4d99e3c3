#include "client/video/svt_encoder.h"

#include <svt-av1/EbSvtAv1Enc.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "client/video/mp4.h"
#include "platform/thread_priority.h"
#include "util/check.h"

namespace video {

namespace {

// rav1e's fixed quantizer, a quantizer index 0–255.
constexpr int kQuantizerIndex = 110;
// SVT-AV1's qp q stands for the quantizer index 4q up to q 61 (then 249, 255).
constexpr int kIndexPerQp = 4;
constexpr int kMaxLinearQp = 61;

class SvtEncoder final : public Av1Encoder {
 public:
  SvtEncoder(EbComponentType* handle, std::uint32_t width, std::uint32_t height)
      : handle_(handle), width_(width), height_(height) {}
  ~SvtEncoder() override {
    release();
    // The library's teardown waits for the end-of-stream packet, which a stream never ended, or ended before
    // its first frame, never gives: end it, after a blank frame when it had none, and let go of what is left.
    if (sent_ == 0) {
      flushed_ = false;
      const std::size_t luma = std::size_t{width_} * height_;
      (void)send(YuvFrame{std::vector<std::uint8_t>(luma, 16), std::vector<std::uint8_t>(luma / 4, 128),
                          std::vector<std::uint8_t>(luma / 4, 128), 0},
                 width_, height_);
    }
    flush();
    while (!ended_) {
      if (svt_av1_enc_get_packet(handle_, &packet_, 1) != EB_ErrorNone || packet_ == nullptr) break;
      ended_ = (packet_->flags & EB_BUFFERFLAG_EOS) != 0;
      release();
    }
    svt_av1_enc_deinit(handle_);
    svt_av1_enc_deinit_handle(handle_);
  }
  SvtEncoder(const SvtEncoder&) = delete;
  SvtEncoder& operator=(const SvtEncoder&) = delete;

  std::vector<std::uint8_t> container_header() override {
    EbBufferHeaderType* header = nullptr;
    if (svt_av1_enc_stream_header(handle_, &header) != EB_ErrorNone || header == nullptr) return {};
    const std::vector<std::uint8_t> obu(header->p_buffer, header->p_buffer + header->n_filled_len);
    svt_av1_enc_stream_header_release(header);
    const auto record = mp4::av1c_record(obu);
    std::vector<std::uint8_t> bytes(record.begin(), record.end());
    bytes.insert(bytes.end(), obu.begin(), obu.end());
    return bytes;
  }

  std::expected<void, std::string> send(const YuvFrame& yuv, std::uint32_t width, std::uint32_t height) override {
    ORVIK_CHECK(width == width_ && height == height_ && yuv.y.size() >= std::size_t{width} * height &&
                    yuv.u.size() >= std::size_t{width / 2} * (height / 2) && yuv.v.size() >= std::size_t{width / 2} * (height / 2),
                "a frame that does not match the encoder's size");
    // The encoder copies the planes before it returns, so they are only borrowed here.
    EbSvtIOFormat planes{};
    planes.luma = const_cast<std::uint8_t*>(yuv.y.data());
    planes.cb = const_cast<std::uint8_t*>(yuv.u.data());
    planes.cr = const_cast<std::uint8_t*>(yuv.v.data());
    planes.y_stride = width;
    planes.cb_stride = width / 2;
    planes.cr_stride = width / 2;
    EbBufferHeaderType input{};
    input.size = sizeof(input);
    input.p_buffer = reinterpret_cast<std::uint8_t*>(&planes);
    input.n_filled_len = width * height * 3 / 2;
    // The input frame number travels as the time stamp: with no reordering each packet carries its own.
    input.pts = static_cast<std::int64_t>(sent_++);
    input.pic_type = EB_AV1_INVALID_PICTURE;
    if (const EbErrorType error = svt_av1_enc_send_picture(handle_, &input); error != EB_ErrorNone) {
      return std::unexpected(status_text(error));
    }
    return {};
  }

  void flush() override {
    if (flushed_) return;
    flushed_ = true;
    if (sent_ == 0) return;  // nothing to end yet: see the destructor
    EbBufferHeaderType end{};
    end.size = sizeof(end);
    end.flags = EB_BUFFERFLAG_EOS;
    (void)svt_av1_enc_send_picture(handle_, &end);
  }

  Received receive() override {
    release();
    // A stream ended before its first frame gives no end-of-stream packet to wait for.
    if (ended_ || (flushed_ && sent_ == 0)) return {ReceiveStatus::LimitReached};
    // Before the end of input the call returns at once; after it, it waits for the next packet.
    const EbErrorType error = svt_av1_enc_get_packet(handle_, &packet_, flushed_ ? 1 : 0);
    if (error == EB_NoErrorEmptyQueue) return {ReceiveStatus::NeedMoreData};
    if (error != EB_ErrorNone) return {ReceiveStatus::Failed, {}, status_text(error)};
    if (packet_ == nullptr) return {ReceiveStatus::NeedMoreData};
    // The last packet carries the end-of-stream flag, with or without a picture of its own.
    ended_ = (packet_->flags & EB_BUFFERFLAG_EOS) != 0;
    if (packet_->n_filled_len == 0) return ended_ ? Received{ReceiveStatus::LimitReached} : Received{ReceiveStatus::Encoded};
    ORVIK_CHECK(packet_->pts >= 0, "the AV1 encoder gave a packet for no input frame");
    return {ReceiveStatus::Packet,
            {std::span<const std::uint8_t>(packet_->p_buffer, packet_->n_filled_len), static_cast<std::uint64_t>(packet_->pts),
             packet_->pic_type == EB_AV1_KEY_PICTURE}};
  }

 private:
  static std::string status_text(EbErrorType error) {
    switch (error) {
      case EB_ErrorInsufficientResources: return "the AV1 encoder ran out of resources";
      case EB_ErrorBadParameter: return "the AV1 encoder refused a parameter";
      default: return "the AV1 encoder failed (error " + std::to_string(static_cast<std::uint32_t>(error)) + ")";
    }
  }
  void release() {
    if (packet_ != nullptr) svt_av1_enc_release_out_buffer(&packet_);
    packet_ = nullptr;
  }

  EbComponentType* handle_;
  std::uint32_t width_;
  std::uint32_t height_;
  EbBufferHeaderType* packet_ = nullptr;
  std::uint64_t sent_ = 0;
  bool flushed_ = false;
  bool ended_ = false;
};

std::string refusal(const EncoderSettings& s) {
  return "the AV1 encoder refused its configuration (" + std::to_string(s.width) + " x " + std::to_string(s.height) +
         " at " + std::to_string(s.fps) + " fps; sides must lie in 64 to 16384)";
}

}  // namespace

SvtSettings svt_settings(const EncoderSettings& s) {
  SvtSettings out;
  out.width = s.width;
  out.height = s.height;
  // The fastest preset for general use, as speed 10 is rav1e's; SVT-AV1 keeps 13 for debugging.
  out.preset = 12;
  out.look_ahead = 1;
  out.cdef_level = 0;
  out.low_delay = true;
  out.qp = static_cast<std::uint32_t>(std::min(kQuantizerIndex / kIndexPerQp, kMaxLinearQp));
  out.qindex_offset = kQuantizerIndex - static_cast<int>(out.qp) * kIndexPerQp;
  out.log2_tile_columns = 3;  // 8 columns
  out.log2_tile_rows = 2;     // 4 rows
  out.intra_period = static_cast<std::int32_t>(4 * s.fps) - 1;
  out.scene_change_key_frames = false;
  out.fps_numerator = s.fps;
  out.fps_denominator = 1;
  out.bit_depth = 8;
  out.limited_range = true;
  out.colour_primaries = EB_CICP_CP_BT_709;
  out.transfer = EB_CICP_TC_BT_709;
  out.matrix = EB_CICP_MC_BT_709;
  out.threads = s.threads;
  return out;
}

namespace {

std::expected<std::unique_ptr<Av1Encoder>, std::string> open_svt_av1_encoder(const EncoderSettings& s) {
  const SvtSettings settings = svt_settings(s);
  EbComponentType* handle = nullptr;
  EbSvtAv1EncConfiguration config{};
  if (svt_av1_enc_init_handle(&handle, nullptr, &config) != EB_ErrorNone) {
    return std::unexpected(std::string("the AV1 encoder cannot start"));
  }
  config.source_width = settings.width;
  config.source_height = settings.height;
  config.enc_mode = static_cast<std::int8_t>(settings.preset);
  config.look_ahead_distance = settings.look_ahead;
  config.cdef_level = settings.cdef_level;
  config.pred_structure = settings.low_delay ? 1 : 2;  // low delay B, else random access
  config.rate_control_mode = 0;                        // constant quantizer
  config.enable_adaptive_quantization = 0;
  config.qp = settings.qp;
  config.use_fixed_qindex_offsets = 1;
  std::fill(std::begin(config.qindex_offsets), std::end(config.qindex_offsets), settings.qindex_offset);
  config.key_frame_qindex_offset = settings.qindex_offset;
  std::fill(std::begin(config.chroma_qindex_offsets), std::end(config.chroma_qindex_offsets), 0);
  config.key_frame_chroma_qindex_offset = 0;
  config.tile_columns = settings.log2_tile_columns;
  config.tile_rows = settings.log2_tile_rows;
  config.intra_period_length = settings.intra_period;
  config.intra_refresh_type = SVT_AV1_KF_REFRESH;
  config.scene_change_detection = settings.scene_change_key_frames ? 1 : 0;
  config.frame_rate_numerator = settings.fps_numerator;
  config.frame_rate_denominator = settings.fps_denominator;
  config.encoder_bit_depth = settings.bit_depth;
  config.encoder_color_format = EB_YUV420;
  config.color_range = settings.limited_range ? EB_CR_STUDIO_RANGE : EB_CR_FULL_RANGE;
  config.color_description_present_flag = 1;
  config.color_primaries = static_cast<EbColorPrimaries>(settings.colour_primaries);
  config.transfer_characteristics = static_cast<EbTransferCharacteristics>(settings.transfer);
  config.matrix_coefficients = static_cast<EbMatrixCoefficients>(settings.matrix);
  config.logical_processors = settings.threads;
  if (svt_av1_enc_set_parameter(handle, &config) != EB_ErrorNone || svt_av1_enc_init(handle) != EB_ErrorNone) {
    svt_av1_enc_deinit_handle(handle);
    return std::unexpected(refusal(s));
  }
  return std::make_unique<SvtEncoder>(handle, settings.width, settings.height);
}

}  // namespace

std::expected<std::unique_ptr<Av1Encoder>, std::string> make_svt_av1_encoder(const EncoderSettings& s) {
  // SVT-AV1 makes its workers real-time when it runs as root, and then every key frame's burst of work took the
  // processors from the frame loop and the software renderer (frames of 80-117 ms at each key frame). It starts
  // them while it sets itself up, so that runs on a thread of its own that has given up the right.
  std::expected<std::unique_ptr<Av1Encoder>, std::string> made = std::unexpected(std::string());
  try {
    std::jthread([&] {
      (void)platform::forgo_real_time();
      made = open_svt_av1_encoder(s);
    }).join();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return made;
}

}  // namespace video
