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

#include "control_lines.h"
#include "devctrl/channel.h"
#include "devctrl/protocol.h"
#include "devctrl/transport.h"
#include "server/core/control.h"
#include "test_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<devctrl::ReceivedLine> lines = fuzz::control_lines(std::span(data, size), 16, 1);
  if (lines.empty()) return 0;
  const std::size_t requests = lines.size();
  fuzz::TestServer test;
  std::size_t replies = 0;
  devctrl::ControlChannel channel(std::make_unique<fuzz::JsonLineSink>(std::move(lines), &replies));
  server::ServerControl control(test.server());
  for (int pass = 0; pass < 3; ++pass) {
    devctrl::channel::poll_requests(channel, control);
    test.fixture().clock.advance(std::chrono::seconds(6));
  }
  if (replies > requests) __builtin_trap();
  return 0;
}
