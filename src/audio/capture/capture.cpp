/*
 * Records from the default PulseAudio source and turns its samples into mono floats at the capture
 * rate. open_microphone() connects, picks the format and ties a stream to the writing end of a
 * ring. From then on PulseAudio's loop thread calls on_read, which hands raw bytes to
 * CaptureCallback::push, and each frame goes through push_bytes and take_frame into the ring,
 * whose other end the caller reads. Setup and callbacks share the stream, so start() holds the
 * loop's lock from creating it until it runs.
 */
#include "audio/capture/capture.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "audio/device/pulse.h"
#include "logging/log.h"

namespace audio {
namespace {

// Integers are scaled by their negative full scale, so the lowest value gives exactly -1. Floats
// pass through without clamping.
template <class T>
float to_float(T v) {
  if constexpr (std::is_same_v<T, std::int16_t>) {
    return static_cast<float>(v) * (1.0f / 32768.0f);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    // Unsigned silence sits at 32768, so it is moved to 0 first, in int so that lower values can
    // go negative: 49152 gives 0.5.
    return static_cast<float>(static_cast<int>(v) - 32768) * (1.0f / 32768.0f);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return static_cast<float>(v) * (1.0f / 2147483648.0f);
  } else {
    return v;
  }
}

template <class T>
T load(const std::byte* p) {
  T v;
  // The bytes may start at any address, and a copy avoids reading a T through a misaligned
  // pointer.
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Times the output with integers: each frame adds kCaptureRate to phase, and a sample, the mean of
// the frames since the last one, is due when phase reaches rate. The remainder is kept, so no
// drift builds up. At 44100, six frames reach 48000 and leave 3900, six more reach 51900 and leave
// 7800, then five reach 47800. As rate is at least kCaptureRate, one frame yields at most one
// sample.
template <class T>
void take_frame(CaptureCallback& cb, float mono) {
  cb.sum += mono;
  cb.count += 1;
  cb.phase += kCaptureRate;
  if (cb.phase >= cb.rate) {
    const float out = cb.sum / static_cast<float>(cb.count);
    cb.phase -= cb.rate;
    cb.sum = 0;
    cb.count = 0;
    // A full ring keeps its oldest samples; this one is lost.
    cb.ring.write(std::span(&out, 1));
  }
}

template <class T>
void push_samples(CaptureCallback& cb, std::span<const T> buffer) {
  const std::size_t c = cb.channels;
  // Stops after the last whole frame: eight samples of three channels give frames at 0 and 3, and
  // the last two are not read.
  for (std::size_t start = 0; start + c <= buffer.size(); start += c) {
    float sum = 0;
    for (std::size_t k = 0; k < c; ++k) sum += to_float(buffer[start + k]);
    take_frame<T>(cb, sum / static_cast<float>(c));
  }
}

template <class T>
void push_bytes(CaptureCallback& cb, std::span<const std::byte> buffer) {
  const std::size_t c = cb.channels;
  const std::size_t frame_bytes = c * sizeof(T);
  for (std::size_t start = 0; start + frame_bytes <= buffer.size(); start += frame_bytes) {
    float sum = 0;
    for (std::size_t k = 0; k < c; ++k) sum += to_float(load<T>(buffer.data() + start + k * sizeof(T)));
    take_frame<T>(cb, sum / static_cast<float>(c));
  }
}

// Owns the connection and the stream on it. PulseAudio holds this object's address as the
// callbacks' user pointer, so it must not move between start() and close().
class PulseCapture final : public CaptureStream {
 public:
  PulseCapture(std::unique_ptr<device::PulseConnection> connection, CaptureCallback callback, SampleFormat format)
      : connection_(std::move(connection)), callback_(std::move(callback)), format_(format) {}
  // Runs before the members are destroyed, so the stream is closed while the connection and the
  // callback still exist.
  ~PulseCapture() override { close(); }

  // Gives an error text, or nullopt once the stream runs. Each failure path unlocks the loop
  // before returning, and the later two then call close(), which runs unlocked here as it does in
  // the destructor.
  std::optional<std::string> start(const device::PulseDeviceFormat& format) {
    pa_threaded_mainloop_lock(connection_->loop());
    stream_ = pa_stream_new(connection_->context(), "orvik-microphone", &format.spec, &format.channel_map);
    if (stream_ == nullptr) {
      std::string text = "cannot open the microphone: " + connection_->error_text();
      pa_threaded_mainloop_unlock(connection_->loop());
      return text;
    }
    // Both callbacks are set before connecting, so that no state change or first block is missed.
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);
    pa_buffer_attr attr;
    // All ones leaves a value to the server; only fragsize is chosen, as the bytes that
    // kStreamLatencyUs of this format take up.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(device::kStreamLatencyUs, &format.spec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream_, format.name.c_str(), &attr, flags) < 0 ||
        !device::wait_stream_ready(*connection_, stream_)) {
      std::string text = "cannot open the microphone: " + connection_->error_text();
      pa_threaded_mainloop_unlock(connection_->loop());
      close();
      return text;
    }
    if (!device::uncork_stream(*connection_, stream_)) {
      std::string text = "cannot start the microphone: " + connection_->error_text();
      pa_threaded_mainloop_unlock(connection_->loop());
      close();
      return text;
    }
    // Set last and under the lock: a failure while opening is returned by start(), and on_state
    // logs only later ones.
    running_ = true;
    pa_threaded_mainloop_unlock(connection_->loop());
    return std::nullopt;
  }

