// What the driver's control client reads from a controlled program: reply lines and the address file (the
// captured frames it looks at go through the screenshot reader, which has a target of its own). The whole
// input is offered to each: a reply that reads must write compact JSON that reads back to the same value; a
// port is the text between two colons of one line.
#include <cstdint>
#include <span>
#include <string_view>

#include "harness/control/session.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text = fuzz::as_text(bytes);

  if (const auto reply = harness::control::parse_reply_line(text)) {
    const auto again = harness::control::parse_reply_line(devctrl::protocol::to_text(*reply));
    if (!again || !devctrl::protocol::json_equal(*again, *reply)) __builtin_trap();
  }
  if (const auto port = harness::control::address_file_port(text)) {
    if (port->find(':') != std::string::npos || port->find('\n') != std::string::npos) __builtin_trap();
  }
  return 0;
}
