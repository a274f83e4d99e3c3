/*
 * Moves request lines from a transport through the parser into a queue, and from the head of that
 * queue through the handler back to the connection that asked. Lines refused on the way in are
 * answered ahead of requests already queued. There is no lock, so the calls on one channel must
 * not overlap.
 */
#include "devctrl/channel.h"

#include "logging/log.h"
#include "util/check.h"

namespace devctrl {

namespace {
constexpr std::string_view kTarget = "devctrl::channel";
}  // namespace

ControlChannel::ControlChannel(std::unique_ptr<ReplySink> transport) : transport_(std::move(transport)) {
  ORVIK_CHECK(transport_ != nullptr, "control channel without a transport");
}

namespace channel {

std::size_t poll_requests(ControlChannel& channel, ControlHandler& handler) {
  ReplySink& transport = *channel.transport_;
  // Tested once per poll and not per line, so a whole batch still goes in: with 1023 waiting and
  // 100 arriving the queue reaches 1123.
  if (channel.queue_.size() < kMaxQueuedRequests) {
    for (auto& line : transport.take_lines()) {
      if (line.too_long || line.text.size() > kMaxLineBytes) {
        transport.send(line.conn, too_long_reply());
        continue;
      }
      ++channel.request_counter_;
      auto request = protocol::parse_request(line.text, line.conn, channel.request_counter_);
      if (!request) {
        const std::string error = request.error().text();
        logging::warn(kTarget, "control: a request could not be read", {{"error", error}});
        transport.send(line.conn, protocol::write_reply(protocol::make_reply(nullptr, std::unexpected(error))));
        continue;
      }
      channel.queue_.push_back(std::move(*request));
    }
  }

  std::size_t answered = 0;
  while (answer_head(channel, handler)) ++answered;
  return answered;
}

const ControlRequest* head(const ControlChannel& channel) {
  return channel.queue_.empty() ? nullptr : &channel.queue_.front();
}

bool answer_head(ControlChannel& channel, ControlHandler& handler) {
  if (channel.queue_.empty()) return false;
  // A reference into the queue, so the pop has to come after the send that reads conn.
  const ControlRequest& request = channel.queue_.front();
  auto reply = handler.handle(request);
  if (!reply) return false;
  channel.transport_->send(request.conn, protocol::write_reply(*reply));
  channel.queue_.pop_front();
  ++channel.answered_;
  return true;
}

}  // namespace channel
}  // namespace devctrl
