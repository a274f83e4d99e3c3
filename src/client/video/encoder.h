// The AV1 encoder and the "video-encoder" thread of one recording. The thread starts the converter thread,
// feeds every converted frame to the encoder, appends each packet to the file as one sample as soon as it
// comes out, and once the input ends drains the encoder and completes the file. The encoder sits behind a
// small interface (SVT-AV1 for recordings, rav1e as the benchmark's reference), so that the packet handling
// can be tried with packets made up by a test.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/video/convert.h"
#include "client/video/mp4.h"

namespace video {

struct EncoderSettings {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
  std::uint32_t threads = 0;
};

// The encoder's fixed settings, as key and value, in the order they are applied after the size.
struct EncoderSetting {
  const char* key;
  int value;
};
std::vector<EncoderSetting> encoder_settings(const EncoderSettings& settings);

// Available parallelism, or 4 when it is unknown.
std::uint32_t encoder_thread_count();

struct Packet {
  std::span<const std::uint8_t> data;  // valid until the next receive
  std::uint64_t input_frame = 0;
  bool key_frame = false;
};

enum class ReceiveStatus { Packet, Encoded, NeedMoreData, LimitReached, Failed };

struct Received {
  ReceiveStatus status;
  Packet packet{};
  std::string error{};  // the encoder's status text when failed
};

class Av1Encoder {
 public:
  virtual ~Av1Encoder() = default;
  // The encoder's container header: the 4-byte av1C record, then the sequence header OBU when it gives one.
  virtual std::vector<std::uint8_t> container_header() = 0;
  virtual std::expected<void, std::string> send(const YuvFrame& frame, std::uint32_t width, std::uint32_t height) = 0;
  virtual void flush() = 0;
  virtual Received receive() = 0;
};

// rav1e at the recorder's settings; a configuration it refuses gives its text.
std::expected<std::unique_ptr<Av1Encoder>, std::string> make_av1_encoder(const EncoderSettings& settings);

// The sequence header OBU behind a container header's 4-byte record, if any follows.
std::optional<std::vector<std::uint8_t>> sequence_header_after_record(std::span<const std::uint8_t> container_header);
// The sequence header OBU of a packet: the first OBU after its temporal delimiter, when it is one.
std::optional<std::vector<std::uint8_t>> sequence_header_in_packet(std::span<const std::uint8_t> packet);

// What the thread returns.
struct Mp4Result {
  std::optional<std::uint64_t> first_slot;
  std::optional<std::uint64_t> last_slot;
  std::uint64_t samples = 0;
  std::uint64_t bytes = 0;
};

struct EncoderTrack {
  mp4::Mp4Track track;
  bool has_av1c = false;  // false until a sequence header was seen
  bool full = false;      // the file reached its size limit; later packets are not written
};

// Writes every packet the encoder has ready; the result is the status it stopped on (needs more data, or its
// limit is reached), an error carries the encoder's or the file's text.
std::expected<ReceiveStatus, std::string> drain_packets(Av1Encoder& encoder, EncoderTrack& track, mp4::File& file,
                                                        const std::vector<std::uint64_t>& input_slots);

struct EncoderJob {
  std::unique_ptr<Av1Encoder> encoder;
  std::optional<mp4::File> file;
  EncoderTrack track;
  std::shared_ptr<FrameChannel> frames;
  std::shared_ptr<RecycleChannel> recycle;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  // The name the file takes once complete; the job writes under `file`'s own path until then.
  std::filesystem::path final_path;
  // Set when the recorder was dropped unfinished: the thread then stops and deletes its file.
  std::shared_ptr<std::atomic<bool>> abandoned;
  // The converter's body; a test may put another in its place.
  void (*converter)(const ConverterInput&) = converter_thread;
};

std::expected<Mp4Result, std::string> encoder_thread(EncoderJob job);

}  // namespace video
