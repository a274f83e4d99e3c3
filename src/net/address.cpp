/*
 * Converts peer addresses between the Address value, its text form and a fixed byte form. Parsing
 * cuts the text at its last colon, reads port and scope with a strict decimal parser and leaves
 * the IP itself to inet_pton; printing reverses this through inet_ntop. The functions share no
 * state, and parsing reports failure as an empty optional.
 */
#include "net/address.h"

#include <arpa/inet.h>

#include <algorithm>

namespace net {
namespace {

// Longer than any address text; anything longer is not an address and is not copied.
constexpr std::size_t kMaxText = 64;

// Takes digits only, so signs and spaces fail, while leading zeros pass within ten characters:
// "0080" is 80.
std::optional<std::uint32_t> parse_decimal(std::string_view text, std::uint32_t max) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // Ten digits can wrap 32 bits: "4294967296" would arrive here as 0 and pass the max test. At
  // equal length, text order is numeric order.
  if (text.size() == 10 && text > "4294967295") return std::nullopt;
  if (value > max) return std::nullopt;
  return value;
}

}  // namespace

Address unmapped(const Address& address) {
  constexpr std::array<std::uint8_t, 12> kPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (address.family != Address::Family::V6 || !std::equal(kPrefix.begin(), kPrefix.end(), address.ip.begin())) {
    return address;
  }
  return Address::v4({address.ip[12], address.ip[13], address.ip[14], address.ip[15]}, address.port);
}

Address Address::v4(std::array<std::uint8_t, 4> ip, std::uint16_t port) {
  Address a;
  a.family = Family::V4;
  std::copy(ip.begin(), ip.end(), a.ip.begin());
  a.port = port;
  return a;
}

Address Address::v6(const std::array<std::uint8_t, 16>& ip, std::uint16_t port, std::uint32_t flow_info,
                    std::uint32_t scope_id) {
  Address a;
  a.family = Family::V6;
  a.ip = ip;
  a.port = port;
  a.flow_info = flow_info;
  a.scope_id = scope_id;
  return a;
}

std::optional<Address> parse_address(std::string_view text) {
  if (text.size() > kMaxText) return std::nullopt;
  // The last colon, since an IPv6 host has colons of its own. For "[::1]" this leaves "1]" as the
  // port, which is refused.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = parse_decimal(text.substr(colon + 1), 0xFFFF);
  if (!port) return std::nullopt;
  std::string_view host = text.substr(0, colon);

  // inet_pton needs a terminated string; the host is shorter than the checked text, so it and its
  // zero fit.
  char buffer[kMaxText + 1];
  Address address;
  address.port = static_cast<std::uint16_t>(*port);
  if (host.starts_with('[')) {
    if (host.size() < 2 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
    // The scope must be a number; an interface name is refused.
    if (const std::size_t percent = host.find('%'); percent != std::string_view::npos) {
      const auto scope = parse_decimal(host.substr(percent + 1), 0xFFFFFFFFu);
      if (!scope) return std::nullopt;
      address.scope_id = *scope;
      host = host.substr(0, percent);
    }
    host.copy(buffer, host.size());
    buffer[host.size()] = '\0';
    address.family = Address::Family::V6;
    if (inet_pton(AF_INET6, buffer, address.ip.data()) != 1) return std::nullopt;
    return address;
  }
  host.copy(buffer, host.size());
  buffer[host.size()] = '\0';
  address.family = Address::Family::V4;
  // Writes four bytes only, so the other twelve keep the zeros that equality relies on.
  if (inet_pton(AF_INET, buffer, address.ip.data()) != 1) return std::nullopt;
  return address;
}

void append_address(std::string& out, const Address& address) {
  char buffer[INET6_ADDRSTRLEN];
  const bool is_v6 = address.family == Address::Family::V6;
  const char* text = inet_ntop(is_v6 ? AF_INET6 : AF_INET, address.ip.data(), buffer, sizeof buffer);
  if (is_v6) out.push_back('[');
  out.append(text != nullptr ? text : "?");
  if (is_v6 && address.scope_id != 0) {
    out.push_back('%');
    out.append(std::to_string(address.scope_id));
  }
  if (is_v6) out.push_back(']');
  out.push_back(':');
  out.append(std::to_string(address.port));
}

std::string format_address(const Address& address) {
  std::string out;
  append_address(out, address);
  return out;
}

std::array<std::uint8_t, kAddressBytes> address_bytes(const Address& address) {
  std::array<std::uint8_t, kAddressBytes> bytes{};
  bytes[0] = static_cast<std::uint8_t>(address.family);
  std::copy(address.ip.begin(), address.ip.end(), bytes.begin() + 1);
  // Lowest byte first on any host: port 80 is stored as 0x50, 0x00.
  const auto put = [&](std::size_t at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(17, address.port, 2);
  put(19, address.flow_info, 4);
  put(23, address.scope_id, 4);
  return bytes;
}

}  // namespace net
