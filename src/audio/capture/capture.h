// Microphone capture: the default source's samples (any rate, any channels, i16, i32, u16 or f32) become
// one stream of mono floats at 8,000 Hz in a ring of 16,384 samples. The input stream's callback converts,
// averages the channels and averages the frames falling into each output sample; it allocates and locks
// nothing. The voice chat reads whole blocks and drops the capture when the player stops talking.
// Client only.
//
//   auto mic = audio::capture::open_microphone();
//   std::array<float, 160> block;
//   while (mic && (*mic)->read_exact(block)) send(block);
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "audio/device/output.h"
#include "audio/ring/ring.h"
#include "util/error.h"

namespace audio {

inline constexpr std::uint32_t kCaptureRate = 8'000;
inline constexpr std::size_t kCaptureRingAsked = 16'000;

struct CaptureCallback {
  RingWriter ring;
  std::uint64_t channels = 1;       // at least 1
  std::uint32_t rate = kCaptureRate;  // at least 8,000
  float sum = 0;
  std::uint32_t count = 0;
  std::uint32_t phase = 0;

  // One device buffer of interleaved samples; a trailing partial frame is ignored.
  void push(std::span<const std::int16_t> buffer);
  void push(std::span<const std::uint16_t> buffer);
  void push(std::span<const std::int32_t> buffer);
  void push(std::span<const float> buffer);
  // The same from raw bytes of `format` (i16, i32, u16 or f32), alignment free.
  void push(SampleFormat format, std::span<const std::byte> buffer);
};

// The input stream; dropping it stops the device calling back.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
};

class Capture {
 public:
  Capture(std::unique_ptr<CaptureStream> stream, RingReader reader)
      : reader_(std::move(reader)), stream_(std::move(stream)) {}

  std::uint64_t available() const { return reader_.available(); }
  // The oldest out.size() samples when that many wait; otherwise nothing is taken and it is false.
  bool read_exact(std::span<float> out) { return reader_.read_exact(out); }

 private:
  // Declared first, dropped last: the stream stops writing before the reader is marked gone.
  RingReader reader_;
  std::unique_ptr<CaptureStream> stream_;
};

namespace capture {

// The callback state for a device of this many channels and this rate, writing into `ring`.
CaptureCallback make_capture_callback(RingWriter ring, std::uint64_t channels, std::uint32_t rate);
util::Result<std::unique_ptr<Capture>> open_microphone();

}  // namespace capture
}  // namespace audio
