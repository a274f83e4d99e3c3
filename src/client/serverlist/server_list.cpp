#include "client/serverlist/server_list.h"

#include <algorithm>

namespace serverlist {

bool same_server_address(const net::Address& a, const net::Address& b) {
  if (a.family != b.family || a.port != b.port) return false;
  if (a.family == net::Address::Family::V4) return std::equal(a.ip.begin(), a.ip.begin() + 4, b.ip.begin());
  return a.ip == b.ip && a.flow_info == b.flow_info && a.scope_id == b.scope_id;
}

void remove_favorite(std::vector<ServerEntry>& favorites, const net::Address& address) {
  std::erase_if(favorites, [&](const ServerEntry& entry) { return same_server_address(entry.address, address); });
}

}  // namespace serverlist
