/*
 * Checks the address filter in three layers: the verdict on single addresses, the filtering of a
 * whole resolver answer, and the text form. Most cases use fixed address literals and lambdas in
 * place of the system resolver, so they need no network. The last test calls the real system
 * resolver, but with an IP literal, which takes no name lookup.
 */
#include "client/download/web_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace client::download {
namespace {

// Text that doesn't parse fails the test without stopping it; the default address is returned so
// that the remaining cases still run.
net::Address at(std::string_view text) {
  auto address = net::parse_address(text);
  EXPECT_TRUE(address) << text;
  return address.value_or(net::Address{});
}

TEST(WebFilter, JudgesEachAddress) {
  struct Case {
    std::string_view address;
    bool allowed;
  };
  // The server is a public address, so its exception can't hide a wrong verdict on the private
  // ranges in the table.
  const net::Address server = at("1.2.3.4:28960");
  const Case cases[] = {
      {"5.6.7.8:80", true},
      {"127.0.0.1:80", false},
      {"0.1.2.3:80", false},
      {"10.0.0.5:80", false},
      {"100.63.255.255:80", true},
      {"100.64.0.1:80", false},
      {"100.127.255.255:80", false},
      {"100.128.0.1:80", true},
      {"169.254.1.1:80", false},
      {"172.15.0.1:80", true},
      {"172.16.0.1:80", false},
      {"172.31.255.255:80", false},
      {"172.32.0.1:80", true},
      {"192.168.1.10:80", false},
      {"192.0.2.7:80", false},
      {"192.0.0.1:80", true},
      {"192.88.99.1:80", true},
      {"198.18.0.1:80", false},
      {"198.19.255.1:80", false},
      {"198.20.0.1:80", true},
      {"198.51.100.1:80", false},
      {"203.0.113.1:80", false},
      {"224.0.0.1:80", false},
      {"239.255.255.255:80", false},
      {"240.0.0.1:80", false},
      {"255.255.255.255:80", false},
      // IPv6 forms that carry an IPv4 address are judged as that address.
      {"[::ffff:10.1.2.3]:80", false},
      {"[2002:0a01:0203::]:80", false},
      {"[::ffff:5.6.7.8]:80", true},
      {"[2002:0506:0708::1]:80", true},
      {"[64:ff9b::a01:203]:80", false},
      {"[64:ff9b::506:708]:80", true},
      {"[::10.1.2.3]:80", false},
      {"[::5.6.7.8]:80", true},
      {"[::ffff:1.2.3.4]:80", true},  // the game server's own, written mapped
      {"[::]:80", false},
      {"[::1]:80", false},
      {"[fd00::1]:80", false},
      {"[fc00::1]:80", false},
      {"[fe80::1]:80", false},
      {"[febf::1]:80", false},
      {"[fec0::1]:80", false},
      {"[ff02::1]:80", false},
      {"[2001:db8::1]:80", false},
      {"[2001:db9::1]:80", true},
      {"[2001:0:4136:e378::1]:80", false},  // Teredo
      {"[64:ff9b:1::1]:80", false},
      {"[2a00:1450::1]:80", true},
  };
  for (const Case& c : cases) {
    // Names the failing address, since every case shares one expectation line.
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_allowed_address(at(c.address), server), c.allowed);
  }
}

TEST(WebFilter, TheGameServersOwnAddressPassesWhateverItIs) {
  struct Case {
    std::string_view server;
    std::string_view address;
    bool allowed;
  };
  // Ports differ within each pair, so a match proves that the port is ignored. The neighbouring
  // addresses show that the exception covers one address and not its subnet, and the last pair
  // needs the mapped form reduced to IPv4 before comparing.
  const Case cases[] = {
      {"192.168.1.10:28960", "192.168.1.10:8080", true},
      {"192.168.1.10:28960", "192.168.1.11:8080", false},
      {"127.0.0.1:28960", "127.0.0.1:80", true},
      {"[fd00::5]:28960", "[fd00::5]:80", true},
      {"[fd00::5]:28960", "[fd00::6]:80", false},
      {"10.0.0.1:28960", "[::ffff:10.0.0.1]:80", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " " + std::string(c.address));
    EXPECT_EQ(is_allowed_address(at(c.address), at(c.server)), c.allowed);
  }
}

