// Connectionless datagrams. Whatever decodes must encode to bytes that decode again, and the wire form must
// settle: after the first trip, a message encodes the same every time. The text after the marker
// also goes through the info-list, argument and address readers the answers use; the in-place reading of
// one info value must agree with the whole list's, and the in-place reading of an info reply with its decoding.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "input.h"
#include "net/address.h"
#include "net/info.h"
#include "net/oob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  const std::string_view text = fuzz::as_text(datagram.subspan(size < 4 ? size : 4));
  // Reading one value in place must agree with the parsed list for every key it holds.
  const net::InfoList info = net::oob::parse_info(text);
  for (const net::InfoPair& pair : info) {
    const auto value = net::oob::info_value(text, pair.key);
    if (!value || *value != *net::oob::find_info(info, pair.key)) __builtin_trap();
  }
  for (const std::string& word : net::oob::split_args(text)) (void)net::parse_address(word);

  auto message = net::oob::decode_checked(datagram);
  // The info reply read in place must be exactly the decoded one.
  const std::optional<std::string_view> info_text = net::oob::peek_info_response(datagram);
  const auto* decoded_info = message ? std::get_if<net::oob::InfoResponse>(&*message) : nullptr;
  if (info_text.has_value() != (decoded_info != nullptr)) __builtin_trap();
  if (info_text && net::oob::parse_info(*info_text) != decoded_info->info) __builtin_trap();
  if (!message) {
    (void)net::oob::decode_fault_key(message.error());
    return 0;
  }
  // A decoder drops the line ends and zero bytes that senders leave after a text message, so a last field
  // that ends in them loses them on its first trip; from the second trip on the wire form must hold.
  // The one exception: a status answer with neither info nor players reads as nothing.
  auto again = net::oob::decode_checked(net::oob::encode(*message));
  if (!again) {
    if (*message == net::OobMessage(net::oob::StatusResponse{})) return 0;
    __builtin_trap();
  }
  const std::vector<std::uint8_t> wire = net::oob::encode(*again);
  auto third = net::oob::decode_checked(wire);
  if (!third || net::oob::encode(*third) != wire) __builtin_trap();
  return 0;
}
