// The request channel between a control transport and the program. Once per pass of its main loop the
// program calls channel::poll_requests with its handler: the lines that arrived are parsed into requests
// (a line that cannot be read is answered at once with "id" null), the requests wait in arrival order,
// and the oldest is offered to the handler, which answers now or reports it pending. A pending request
// stays at the head and holds back every request behind it, from any connection, until a later poll
// answers it. The poll never waits for input.
//
// The lines are JSON requests and replies (protocol.h) that arrive through a transport: loopback TCP or
// standard I/O (transport.h), or the dedicated server's polled loopback listener (polled.h). Waits and
// assertions check their expectations with expectation.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "devctrl/protocol.h"
#include "devctrl/transport.h"

namespace devctrl {

class ControlHandler {
 public:
  virtual ~ControlHandler() = default;
  // A reply (made with protocol::make_reply) now, or nothing while the request is pending.
  virtual std::optional<ControlReply> handle(const ControlRequest& request) = 0;
};

class ControlChannel;

namespace channel {
// The number of requests answered by this call.
std::size_t poll_requests(ControlChannel& channel, ControlHandler& handler);
// The request at the head of the queue, which the last poll offered and left pending; none when the queue
// is empty.
const ControlRequest* head(const ControlChannel& channel);
// Offers the head request once more, between two polls, without taking new lines or offering the requests
// behind it: a program that changes its state within a pass of its loop answers a wait the change met
// before the pass goes on. True when the head was answered.
bool answer_head(ControlChannel& channel, ControlHandler& handler);
}  // namespace channel

class ControlChannel {
 public:
  explicit ControlChannel(std::unique_ptr<ReplySink> transport);

  std::size_t queued() const { return queue_.size(); }
  std::uint64_t answered() const { return answered_; }
  std::uint64_t request_count() const { return request_counter_; }
  ReplySink& transport() { return *transport_; }

 private:
  friend std::size_t channel::poll_requests(ControlChannel& channel, ControlHandler& handler);
  friend const ControlRequest* channel::head(const ControlChannel& channel);
  friend bool channel::answer_head(ControlChannel& channel, ControlHandler& handler);

  std::deque<ControlRequest> queue_;
  std::unique_ptr<ReplySink> transport_;
  std::uint64_t request_counter_ = 0;
  std::uint64_t answered_ = 0;
};

// Requests waiting beyond this stop the channel from taking more lines until the handler catches up;
// the transport's own bounded queue then holds the peers back.
inline constexpr std::size_t kMaxQueuedRequests = 1024;

}  // namespace devctrl
