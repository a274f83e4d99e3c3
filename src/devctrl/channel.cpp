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
  while (!channel.queue_.empty()) {
    const ControlRequest& request = channel.queue_.front();
    auto reply = handler.handle(request);
    if (!reply) break;
    transport.send(request.conn, protocol::write_reply(*reply));
    channel.queue_.pop_front();
    ++channel.answered_;
    ++answered;
  }
  return answered;
}

}  // namespace channel
}  // namespace devctrl
