// Control request lines: the input is cut into lines as a transport cuts them (LF ends a line, trailing CR
// and LF go, blank lines are skipped, the stream ends at bytes that are not UTF-8) and fed to a channel.
// The handler reads every member with each typed getter, checks "expect" against the request itself,
// holds a "hold" request back for one poll and echoes the arguments. Every reply must be one line of JSON.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_lines.h"
#include "devctrl/channel.h"
#include "devctrl/expectation.h"
#include "devctrl/protocol.h"
#include "devctrl/transport.h"

namespace {

using devctrl::Json;
namespace protocol = devctrl::protocol;

class Handler final : public devctrl::ControlHandler {
 public:
  std::optional<devctrl::ControlReply> handle(const devctrl::ControlRequest& request) override {
    if (request.cmd == "hold" && held_ != request.seq) {
      held_ = request.seq;
      return std::nullopt;
    }
    for (const auto& [name, value] : request.args.items()) {
      (void)protocol::request_str(request, name);
      (void)protocol::request_bool(request, name);
      (void)protocol::request_u64(request, name);
      (void)protocol::request_f64(request, name);
      (void)protocol::request_number(request, name);
      (void)protocol::json_equal(value, value);
      if (value.is_string()) (void)protocol::lookup_path(request.args, value.get_ref<const std::string&>());
    }
    if (auto expectation = protocol::request_value(request, "expect")) {
      if (auto failures = protocol::check_expectation(request.args, *expectation)) {
        return protocol::make_reply(request.id, std::unexpected(protocol::join_lines(*failures)));
      }
    }
    if (request.cmd == "fail") return protocol::make_reply(request.id, std::unexpected(protocol::to_text(request.args)));
    return protocol::make_reply(request.id, request.args);
  }

 private:
  std::uint64_t held_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto lines = fuzz::control_lines(std::span(data, size), 64, 2);
  devctrl::ControlChannel channel(std::make_unique<fuzz::JsonLineSink>(std::move(lines)));
  Handler handler;
  for (int poll = 0; poll < 3; ++poll) devctrl::channel::poll_requests(channel, handler);
  return 0;
}