 private:
  // Can be reached with stream_ still null, when pa_stream_new failed, and a second time from the
  // destructor after a failed start.
  void close() { device::close_stream(*connection_, stream_); }

  static void on_state(pa_stream* stream, void* user) {
    auto* self = static_cast<PulseCapture*>(user);
    if (self->running_ && pa_stream_get_state(stream) == PA_STREAM_FAILED) {
      const std::string text = self->connection_->error_text();
      logging::warn("audio::capture::native", "audio capture stream: " + text, {{"message", text}});
    }
    // Wakes a thread that waits on the loop for the new state.
    pa_threaded_mainloop_signal(self->connection_->loop(), 0);
  }

  static void on_read(pa_stream* stream, std::size_t, void* user) {
    auto* self = static_cast<PulseCapture*>(user);
    for (;;) {
      const void* data = nullptr;
      std::size_t n = 0;
      // A length of zero means nothing is waiting and must not be dropped. Anything with a length,
      // holes included, has to be dropped, or the next peek would return it again.
      if (pa_stream_peek(stream, &data, &n) < 0 || n == 0) return;
      // A hole (no data but a length) is skipped as the server asks.
      if (data != nullptr) self->callback_.push(self->format_, std::span(static_cast<const std::byte*>(data), n));
      pa_stream_drop(stream);
    }
  }

  std::unique_ptr<device::PulseConnection> connection_;
  CaptureCallback callback_;
  SampleFormat format_;
  pa_stream* stream_ = nullptr;
  bool running_ = false;
};

}  // namespace

void CaptureCallback::push(std::span<const std::int16_t> buffer) { push_samples(*this, buffer); }
void CaptureCallback::push(std::span<const std::uint16_t> buffer) { push_samples(*this, buffer); }
void CaptureCallback::push(std::span<const std::int32_t> buffer) { push_samples(*this, buffer); }
void CaptureCallback::push(std::span<const float> buffer) { push_samples(*this, buffer); }

void CaptureCallback::push(SampleFormat format, std::span<const std::byte> buffer) {
  switch (format) {
    case SampleFormat::I16:
      push_bytes<std::int16_t>(*this, buffer);
      break;
    case SampleFormat::U16:
      push_bytes<std::uint16_t>(*this, buffer);
      break;
    case SampleFormat::I32:
      push_bytes<std::int32_t>(*this, buffer);
      break;
    case SampleFormat::F32:
      push_bytes<float>(*this, buffer);
      break;
    default:
      break;  // never built for another format
  }
}

namespace capture {

CaptureCallback make_capture_callback(RingWriter ring, std::uint64_t channels, std::uint32_t rate) {
  CaptureCallback cb;
  cb.ring = std::move(ring);
  // With zero channels the frame loops would never advance.
  cb.channels = std::max<std::uint64_t>(channels, 1);
  // A slower device is taken as running at kCaptureRate, one sample per frame; otherwise phase
  // would grow with every frame.
  cb.rate = std::max(rate, kCaptureRate);
  return cb;
}

util::Result<std::unique_ptr<Capture>> open_microphone() {
  auto connection = device::PulseConnection::connect("no microphone");
  if (!connection) return std::unexpected(connection.error());
  auto format = (*connection)->default_device(device::PulseSide::Source, "no microphone", "no input format: ");
  if (!format) return std::unexpected(format.error());
  // The ring's reader is marked gone when the open fails below: both ends are dropped then.
  RingEnds ring = make_sample_ring(kCaptureRingAsked);
  // A size of zero refuses the format before a stream is built on it.
  if (driven_sample_size(format->format) == 0) {
    return util::fail("unsupported sample format " + std::string(sample_format_name(format->format)));
  }
  auto stream = std::make_unique<PulseCapture>(
      std::move(*connection), make_capture_callback(std::move(ring.writer), format->spec.channels, format->spec.rate),
      format->format);
  // Returning here destroys the stream, the connection it took over and both ends of the ring.
  if (auto failure = stream->start(*format)) return util::fail(*failure);
  return std::make_unique<Capture>(std::move(stream), std::move(ring.reader));
}

}  // namespace capture
}  // namespace audio
