/*
 * Runs the background thread that keeps stream rings filled, and the service that feeds it.
 * DecoderStreams::open decodes nothing ahead itself: it opens the source, keeps the reader for the
 * caller and sends the job through a bounded queue to the thread, which from then on is the only
 * one to refill it. Sender and thread share one StreamThreadState, so the detached thread can
 * outlive the sender. Closing the queue is the only stop signal, and the thread obeys it once its
 * active jobs are done.
 */
#include "audio/decode/stream_thread.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "audio/engine/engine.h"
#include "platform/thread_name.h"
#include "logging/log.h"

namespace audio {

StreamJobSender& StreamJobSender::operator=(StreamJobSender&& other) noexcept {
  if (this != &other) {
    // The old queue must be closed before its pointer is replaced, or its thread would go on
    // polling a queue that nobody can close any more.
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

void StreamJobSender::close() {
  if (state_ == nullptr) return;
  state_->jobs.close();
  state_.reset();
}

bool send_stream_job_impl(StreamJobSender& sender, StreamJob job) {
  if (sender.state_ == nullptr) return false;
  // A full queue counts as failure instead of blocking the caller. The job was passed by value, so
  // it does not outlive a failed call.
  return sender.state_->jobs.try_send(std::move(job)) == util::SendResult::Sent;
}

namespace {

constexpr std::chrono::milliseconds kPassInterval{5};

void run_stream_thread(const std::shared_ptr<StreamThreadState>& state) {
  std::vector<StreamJob> active;
  for (;;) {
    bool closed = false;
    for (;;) {
      std::optional<StreamJob> job = state->jobs.try_recv();
      if (!job) {
        // Asked only after the queue came up empty. A job sent between the two calls is caught by
        // the size check below.
        closed = state->jobs.is_closed();
        break;
      }
      active.push_back(std::move(*job));
    }
    // The queue is read dry before it is found closed, so no job sent before the close is left behind.
    if (closed && active.empty() && state->jobs.size() == 0) break;
    if (!active.empty()) decode::refill_all(active);
    std::this_thread::sleep_for(kPassInterval);
  }
  state->ended.store(true, std::memory_order_release);
  state->ended.notify_all();
}

}  // namespace

namespace engine {

util::Result<StreamJobSender> spawn_stream_decoder() {
  auto state = std::make_shared<StreamThreadState>();
  try {
    std::jthread thread([state] {
      platform::set_thread_name("audio-streams");
      run_stream_thread(state);
    });
    // Nobody joins it: it ends by itself once the sender is gone and its streams are done.
    thread.detach();
  } catch (const std::system_error&) {
    return util::fail(std::string(kNoStreamDecoder));
  }
  return StreamJobSender(std::move(state));
}

bool send_stream_job(StreamJobSender& sender, StreamJob job) { return send_stream_job_impl(sender, std::move(job)); }

}  // namespace engine

namespace decode {

void refill_all(std::vector<StreamJob>& active) {
  // The predicate does the work: each job is refilled exactly once per pass, and erasing keeps the
  // order of the rest.
  std::erase_if(active, [](StreamJob& job) { return !refill(job); });
}

DecoderStreams::DecoderStreams() {
  auto spawned = engine::spawn_stream_decoder();
  if (spawned) {
    sender_ = std::move(*spawned);
  } else {
    logging::warn("audio::decode", "no streamed sounds", {{"reason", spawned.error().message}});
  }
}

util::Result<OpenedStream> DecoderStreams::open(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                std::string_view extension, bool looping, float start_fraction) {
  if (!sender_.is_open()) return util::fail(std::string(kNoStreamDecoder));
  auto source = open_stream(std::move(bytes), extension, looping, start_fraction);
  if (!source) return std::unexpected(source.error());
  // Everything the caller needs is taken out here, before the next statement gives the job to the
  // thread.
  OpenedStream opened{std::move(source->reader), source->rate, source->channels, stream_length_ms(*source)};
  if (!engine::send_stream_job(sender_, std::move(source->job))) return util::fail(std::string(kNoStreamDecoder));
  return opened;
}

}  // namespace decode
}  // namespace audio
