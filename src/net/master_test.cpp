/*
 * Tests name resolution twice over: resolve_master through the system's own lookup, and
 * resolve_ipv4 through a scripted one whose answers and errors are fixed. The first needs a
 * machine where "localhost" resolves to 127.0.0.1.
 */
#include "net/master.h"

#include <array>
#include <optional>
#include <vector>
#include <string>

#include <gtest/gtest.h>

namespace net {
namespace {

TEST(MasterNames, RealResolverTakesThePortFormsAndTheFirstIpv4Answer) {
  struct Case {
    std::string name;
    std::optional<Address> address;
  };
  // The rows without a port must come back with 28950, and an explicit 0 must stay 0 and not fall
  // back to that default.
  const Case cases[] = {
      {"127.0.0.1:27960", Address::v4({127, 0, 0, 1}, 27960)},
      {"  127.0.0.1:+27961 ", Address::v4({127, 0, 0, 1}, 27961)},
      {"127.0.0.1", Address::v4({127, 0, 0, 1}, 28950)},
      {"localhost", Address::v4({127, 0, 0, 1}, 28950)},
      {"localhost:0", Address::v4({127, 0, 0, 1}, 0)},
      {"localhost:abc", std::nullopt},    // "localhost:abc:28950"
      {"127.0.0.1:65536", std::nullopt},  // not a port: "127.0.0.1:65536:28950"
      {"127.0.0.1:", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_master(c.name), c.address);
  }
}

TEST(MasterNames, ResolvingSaysWhyItFailed) {
  const HostLookup lookup = [](const std::string& host, std::uint16_t port) -> std::expected<std::vector<Address>, std::string> {
    std::array<std::uint8_t, 16> ip{0x20, 0x01};
    if (host == "v6") return std::vector<Address>{Address::v6(ip, port)};
    // The IPv6 answer in front and the second IPv4 answer behind show that the first IPv4 one is
    // picked, not simply the first or the last.
    if (host == "mixed") return std::vector<Address>{Address::v6(ip, port), Address::v4({10, 0, 0, 2}, port), Address::v4({10, 0, 0, 3}, port)};
    if (host == "none") return std::vector<Address>{};
    // Repeating the host in brackets shows exactly which text resolve_ipv4 passed on, a kept colon
    // included.
    return std::unexpected("lookup failed for [" + host + "]");
  };
  struct Case {
    std::string_view text;
    std::expected<Address, std::string> result;
  };
  const Case cases[] = {
      {"mixed", Address::v4({10, 0, 0, 2}, 28960)},
      {"mixed:+7", Address::v4({10, 0, 0, 2}, 7)},
      {"mixed:0", Address::v4({10, 0, 0, 2}, 0)},
      {"v6", std::unexpected("no IPv4 address")},
      {"none", std::unexpected("no IPv4 address")},
      {"mixed:", std::unexpected("lookup failed for [mixed:]")},
      {"mixed:-1", std::unexpected("lookup failed for [mixed:-1]")},
      {"mixed:65536", std::unexpected("lookup failed for [mixed:65536]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto resolved = resolve_ipv4(c.text, kGamePort, lookup);
    // Brings the error down to its text, so that a single comparison covers both outcomes.
    std::expected<Address, std::string> got;
    if (resolved) got = *resolved; else got = std::unexpected(resolved.error().text());
    EXPECT_EQ(got, c.result);
  }
}

}  // namespace
}  // namespace net
