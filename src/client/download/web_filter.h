// The resolver of fast-download requests: a game server names the web server its files come from, and
// without a check it could aim the client's requests at the player's own network (a router's admin page,
// a printer, a cloud metadata address). `PublicOnly` resolves the web server's host and keeps only public
// addresses, plus the game server's own address, so that a server at home can still serve its files from
// its own machine. Used by the map download only (client program).
//
//   const client::download::PublicOnly resolver{.server = game_server};
//   auto addresses = client::download::check_web_address(resolver, "files.example.net", 80);
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"

namespace client::download {

inline constexpr std::size_t kMaxResolved = 16;
inline constexpr std::string_view kPrivateAddress = "the web server is on a private or local address";

// Host and port to socket addresses; an IP literal yields itself. Errors are the resolver's own words.
using Resolver = std::function<std::expected<std::vector<net::Address>, std::string>(std::string_view host,
                                                                                     std::uint16_t port)>;

// The system's resolver (getaddrinfo, stream sockets).
std::expected<std::vector<net::Address>, std::string> system_resolve(std::string_view host, std::uint16_t port);

struct PublicOnly {
  net::Address server;  // the game server; its port is never compared
  Resolver inner = system_resolve;
};

// Whether a resolved address may be connected to while downloading from `server`. An IPv6 address that
// carries an IPv4 one (6to4, NAT64, mapped, compatible) is judged as that IPv4 address.
bool is_allowed_address(const net::Address& address, const net::Address& server);

// The inner resolver's answer cut to the allowed addresses, in its order, at most kMaxResolved; the
// inner resolver's error unchanged, or kPrivateAddress when nothing is left.
std::expected<std::vector<net::Address>, std::string> check_web_address(const PublicOnly& resolver,
                                                                        std::string_view host, std::uint16_t port);

// The text form reports and logs show: PublicOnly { inner: SystemResolver, server: 192.0.2.7:28960 }, the
// inner resolver named SystemResolver when it is the system's, else Resolver.
std::string public_only_form(const PublicOnly& resolver);

}  // namespace client::download
