#include "client/serverlist/server_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace serverlist {
namespace {

ServerEntry entry(std::string hostname, const net::Address& address) {
  ServerEntry row;
  row.hostname = std::move(hostname);
  row.address = address;
  return row;
}

std::vector<std::string> hostnames(const std::vector<ServerEntry>& rows) {
  std::vector<std::string> names;
  for (const ServerEntry& row : rows) names.push_back(row.hostname);
  return names;
}

TEST(Favorites, RemovesEveryEntryAtTheAddressAndKeepsTheOrder) {
  const net::Address a = net::Address::v4({10, 0, 0, 1}, 28960);
  const net::Address other_port = net::Address::v4({10, 0, 0, 1}, 28961);
  const net::Address six = net::Address::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 28960);
  std::vector<ServerEntry> favorites = {entry("first", a), entry("port", other_port), entry("six", six),
                                        entry("again", a), entry("last", other_port)};
  remove_favorite(favorites, a);
  EXPECT_THAT(hostnames(favorites), ::testing::ElementsAre("port", "six", "last"));
  remove_favorite(favorites, net::Address::v4({10, 0, 0, 2}, 28960));
  EXPECT_EQ(favorites.size(), 3u);
}

TEST(Favorites, AddressEquality) {
  const std::array<std::uint8_t, 16> ip6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const net::Address v4 = net::Address::v4({1, 2, 3, 4}, 5);
  net::Address v4_with_extra = v4;  // fields an IPv4 address does not have take no part
  v4_with_extra.flow_info = 9;
  v4_with_extra.scope_id = 3;
  v4_with_extra.ip[10] = 0xff;
  struct Case {
    net::Address a;
    net::Address b;
    bool same;
  };
  const Case cases[] = {
      {v4, v4, true},
      {v4, v4_with_extra, true},
      {v4, net::Address::v4({1, 2, 3, 5}, 5), false},
      {v4, net::Address::v4({1, 2, 3, 4}, 6), false},
      {v4, net::Address::v6({1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5), false},
      {net::Address::v6(ip6, 5, 0, 2), net::Address::v6(ip6, 5, 0, 2), true},
      {net::Address::v6(ip6, 5, 0, 2), net::Address::v6(ip6, 5, 0, 3), false},
      {net::Address::v6(ip6, 5, 1, 2), net::Address::v6(ip6, 5, 0, 2), false},
      {net::Address::v6(ip6, 5), net::Address::v6(ip6, 7), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(same_server_address(cases[i].a, cases[i].b), cases[i].same) << i;
  }
}

}  // namespace
}  // namespace serverlist
