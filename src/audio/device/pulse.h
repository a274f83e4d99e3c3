// The PulseAudio back end of the sound card (desktop sound servers speak it: PulseAudio, PipeWire). Each
// device or microphone gets its own connection with a threaded main loop, made without starting a server;
// the server's default sink (or source) gives the format, rate and channels. Streams ask for 20 ms of
// buffer, so a sound starts within a few milliseconds of its command. Client only.
//
//   audio::device::PulseHost host;
//   audio::AudioEngine engine = audio::engine::start(std::move(bank), true, {.output = &host});
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/device/output.h"
#include "audio/engine/output.h"
#include "util/error.h"

namespace audio::device {

inline constexpr std::uint32_t kStreamLatencyUs = 20'000;

// Our sample format for a Pulse one: "unsupported sample format " and Pulse's name for those we cannot name.
util::Result<SampleFormat> sample_format_of(pa_sample_format_t format);

struct PulseDeviceFormat {
  std::string name;  // the sink's or source's
  pa_sample_spec spec{};
  pa_channel_map channel_map{};
  SampleFormat format = SampleFormat::F32;
};

enum class PulseSide : std::uint8_t { Sink, Source };

// A connection to the sound server on a threaded main loop of its own; dropping it disconnects.
class PulseConnection {
 public:
  // Fails with `no_server` when no server answers.
  static util::Result<std::unique_ptr<PulseConnection>> connect(std::string_view no_server);
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;
  ~PulseConnection();

  // The default sink or source with its format; `none` when the server has none, else `prefix` and Pulse's
  // text when its format cannot be read, or the format's refusal.
  util::Result<PulseDeviceFormat> default_device(PulseSide side, std::string_view none, std::string_view prefix);

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  std::string error_text() const;

 private:
  PulseConnection() = default;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Waits, with the loop locked, until the stream is ready or has failed; true when ready.
bool wait_stream_ready(PulseConnection& connection, pa_stream* stream);

// Starts a stream connected corked and waits, with the loop locked, for the server's answer; true when the
// stream runs.
bool uncork_stream(PulseConnection& connection, pa_stream* stream);

// Drops the stream's callbacks before it goes, so that none reaches its owner afterwards; takes the loop's
// lock. Nothing happens when `stream` is already null.
void close_stream(PulseConnection& connection, pa_stream*& stream);

class PulseHost final : public AudioHost {
 public:
  util::Result<std::unique_ptr<OutputDevice>> open_default_output() override;
  util::Result<std::unique_ptr<OutputStream>> start_output(std::unique_ptr<OutputDevice> device,
                                                           std::unique_ptr<Mixer> mixer) override;
};

}  // namespace audio::device
