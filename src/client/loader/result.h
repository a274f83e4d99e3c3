// A one-shot result channel between a worker thread and the main thread: a util::Channel of capacity 1 whose
// ends close it when they go away. The worker sends at most one outcome; the main thread polls without
// waiting. A receiver that finds the channel closed and empty knows the worker ended without an outcome; a
// sender that finds it closed knows nobody waits any more.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "util/channel.h"

namespace loader {

// The text of a worker that ended without sending its outcome.
inline constexpr std::string_view kClosedChannel = "the worker ended without a result (its channel is closed)";

template <class T>
class ResultSender {
 public:
  explicit ResultSender(std::shared_ptr<util::Channel<T>> channel) : channel_(std::move(channel)) {}
  ResultSender(ResultSender&&) noexcept = default;
  ResultSender& operator=(ResultSender&& other) noexcept {
    close();
    channel_ = std::move(other.channel_);
    return *this;
  }
  ~ResultSender() { close(); }

  // False when the receiver is gone (the value is dropped).
  bool send(T value) {
    if (!channel_) return false;
    const bool sent = channel_->try_send(std::move(value)) == util::SendResult::Sent;
    close();
    return sent;
  }

 private:
  void close() {
    if (channel_) channel_->close();
    channel_.reset();
  }
  std::shared_ptr<util::Channel<T>> channel_;
};

enum class PollState { Waiting, Ready, Closed };

template <class T>
class ResultReceiver {
 public:
  explicit ResultReceiver(std::shared_ptr<util::Channel<T>> channel) : channel_(std::move(channel)) {}
  ResultReceiver(ResultReceiver&&) noexcept = default;
  ResultReceiver& operator=(ResultReceiver&& other) noexcept {
    close();
    channel_ = std::move(other.channel_);
    return *this;
  }
  ~ResultReceiver() { close(); }

  // Never waits. Closed: the sender went away without an outcome.
  PollState poll(std::optional<T>& out) {
    if (!channel_) return PollState::Closed;
    if (auto value = channel_->try_recv()) {
      out = std::move(value);
      return PollState::Ready;
    }
    // Closed is read after the empty receive: a value sent just before the close is still taken.
    if (!channel_->is_closed()) return PollState::Waiting;
    if (auto value = channel_->try_recv()) {
      out = std::move(value);
      return PollState::Ready;
    }
    return PollState::Closed;
  }

  // Waits for the outcome; none when the sender went away without one.
  std::optional<T> wait() {
    if (!channel_) return std::nullopt;
    return channel_->recv();
  }

 private:
  void close() {
    if (channel_) channel_->close();
    channel_.reset();
  }
  std::shared_ptr<util::Channel<T>> channel_;
};

template <class T>
std::pair<ResultSender<T>, ResultReceiver<T>> result_channel() {
  auto channel = std::make_shared<util::Channel<T>>(1);
  return {ResultSender<T>(channel), ResultReceiver<T>(channel)};
}

}  // namespace loader
