/*
 * Checks the address text form in both directions, the refusal of malformed text, and the byte
 * form used for hashing. The first two tests walk tables of cases, with a trace naming the text
 * that failed; the last counts distinct byte forms in a set.
 */
#include "net/address.h"

#include <gtest/gtest.h>

#include <set>

namespace net {
namespace {

TEST(Address, TextFormRoundTrips) {
  struct Case {
    std::string_view text;
    Address address;
    // Set only where the input is not in the form the printer produces, as with upper-case digits
    // and written-out zero groups.
    std::string_view printed;  // empty: printed as given
  };
  const Case cases[] = {
      {"1.2.3.4:28960", Address::v4({1, 2, 3, 4}, 28960), ""},
      {"0.0.0.0:0", Address::v4({0, 0, 0, 0}, 0), ""},
      {"255.255.255.255:65535", Address::v4({255, 255, 255, 255}, 65535), ""},
      {"[::1]:28960", Address::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 28960), ""},
      {"[2001:db8::7]:1", Address::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 1), ""},
      {"[2001:DB8:0:0:0:0:0:7]:1", Address::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 1),
       "[2001:db8::7]:1"},
      {"[::ffff:192.0.2.7]:5", Address::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 7}, 5), ""},
      {"[fe80::1%3]:80", Address::v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 80, 0, 3), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_address(c.text), c.address);
    EXPECT_EQ(format_address(c.address), c.printed.empty() ? c.text : c.printed);
  }
}

TEST(Address, RefusesWhatIsNotAnAddress) {
  // Each case breaks one rule. "::1:80" splits into host "::1" and port 80, but without brackets
  // the host is tried as IPv4 and fails. The eleven-digit port is refused by its length before any
  // arithmetic.
  const std::string_view cases[] = {
      "",           "1.2.3.4",       "1.2.3.4:",        "1.2.3.4:65536", "1.2.3.4:-1",  "1.2.3.4:+1",
      "1.2.3:80",   "1.2.3.4.5:80",  "256.1.1.1:80",    "01.2.3.4:80",   " 1.2.3.4:80", "1.2.3.4:80 ",
      "::1:80",     "[::1]",         "[::1:80",         "::1]:80",       "[1.2.3.4]:80", "[::1%x]:80",
      "[::1%]:80",  "host:80",       "[]:80",           "1.2.3.4:99999999999",
      "[0000:0000:0000:0000:0000:0000:0000:0000:0000:0000:0000:0000:0000]:80",  // longer than any address
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_address(text), std::nullopt);
  }
}

// Every part of an address reaches its byte form, so keyed hashes tell addresses apart.
TEST(Address, ByteFormTellsEveryPartApart) {
  const std::array<std::uint8_t, 16> ip{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
  // Neighbours differ in a single part where possible. The IPv6 address starting 1, 2, 3, 4 has
  // the same IP bytes and port as the first IPv4 one, so only the family byte separates them.
  const Address variants[] = {
      Address::v4({1, 2, 3, 4}, 80),       Address::v4({1, 2, 3, 4}, 81),     Address::v4({1, 2, 3, 5}, 80),
      Address::v6(ip, 80),                 Address::v6(ip, 81),               Address::v6(ip, 80, 1, 0),
      Address::v6(ip, 80, 0, 1),           Address::v6({1, 2, 3, 4}, 80),     Address::v4({0, 0, 0, 0}, 0),
  };
  std::set<std::array<std::uint8_t, kAddressBytes>> forms;
  for (const Address& a : variants) forms.insert(address_bytes(a));
  // A set drops duplicates, so the counts match only if no two forms are equal.
  EXPECT_EQ(forms.size(), std::size(variants));
}

}  // namespace
}  // namespace net
