// The "audio-streams" thread: it owns every playing stream's job and keeps their rings topped up, one pass
// over all of them every 5 ms. The engine holds the sending side; the thread ends by itself once that side
// is dropped and its last stream has finished. DecoderStreams is the engine's stream service over it.
// Client only.
//
//   auto streams = std::make_shared<audio::decode::DecoderStreams>();
//   audio::AudioEngine engine = audio::engine::start(std::move(bank), true, {.output = &host, .streams = streams});
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "audio/decode/decode.h"
#include "audio/engine/streams.h"
#include "util/channel.h"
#include "util/error.h"

namespace audio {

// Jobs waiting for the thread; far more than the mixer has voices to play them.
inline constexpr std::size_t kStreamJobQueue = 1'024;

struct StreamThreadState {
  util::Channel<StreamJob> jobs{kStreamJobQueue};
  std::atomic<bool> ended{false};  // set as the thread leaves; notified for waiters
};

// The sending side of the job queue; dropping it closes the queue.
class StreamJobSender {
 public:
  StreamJobSender() = default;
  explicit StreamJobSender(std::shared_ptr<StreamThreadState> state) : state_(std::move(state)) {}
  StreamJobSender(StreamJobSender&&) noexcept = default;
  StreamJobSender& operator=(StreamJobSender&& other) noexcept;
  ~StreamJobSender() { close(); }

  bool is_open() const { return state_ != nullptr; }
  void close();
  // What the thread shares, for watching it end.
  const std::shared_ptr<StreamThreadState>& state() const { return state_; }

 private:
  friend bool send_stream_job_impl(StreamJobSender& sender, StreamJob job);
  std::shared_ptr<StreamThreadState> state_;
};

namespace engine {

// Starts the thread; the failure text is "spawn the stream decoder".
util::Result<StreamJobSender> spawn_stream_decoder();
// Hands the job over; when the thread is gone (or its queue full) the job is dropped, which leaves its ring
// writer-finished so its voice ends. False then.
bool send_stream_job(StreamJobSender& sender, StreamJob job);

}  // namespace engine

namespace decode {

// The thread's list of active jobs, one pass: refill each, drop those done, keep the others in order.
void refill_all(std::vector<StreamJob>& active);

class DecoderStreams final : public StreamService {
 public:
  // Starts the thread. When it cannot start, this is logged once and every open fails with
  // "spawn the stream decoder".
  DecoderStreams();

  util::Result<OpenedStream> open(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::string_view extension,
                                  bool looping, float start_fraction) override;

  StreamJobSender& sender() { return sender_; }

 private:
  StreamJobSender sender_;
};

}  // namespace decode
}  // namespace audio
