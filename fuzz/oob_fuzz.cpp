// Connectionless datagrams. Whatever decodes must encode again, and that encoding must decode to a message
// that encodes the same: a message survives one trip through the wire form. The text after the marker
// also goes through the info-list, argument and address readers the answers use.
#include <cstdint>
#include <span>
#include <string_view>

#include "input.h"
#include "net/address.h"
#include "net/info.h"
#include "net/oob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  const std::string_view text = fuzz::as_text(datagram.subspan(size < 4 ? size : 4));
  (void)net::oob::parse_info(text);
  for (const std::string& word : net::oob::split_args(text)) (void)net::parse_address(word);

  auto message = net::oob::decode_checked(datagram);
  if (!message) {
    (void)net::oob::decode_fault_key(message.error());
    return 0;
  }
  const std::vector<std::uint8_t> wire = net::oob::encode(*message);
  auto again = net::oob::decode_checked(wire);
  if (!again || net::oob::encode(*again) != wire) __builtin_trap();
  return 0;
}
