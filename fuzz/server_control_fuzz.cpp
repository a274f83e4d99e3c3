// Control requests to a running server: the input is cut into lines as a control transport cuts them (see
// the control target) and answered by the server's own handler over three passes of its run loop's poll, the
// manual clock moving six seconds between passes so that every wait runs out. The server is the test
// fixture's, with its fakes; "exec" runs the real console vocabulary. Every reply must be one line of JSON
// with "ok", and no request is answered twice.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devctrl/channel.h"
#include "devctrl/protocol.h"
#include "devctrl/transport.h"
#include "input.h"
#include "server/core/control.h"
#include "test_server.h"
#include "util/utf8.h"

namespace {

using devctrl::Json;

class Lines final : public devctrl::ReplySink {
 public:
  explicit Lines(std::vector<devctrl::ReceivedLine> lines) : lines_(std::move(lines)) {}
  std::vector<devctrl::ReceivedLine> take_lines() override { return std::exchange(lines_, {}); }
  void send(std::uint64_t, std::string_view line) override {
    if (line.find('\n') != std::string_view::npos) __builtin_trap();
    const Json reply = Json::parse(line, nullptr, false);
    if (reply.is_discarded() || !reply.is_object() || !reply.contains("ok")) __builtin_trap();
    ++*replies;
  }

  std::size_t* replies = nullptr;

 private:
  std::vector<devctrl::ReceivedLine> lines_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<devctrl::ReceivedLine> lines;
  for (std::string_view line : fuzz::split(fuzz::as_text(std::span(data, size)), '\n', 16)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (util::trim_unicode(line).empty()) continue;
    if (!util::is_valid_utf8(line)) break;
    lines.push_back({1, std::string(line), false});
  }
  if (lines.empty()) return 0;
  const std::size_t requests = lines.size();
  fuzz::TestServer test;
  std::size_t replies = 0;
  auto sink = std::make_unique<Lines>(std::move(lines));
  sink->replies = &replies;
  devctrl::ControlChannel channel(std::move(sink));
  server::ServerControl control(test.server());
  for (int pass = 0; pass < 3; ++pass) {
    devctrl::channel::poll_requests(channel, control);
    test.fixture().clock.advance(std::chrono::seconds(6));
  }
  if (replies > requests) __builtin_trap();
  return 0;
}
