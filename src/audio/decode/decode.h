// Streamed sounds: a sound file opened from its bytes, its first samples decoded at once on the caller's
// thread, then decoded on while it plays into a sample ring whose reader is the mixer's voice. WAV (PCM) and
// MP3 are understood; samples come out as interleaved floats, mono or the first two channels of a wider
// file. Client only.
//
//   auto source = audio::decode::open_stream(bytes, "mp3", /*looping=*/false, /*start_fraction=*/0);
//   if (source) audio::engine::send_stream_job(sender, std::move(source->job));  // the thread refills it
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/ring/ring.h"
#include "util/error.h"

namespace audio {

namespace decode {
class Codec;  // the decoding library's reader and decoder for one file
}

inline constexpr std::size_t kStreamRingSlots = 131'072;
inline constexpr std::size_t kRefillFreeSlots = 4'096;

struct StreamDecoder {
  StreamDecoder();
  StreamDecoder(StreamDecoder&&) noexcept;
  StreamDecoder& operator=(StreamDecoder&&) noexcept;
  ~StreamDecoder();

  std::optional<std::uint64_t> frame_count;  // declared, with a declared rate, both non-zero
  std::uint32_t declared_rate = 0;
  std::optional<std::vector<float>> pending_block;
  std::unique_ptr<decode::Codec> codec;
  std::uint32_t rate = 0;      // of the last decoded block
  std::uint32_t channels = 1;  // of the last decoded block, at most 2
};

struct StreamJob {
  StreamDecoder decoder;
  std::string extension;
  std::vector<float> staging;
  std::size_t staging_position = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> file;
  RingWriter ring;
  bool looping = false;
};

struct StreamSource {
  StreamJob job;
  RingReader reader;
  std::uint32_t rate = 0;
  std::uint32_t channels = 1;  // 1 or 2
};

namespace decode {

enum class NextStatus : std::uint8_t { Samples, EndOfData, Failed };
struct NextResult {
  NextStatus status = NextStatus::EndOfData;
  std::string failure;  // with Failed
};

util::Result<StreamDecoder> open_decoder(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                         std::string_view extension);
// Appends the next decoded samples to `out` (interleaved, one or two channels).
NextResult next_samples(StreamDecoder& decoder, std::vector<float>& out);
util::Result<StreamSource> open_stream(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                       std::string_view extension, bool looping, float start_fraction);
std::optional<std::uint32_t> stream_length_ms(const StreamSource& source);
// One pass of the decoder thread over a job; false when the job is done (its ring's writer then finished).
bool refill(StreamJob& job);

}  // namespace decode
}  // namespace audio
