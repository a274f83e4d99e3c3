// Socket addresses in the system's form, for the transports that talk to sockets. An IPv4 peer of a
// dual-stack IPv6 socket arrives in its mapped form and is always handed up as the IPv4 address, so that
// bans, per-address limits and "is local" checks see one form only.
#pragma once

#include <sys/socket.h>

#include "net/address.h"

namespace net::detail {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// An IPv4 address sent from an IPv6 socket is written in its mapped form.
SocketAddress to_socket_address(const Address& address, bool socket_is_v6);
Address from_socket_address(const sockaddr_storage& storage);

}  // namespace net::detail
