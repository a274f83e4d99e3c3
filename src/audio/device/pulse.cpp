/*
 * Plays mixed audio through PulseAudio by turning its callback-driven API into blocking calls. A
 * connection owns a threaded main loop and a context; callers take the loop's lock, issue a
 * request and sleep until a callback on the loop thread signals them. The host opens a connection,
 * reads the default sink's format and hands both over as a device. Starting output moves that
 * connection into a stream object, whose write callback then pulls samples from the mixer on the
 * loop thread. The stream has to be closed before its callback and connection are destroyed, since
 * the loop thread uses both.
 */
#include "audio/device/pulse.h"

#include <algorithm>
#include <span>

#include "audio/engine/engine.h"
#include "logging/log.h"
#include "util/check.h"

namespace audio::device {
namespace {

// Runs inside Pulse callbacks, on the loop thread. The 0 means the signaller does not wait to be
// acknowledged, and a wakeup does not say what changed, so waiters test their own condition again
// after each wait.
void signal_loop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

// Runs a server query and waits, with the loop locked, until its callbacks are done.
void wait_operation(pa_threaded_mainloop* loop, pa_operation* op) {
  // A null operation means the request could not be issued. The caller's answer struct then keeps
  // its initial values, which read as failure: an empty name, or `found` still false.
  if (op == nullptr) return;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
  pa_operation_unref(op);
}

// Lives on the stack of `default_device` while the loop thread fills it in, which works because
// that method does not return before the operation has stopped running.
struct DeviceQuery {
  pa_threaded_mainloop* loop = nullptr;
  bool found = false;
  pa_sample_spec spec{};
  pa_channel_map map{};
};

// The answer to a sink or a source query: both records carry the sample spec and channel map we read.
template <class Info>
void take_device_info(pa_context*, const Info* info, int eol, void* user) {
  auto* q = static_cast<DeviceQuery*>(user);
  // Pulse calls this once for the record with `eol` 0, then again with a nonzero `eol` and no
  // record; an unknown name brings only an error call. Testing both keeps the end marker from
  // overwriting the answer.
  if (eol == 0 && info != nullptr) {
    q->found = true;
    q->spec = info->sample_spec;
    q->map = info->channel_map;
  }
  signal_loop(q->loop);
}

class PulseDevice final : public OutputDevice {
 public:
  PulseDevice(std::unique_ptr<PulseConnection> connection, PulseDeviceFormat format)
      : connection(std::move(connection)), format(std::move(format)) {}
  std::uint32_t sample_rate() const override { return format.spec.rate; }

  // Moved out by `PulseHost::start_output`; from then on the device holds only its format.
  std::unique_ptr<PulseConnection> connection;
  PulseDeviceFormat format;
};

class PulseOutput final : public OutputStream {
 public:
  PulseOutput(std::unique_ptr<PulseConnection> connection, std::unique_ptr<OutputCallback> callback,
              std::size_t frame_bytes)
      : connection_(std::move(connection)), callback_(std::move(callback)), frame_bytes_(frame_bytes) {}
  // Closing must come before the members are destroyed: until the write callback is removed, the
  // loop thread can still enter `on_write` and use `callback_`.
  ~PulseOutput() override { close(); }

  // Builds and starts the stream; on failure the text, the stream already let go.
  std::optional<std::string> start(const PulseDeviceFormat& format) {
    // The lock is held from creating the stream to uncorking it, so callbacks run only while one
    // of the waits below has released it. Each failure path copies the error text first, then
    // unlocks, then closes, because `close_stream` takes the lock itself and its calls could
    // change the context's last error.
    pa_threaded_mainloop_lock(connection_->loop());
    stream_ = pa_stream_new(connection_->context(), "orvik", &format.spec, &format.channel_map);
    if (stream_ == nullptr) {
      std::string text = "cannot open the output stream: " + connection_->error_text();
      pa_threaded_mainloop_unlock(connection_->loop());
      return text;
    }
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_stream_set_write_callback(stream_, on_write, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // The target buffer in bytes. For 48,000 Hz 16-bit stereo, 20 ms is 960 frames of 4 bytes, so
    // 3,840 bytes. The fields set to -1 leave the choice to the server.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kStreamLatencyUs, &format.spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // With the latency flag the server tries to make the target length cover the whole path, the
    // sink's own buffer included. Starting corked keeps the stream silent until `uncork_stream`.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream_, format.name.c_str(), &attr, flags, nullptr, nullptr) < 0 ||
        !wait_stream_ready(*connection_, stream_)) {
      std::string text = "cannot open the output stream: " + connection_->error_text();
      pa_threaded_mainloop_unlock(connection_->loop());
      close();
      return text;
    }
    if (!uncork_stream(*connection_, stream_)) {
      std::string text = "cannot start the stream: " + connection_->error_text();
      pa_threaded_mainloop_unlock(connection_->loop());
      close();
      return text;
    }
    // Set under the lock and only after the uncork succeeded, so a failure during start is
    // returned as text and not also logged by `on_state`.
    running_ = true;
    pa_threaded_mainloop_unlock(connection_->loop());
    return std::nullopt;
  }

