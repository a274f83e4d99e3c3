// Socket addresses of peers: IPv4 or IPv6 with a port (and, for IPv6, flow information and scope), as
// plain values that can be compared, hashed and printed. The text form is the usual one: "1.2.3.4:28960"
// and "[2001:db8::1]:28960", with "%<scope>" inside the brackets for a scoped IPv6 address.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace net {

struct Address {
  enum class Family : std::uint8_t { V4 = 4, V6 = 6 };

  Family family = Family::V4;
  std::array<std::uint8_t, 16> ip{};  // an IPv4 address fills the first four bytes, the rest stay zero
  std::uint16_t port = 0;
  std::uint32_t flow_info = 0;  // IPv6 only
  std::uint32_t scope_id = 0;   // IPv6 only

  static Address v4(std::array<std::uint8_t, 4> ip, std::uint16_t port);
  static Address v6(const std::array<std::uint8_t, 16>& ip, std::uint16_t port, std::uint32_t flow_info = 0,
                    std::uint32_t scope_id = 0);

  // Asked for every datagram against many peers: the port first, and the IP bytes as two words.
  bool operator==(const Address& other) const {
    if (port != other.port || family != other.family) return false;
    std::uint64_t mine[2];
    std::uint64_t theirs[2];
    std::memcpy(mine, ip.data(), sizeof mine);
    std::memcpy(theirs, other.ip.data(), sizeof theirs);
    return mine[0] == theirs[0] && mine[1] == theirs[1] && flow_info == other.flow_info && scope_id == other.scope_id;
  }
};

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address with the same port; any other unchanged.
// Peers of a dual-stack socket compare, ban and count as one address this way.
Address unmapped(const Address& address);

// The text form, or nothing for anything else (no host names, no missing port, nothing around it).
std::optional<Address> parse_address(std::string_view text);
std::string format_address(const Address& address);
void append_address(std::string& out, const Address& address);

// One byte form per address (family, every IP byte, port, flow information, scope), for keyed hashes.
inline constexpr std::size_t kAddressBytes = 27;
std::array<std::uint8_t, kAddressBytes> address_bytes(const Address& address);

}  // namespace net