TEST(WebFilter, KeepsTheAllowedAnswersInOrderAndAtMostSixteen) {
  std::vector<net::Address> answer = {at("10.0.0.5:80"), at("5.6.7.8:80"), at("127.0.0.1:80"), at("9.9.9.9:80")};
  // The lambda captures `answer` by reference, so each later assignment changes what this same
  // resolver returns.
  const PublicOnly resolver{.server = at("1.2.3.4:28960"),
                            .inner = [&](std::string_view host, std::uint16_t port) {
                              EXPECT_EQ(host, "files.example");
                              EXPECT_EQ(port, 80);
                              return std::expected<std::vector<net::Address>, std::string>(answer);
                            }};
  EXPECT_EQ(check_web_address(resolver, "files.example", 80),
            (std::vector<net::Address>{at("5.6.7.8:80"), at("9.9.9.9:80")}));

  // All twenty are allowed, so only the limit can shorten the result, to sixteen. The repeats also
  // show that duplicates are kept.
  answer.assign(20, at("5.6.7.8:80"));
  // Stops the test on an error, because the next line dereferences the result.
  ASSERT_TRUE(check_web_address(resolver, "files.example", 80));
  EXPECT_EQ(check_web_address(resolver, "files.example", 80)->size(), kMaxResolved);

  // One refused address of each family leaves nothing, which must give an error and not an empty
  // list.
  answer = {at("10.0.0.5:80"), at("[fd00::1]:80")};
  EXPECT_EQ(check_web_address(resolver, "files.example", 80), std::unexpected(std::string(kPrivateAddress)));
}

TEST(WebFilter, PassesTheResolversErrorOn) {
  const PublicOnly resolver{.server = at("1.2.3.4:28960"), .inner = [](std::string_view, std::uint16_t) {
                              return std::expected<std::vector<net::Address>, std::string>(
                                  std::unexpected(std::string("Name or service not known")));
                            }};
  // The text must arrive unchanged and not be replaced by kPrivateAddress, which would hide a
  // failed lookup behind a wrong cause.
  EXPECT_EQ(check_web_address(resolver, "nowhere", 80), std::unexpected(std::string("Name or service not known")));
}

TEST(WebFilter, TheTextFormNamesTheResolverAndTheServer) {
  // Leaves `inner` at its default, which is system_resolve; the lambda below has another type and
  // must be reported as plain Resolver.
  EXPECT_EQ(public_only_form({.server = at("192.0.2.7:28960")}),
            "PublicOnly { inner: SystemResolver, server: 192.0.2.7:28960 }");
  const PublicOnly fake{.server = at("[fd00::5]:28960"), .inner = [](std::string_view, std::uint16_t) {
                          return std::expected<std::vector<net::Address>, std::string>(std::vector<net::Address>{});
                        }};
  EXPECT_EQ(public_only_form(fake), "PublicOnly { inner: Resolver, server: [fd00::5]:28960 }");
}

TEST(WebFilter, SystemResolverGivesAnIpLiteralItself) {
  // Expects exactly one entry, which rests on the stream socket hint; the port must be carried
  // into the address.
  EXPECT_EQ(system_resolve("127.0.0.1", 8080), (std::vector<net::Address>{at("127.0.0.1:8080")}));
  const PublicOnly resolver{.server = at("1.2.3.4:28960")};
  // Writing the address as a literal in place of a name doesn't get round the range check.
  EXPECT_EQ(check_web_address(resolver, "127.0.0.1", 80), std::unexpected(std::string(kPrivateAddress)));
}

}  // namespace
}  // namespace client::download