 private:
  void close() { close_stream(*connection_, stream_); }

  static void on_state(pa_stream* stream, void* user) {
    auto* self = static_cast<PulseOutput*>(user);
    if (self->running_ && pa_stream_get_state(stream) == PA_STREAM_FAILED) {
      logging::warn("audio::device::native", "audio output stream: " + self->connection_->error_text(),
                    {{"message", self->connection_->error_text()}});
    }
    // Signals on every state change, even those it does not log, because `wait_stream_ready`
    // sleeps until this wakes it.
    signal_loop(self->connection_->loop());
  }

  // The data callback: the server's own memory, asked for in chunks of at most 1,024 frames.
  static void on_write(pa_stream* stream, std::size_t nbytes, void* user) {
    auto* self = static_cast<PulseOutput*>(user);
    const std::size_t chunk = kOutputChunkFrames * self->frame_bytes_;
    // With 4-byte frames a chunk is 4,096 bytes, so a request for 10,000 bytes is served as 4,096,
    // 4,096 and 1,808.
    while (nbytes > 0) {
      std::size_t n = std::min(nbytes, chunk);
      void* data = nullptr;
      if (pa_stream_begin_write(stream, &data, &n) < 0 || data == nullptr || n == 0) return;
      // Pulse may hand back a buffer of another size than was asked for, so the limit is applied
      // again before filling.
      n = std::min(n, chunk);
      self->callback_->fill(std::span(static_cast<std::byte*>(data), n));
      if (pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      // The buffer can be larger than what is still owed. With 400 bytes left and 4,096 written,
      // subtracting 400 ends the loop, where subtracting 4,096 would wrap the unsigned count.
      nbytes -= std::min(n, nbytes);
    }
  }

  std::unique_ptr<PulseConnection> connection_;
  std::unique_ptr<OutputCallback> callback_;
  std::size_t frame_bytes_;
  pa_stream* stream_ = nullptr;
  bool running_ = false;
};

}  // namespace

// The four 24-bit formats share one value, so packing and byte order can only be read from the
// Pulse spec. A format named here may still be refused when the output is started.
util::Result<SampleFormat> sample_format_of(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_S16LE:
      return SampleFormat::I16;
    case PA_SAMPLE_S32LE:
      return SampleFormat::I32;
    case PA_SAMPLE_FLOAT32LE:
      return SampleFormat::F32;
    case PA_SAMPLE_U8:
      return SampleFormat::U8;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return SampleFormat::I24;
    default: {
      const char* name = pa_sample_format_to_string(format);
      return util::fail("unsupported sample format " + std::string(name != nullptr ? name : "invalid"));
    }
  }
}

util::Result<std::unique_ptr<PulseConnection>> PulseConnection::connect(std::string_view no_server) {
  // Each early return below destroys a partly built connection, so the destructor has to cope with
  // a null loop or context.
  auto c = std::unique_ptr<PulseConnection>(new PulseConnection());
  c->loop_ = pa_threaded_mainloop_new();
  if (c->loop_ == nullptr) return util::fail(std::string(no_server));
  c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), "orvik");
  if (c->context_ == nullptr) return util::fail(std::string(no_server));
  pa_context_set_state_callback(
      c->context_, [](pa_context*, void* loop) { signal_loop(static_cast<pa_threaded_mainloop*>(loop)); }, c->loop_);
  // Done before the loop's thread starts, so no lock is needed yet. The null server name selects
  // Pulse's default server.
  if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return util::fail(std::string(no_server));
  }
  if (pa_threaded_mainloop_start(c->loop_) < 0) return util::fail(std::string(no_server));
  pa_threaded_mainloop_lock(c->loop_);
  // The thread is already running and the state may have settled before the lock was taken, so it
  // is read before the first wait; waiting first could miss the only signal.
  pa_context_state_t state = pa_context_get_state(c->context_);
  while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
    pa_threaded_mainloop_wait(c->loop_);
    state = pa_context_get_state(c->context_);
  }
  pa_threaded_mainloop_unlock(c->loop_);
  if (state != PA_CONTEXT_READY) return util::fail(std::string(no_server));
  return c;
}

