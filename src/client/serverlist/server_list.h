// The server browser's rows and lists. A row is one game server as its info reply described it; a
// favourite that has not answered yet is a placeholder row, named by its address.
//
//   serverlist::remove_favorite(list.favorites, selected.address);
//   serverlist::save_favorites(list);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/address.h"

namespace serverlist {

struct ServerEntry {
  std::string hostname;
  std::string mapname;   // lower case
  std::string gametype;  // lower case
  std::string game;      // the mod folder
  net::Address address;
  std::int32_t clients = 0;
  std::int32_t max_clients = 0;
  std::int32_t ping = 0;  // milliseconds; 0 only in a placeholder that never answered
  std::uint32_t hw = 0;
  std::int32_t ff = 0;
  std::int32_t hc = 0;
  std::int32_t od = 0;
  std::int32_t min_ping = 0;
  std::int32_t max_ping = 0;
  std::uint32_t protocol = 0;
  bool pswrd = false;
  bool voice = false;
  bool pure = false;
  bool pb = false;
  bool mod = false;
  bool kc = false;
};

// Whether two addresses name the same server: family, address and port; for IPv6 also the flow
// information and the scope.
bool same_server_address(const net::Address& a, const net::Address& b);

// Removes every favourite at the address, keeping the others in their order.
void remove_favorite(std::vector<ServerEntry>& favorites, const net::Address& address);

}  // namespace serverlist
