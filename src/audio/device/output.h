// The output device's data callback: the mixer fills a stereo float chunk of at most 1,024 frames, which is
// converted into the device's sample format and channel layout (mono takes the left channel, channels past
// the second are silent). It allocates nothing, locks nothing and logs nothing: it runs on the sound
// server's thread. The PulseAudio host (pulse.h) drives it; tests call fill by hand. Client only.
//
//   auto callback = audio::device::make_output_callback(audio::SampleFormat::I16, 2, std::move(mixer));
//   (*callback)->fill(std::as_writable_bytes(std::span(device_buffer)));
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "audio/mixer/mixer.h"
#include "util/error.h"

namespace audio {

enum class SampleFormat : std::uint8_t { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64 };

std::string_view sample_format_name(SampleFormat format);
// The size of one sample of the four formats the device drives (i16, i32, u16, f32); 0 for the others.
std::size_t driven_sample_size(SampleFormat format);

inline constexpr std::size_t kOutputChunkFrames = 1'024;

struct OutputCallback {
  std::unique_ptr<Mixer> mixer;
  SampleFormat format = SampleFormat::F32;
  std::uint64_t channels = 1;  // at least 1
  std::array<float, 2 * kOutputChunkFrames> scratch{};

  // A device buffer of interleaved samples of `format`; a trailing partial frame (or sample) is left as it is.
  void fill(std::span<std::byte> buffer);
  void fill(std::span<std::int16_t> buffer);
  void fill(std::span<std::uint16_t> buffer);
  void fill(std::span<std::int32_t> buffer);
  void fill(std::span<float> buffer);
};

namespace device {

// One mixer sample as the device format stores it.
std::int16_t to_i16(float s);
std::uint16_t to_u16(float s);
std::int32_t to_i32(float s);

// Fails with "unsupported sample format " and the format's name for any but i16, i32, u16 and f32; the mixer
// goes with the failure.
util::Result<std::unique_ptr<OutputCallback>> make_output_callback(SampleFormat format, std::uint64_t channels,
                                                                   std::unique_ptr<Mixer> mixer);

}  // namespace device
}  // namespace audio