PulseConnection::~PulseConnection() {
  if (context_ != nullptr) {
    if (loop_ != nullptr) pa_threaded_mainloop_lock(loop_);
    // The callback goes first so that disconnecting does not call it. The context is released
    // before the loop whose API it uses, and the lock is dropped before the stop below, which
    // joins the loop's thread.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    if (loop_ != nullptr) pa_threaded_mainloop_unlock(loop_);
  }
  if (loop_ != nullptr) {
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
}

// Reads the context's last error, which later calls can replace, so callers fetch it under the
// lock right after the failure.
std::string PulseConnection::error_text() const { return pa_strerror(pa_context_errno(context_)); }

// Asks twice: the server's info gives the default's name, then a lookup by that name gives its
// spec and channel map. The name is kept in the result, so the stream connects to the device whose
// format was read even if the default changes in between.
util::Result<PulseDeviceFormat> PulseConnection::default_device(PulseSide side, std::string_view none,
                                                                std::string_view prefix) {
  struct NameQuery {
    pa_threaded_mainloop* loop;
    PulseSide side;
    std::string name;
  } names{loop_, side, {}};
  DeviceQuery device{loop_, false, {}, {}};
  pa_threaded_mainloop_lock(loop_);
  wait_operation(loop_, pa_context_get_server_info(
                            context_,
                            [](pa_context*, const pa_server_info* info, void* user) {
                              auto* q = static_cast<NameQuery*>(user);
                              const char* name = nullptr;
                              if (info != nullptr) {
                                name = q->side == PulseSide::Sink ? info->default_sink_name : info->default_source_name;
                              }
                              // The server's strings last only for the duration of the callback,
                              // so the name is copied.
                              if (name != nullptr) q->name = name;
                              signal_loop(q->loop);
                            },
                            &names));
  if (names.name.empty()) {
    pa_threaded_mainloop_unlock(loop_);
    return util::fail(std::string(none));
  }
  pa_operation* op =
      side == PulseSide::Sink
          ? pa_context_get_sink_info_by_name(context_, names.name.c_str(), take_device_info<pa_sink_info>, &device)
          : pa_context_get_source_info_by_name(context_, names.name.c_str(), take_device_info<pa_source_info>, &device);
  wait_operation(loop_, op);
  std::string error = error_text();
  pa_threaded_mainloop_unlock(loop_);
  if (!device.found) return util::fail(std::string(prefix) + error);
  auto format = sample_format_of(device.spec.format);
  if (!format) return std::unexpected(format.error());
  return PulseDeviceFormat{std::move(names.name), device.spec, device.map, *format};
}

bool wait_stream_ready(PulseConnection& connection, pa_stream* stream) {
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) return true;
    if (!PA_STREAM_IS_GOOD(state)) return false;
    pa_threaded_mainloop_wait(connection.loop());
  }
}

bool uncork_stream(PulseConnection& connection, pa_stream* stream) {
  struct Answer {
    pa_threaded_mainloop* loop;
    // Stays false if the operation is cancelled without an answer, as when the stream dies first.
    bool success = false;
  } answer{connection.loop()};
  const auto on_answer = [](pa_stream*, int success, void* user) {
    auto* a = static_cast<Answer*>(user);
    a->success = success != 0;
    signal_loop(a->loop);
  };
  pa_operation* op = pa_stream_cork(stream, 0, on_answer, &answer);
  if (op == nullptr) return false;
  wait_operation(connection.loop(), op);
  return answer.success;
}

// Takes the pointer by reference and nulls it, so the destructor's second close after a failed
// start does nothing.
void close_stream(PulseConnection& connection, pa_stream*& stream) {
  if (stream == nullptr) return;
  pa_threaded_mainloop_lock(connection.loop());
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
  pa_threaded_mainloop_unlock(connection.loop());
}

util::Result<std::unique_ptr<OutputDevice>> PulseHost::open_default_output() {
  auto connection = PulseConnection::connect(kNoOutputDevice);
  if (!connection) return std::unexpected(connection.error());
  auto format = (*connection)->default_device(PulseSide::Sink, kNoOutputDevice, "no output format: ");
  if (!format) return std::unexpected(format.error());
  return std::make_unique<PulseDevice>(std::move(*connection), std::move(*format));
}

util::Result<std::unique_ptr<OutputStream>> PulseHost::start_output(std::unique_ptr<OutputDevice> device,
                                                                    std::unique_ptr<Mixer> mixer) {
  auto* pulse = dynamic_cast<PulseDevice*>(device.get());
  ORVIK_CHECK(pulse != nullptr, "a Pulse output started on another host's device");
  // The mixer is given away here, so after any failure from this point the caller has to build
  // another.
  auto callback = make_output_callback(pulse->format.format, pulse->format.spec.channels, std::move(mixer));
  if (!callback) return std::unexpected(callback.error());
  const std::size_t frame_bytes = pa_frame_size(&pulse->format.spec);
  auto output = std::make_unique<PulseOutput>(std::move(pulse->connection), std::move(*callback), frame_bytes);
  // `pulse` is still valid: only its connection was moved, and `device` owns the object until this
  // function returns.
  if (auto failure = output->start(pulse->format)) return util::fail(*failure);
  return output;
}

}  // namespace audio::device
