// One datagram at either end of a game session. The first byte picks the end (even: the server's end of a
// client with qport 0x1234, odd: the client's end); the rest is the datagram, netchan header included. It
// is offered twice: the second time the netchan must refuse it as a duplicate.
#include <cstdint>
#include <span>

#include "net/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> datagram(data + 1, size - 1);
  const net::Address peer = net::Address::v4({127, 0, 0, 1}, 28'960);
  if (data[0] % 2 == 0) {
    net::ServerSession session = net::session::new_server_session(peer, 0x1234);
    (void)net::session::receive_client_packet(session, datagram);
    const std::uint64_t messages = session.received_messages;
    if (net::session::receive_client_packet(session, datagram)) __builtin_trap();
    if (session.received_messages != messages) __builtin_trap();
  } else {
    net::ClientSession session = net::session::new_client_session(peer, 0x1234);
    (void)net::session::receive_server_message(session, datagram);
    const std::uint64_t messages = session.received_messages;
    if (net::session::receive_server_message(session, datagram)) __builtin_trap();
    if (session.received_messages != messages) __builtin_trap();
  }
  return 0;
}
