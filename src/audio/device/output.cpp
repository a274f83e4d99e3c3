/*
 * Turns the mixer's stereo floats into whatever the output device takes. A byte buffer is
 * dispatched on the callback's format to fill_bytes, which hands aligned memory straight to
 * fill_chunks and takes a detour through a stack array otherwise. fill_chunks then alternates
 * between mixing into the scratch buffer and converting from it, at most 1,024 frames at a time.
 * make_output_callback guards the entry: it admits only formats that have a conversion and makes
 * sure there is at least one channel.
 */
#include "audio/device/output.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace audio {
namespace {

// Indexed by the enumerator's value, so the order must follow SampleFormat: I24 is 2 and finds
// "i24".
constexpr std::array<std::string_view, 12> kFormatNames = {"i8",  "i16", "i24", "i32", "i64", "u8",
                                                           "u16", "u24", "u32", "u64", "f32", "f64"};

template <class T>
T silence() {
  if constexpr (std::is_same_v<T, std::uint16_t>) {
    // Unsigned samples rest at the middle of their range; zero would be full negative deflection.
    return 0x8000;
  } else {
    return T{};
  }
}

template <class T>
T convert(float s) {
  if constexpr (std::is_same_v<T, std::int16_t>) {
    return device::to_i16(s);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return device::to_u16(s);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return device::to_i32(s);
  } else {
    return s;
  }
}

// Mono, stereo and wider layouts each get their own loop.
template <class T>
void fill_chunks(OutputCallback& cb, std::span<T> buffer) {
  const std::size_t c = cb.channels;
  // Counted in samples and a multiple of the channel count, so each chunk starts on a frame
  // boundary.
  const std::size_t chunk = kOutputChunkFrames * c;
  for (std::size_t start = 0; start < buffer.size(); start += chunk) {
    const std::size_t m = std::min(chunk, buffer.size() - start);
    const std::size_t frames = m / c;
    // Fewer samples than one frame are left: stop without mixing, so the mixer does not advance
    // for a frame that cannot be written.
    if (frames == 0) break;
    // The mixer renders two channels whatever the device has, hence 2 * frames, which at 1,024
    // frames exactly fills the scratch buffer.
    mixer::mix(*cb.mixer, std::span(cb.scratch).first(2 * frames));
    T* out = buffer.data() + start;
    const float* in = cb.scratch.data();
    if (c == 1) {
      for (std::size_t f = 0; f < frames; ++f) out[f] = convert<T>(in[2 * f]);
    } else if (c == 2) {
      for (std::size_t f = 0; f < frames; ++f) {
        out[2 * f] = convert<T>(in[2 * f]);
        out[2 * f + 1] = convert<T>(in[2 * f + 1]);
      }
    } else {
      const T quiet = silence<T>();
      for (std::size_t f = 0; f < frames; ++f) {
        T* frame = out + f * c;
        frame[0] = convert<T>(in[2 * f]);
        frame[1] = convert<T>(in[2 * f + 1]);
        for (std::size_t k = 2; k < c; ++k) frame[k] = quiet;
      }
    }
  }
}

template <class T>
void fill_bytes(OutputCallback& cb, std::span<std::byte> buffer) {
  // The device's memory need not be aligned for T: convert into aligned room a chunk at a time.
  if (reinterpret_cast<std::uintptr_t>(buffer.data()) % alignof(T) == 0) {
    fill_chunks(cb, std::span(reinterpret_cast<T*>(buffer.data()), buffer.size() / sizeof(T)));
    return;
  }
  std::array<T, 2 * kOutputChunkFrames> aligned{};
  // Rounded down to whole frames so that no frame is split between passes: with 6 channels, 2,048
  // / 6 = 341 frames, or 2,046 samples. A frame wider than the array gives 0 and the loop does not
  // run.
  const std::size_t per = (aligned.size() / cb.channels) * cb.channels;
  const std::size_t total = buffer.size() / sizeof(T);
  for (std::size_t start = 0; start < total && per > 0; start += per) {
    const std::size_t n = std::min(per, total - start);
    // The device's bytes are copied in first because fill_chunks leaves a trailing partial frame
    // alone; copying back then restores those samples unchanged.
    std::memcpy(aligned.data(), buffer.data() + start * sizeof(T), n * sizeof(T));
    fill_chunks(cb, std::span(aligned).first(n));
    std::memcpy(buffer.data() + start * sizeof(T), aligned.data(), n * sizeof(T));
  }
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) { return kFormatNames.at(static_cast<std::size_t>(format)); }

std::size_t driven_sample_size(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16:
    case SampleFormat::U16:
      return 2;
    case SampleFormat::I32:
    case SampleFormat::F32:
      return 4;
    default:
      return 0;
  }
}

void OutputCallback::fill(std::span<std::int16_t> buffer) { fill_chunks(*this, buffer); }
void OutputCallback::fill(std::span<std::uint16_t> buffer) { fill_chunks(*this, buffer); }
void OutputCallback::fill(std::span<std::int32_t> buffer) { fill_chunks(*this, buffer); }
void OutputCallback::fill(std::span<float> buffer) { fill_chunks(*this, buffer); }

void OutputCallback::fill(std::span<std::byte> buffer) {
  switch (format) {
    case SampleFormat::I16:
      fill_bytes<std::int16_t>(*this, buffer);
      break;
    case SampleFormat::U16:
      fill_bytes<std::uint16_t>(*this, buffer);
      break;
    case SampleFormat::I32:
      fill_bytes<std::int32_t>(*this, buffer);
      break;
    case SampleFormat::F32:
      fill_bytes<float>(*this, buffer);
      break;
    default:
      break;  // never built for another format
  }
}

namespace device {

std::int16_t to_i16(float s) {
  if (std::isnan(s)) return 0;
  // 1.0 scales to 32,768, one more than fits, and is clamped to 32,767. The cast drops the
  // fraction toward zero. NaN is handled before this because clamping would let it through to a
  // cast with undefined result.
  return static_cast<std::int16_t>(std::clamp(s * 32768.0f, -32768.0f, 32767.0f));
}

// Flipping the top bit moves the signed range up by 32,768: -32,768 becomes 0, 0 becomes 32,768
// and 16,384 becomes 49,152.
std::uint16_t to_u16(float s) { return static_cast<std::uint16_t>(static_cast<std::uint16_t>(to_i16(s)) ^ 0x8000u); }

std::int32_t to_i32(float s) {
  const float v = s * 2147483648.0f;
  if (std::isnan(v)) return 0;
  // A float cannot hold 2,147,483,647, so the limit is tested against 2^31, the first value that
  // would overflow the cast. The lower limit itself is representable and needs no special case.
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

util::Result<std::unique_ptr<OutputCallback>> make_output_callback(SampleFormat format, std::uint64_t channels,
                                                                   std::unique_ptr<Mixer> mixer) {
  if (driven_sample_size(format) == 0) {
    return util::fail("unsupported sample format " + std::string(sample_format_name(format)));
  }
  auto callback = std::make_unique<OutputCallback>();
  callback->mixer = std::move(mixer);
  callback->format = format;
  // fill_chunks divides by the channel count, so zero is raised to one.
  callback->channels = std::max<std::uint64_t>(channels, 1);
  return callback;
}

}  // namespace device
}  // namespace audio
