// Socket addresses that differ from each other in exactly one part each (family, IP address, port, and for
// IPv6 flow information and scope), for tests of whatever keys, routes or prints by the whole address.
#pragma once

#include <array>
#include <string_view>

#include "net/address.h"

namespace net::testing {

struct NamedAddress {
  std::string_view what;
  Address address;
};

inline std::array<NamedAddress, 8> distinct_addresses() {
  constexpr std::array<std::uint8_t, 16> kDoc6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  constexpr std::array<std::uint8_t, 16> kLoop6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return {{
      {"v4", Address::v4({127, 0, 0, 1}, 28960)},
      {"v4 other port", Address::v4({127, 0, 0, 1}, 28961)},
      {"v4 other ip", Address::v4({127, 0, 0, 2}, 28960)},
      {"v6 loopback", Address::v6(kLoop6, 28960)},
      {"v6", Address::v6(kDoc6, 28960)},
      {"v6 other port", Address::v6(kDoc6, 28961)},
      {"v6 with flow", Address::v6(kDoc6, 28960, 7)},
      {"v6 with scope", Address::v6(kDoc6, 28960, 0, 3)},
  }};
}

}  // namespace net::testing
