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
#include <vector>

#include "devctrl/channel.h"
#include "devctrl/expectation.h"
#include "devctrl/protocol.h"
#include "devctrl/transport.h"
#include "input.h"
#include "util/utf8.h"

namespace {

using devctrl::Json;
namespace protocol = devctrl::protocol;

class Lines final : public devctrl::ReplySink {
 public:
  explicit Lines(std::vector<devctrl::ReceivedLine> lines) : lines_(std::move(lines)) {}
  std::vector<devctrl::ReceivedLine> take_lines() override { return std::exchange(lines_, {}); }
  void send(std::uint64_t, std::string_view line) override {
    if (line.find('\n') != std::string_view::npos) __builtin_trap();
    const Json reply = Json::parse(line, nullptr, false);
    if (reply.is_discarded() || !reply.is_object() || !reply.contains("ok")) __builtin_trap();
  }

 private:
  std::vector<devctrl::ReceivedLine> lines_;
};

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
  std::vector<devctrl::ReceivedLine> lines;
  for (std::string_view line : fuzz::split(fuzz::as_text(std::span(data, size)), '\n', 64)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (util::trim_unicode(line).empty()) continue;
    if (!util::is_valid_utf8(line)) break;
    lines.push_back({1 + lines.size() % 2, std::string(line), false});
  }
  devctrl::ControlChannel channel(std::make_unique<Lines>(std::move(lines)));
  Handler handler;
  for (int poll = 0; poll < 3; ++poll) devctrl::channel::poll_requests(channel, handler);
  return 0;
}
