// One datagram at either end of a game session. The first byte picks the end (even: the server's end of a
// client with qport 0x1234, odd: the client's end); the rest is the datagram, netchan header included. It
// is offered twice. A datagram refused the first time changes nothing, so the second offer is refused the
// same way, but for one acknowledging commands never sent: only one such message in a row is refused, so the
// same datagram again is taken (and a third offer is then the duplicate). One taken is refused the next time
// by the netchan as a duplicate, before any reading.
#include <cstdint>
#include <span>

#include "net/session.h"

namespace {

template <class Session, class Receive>
void offer_twice(Session& session, std::span<const std::uint8_t> datagram, Receive receive) {
  bool taken = receive(session, datagram);
  if (!taken && (session.netchan.in_seq != 0 || session.last_received != 0)) __builtin_trap();
  if (!taken && session.refused_unsent_ack) taken = receive(session, datagram);
  const std::uint64_t messages = session.received_messages;
  const std::uint32_t in_seq = session.netchan.in_seq;
  if (receive(session, datagram)) __builtin_trap();
  if (taken && session.received_messages != messages) __builtin_trap();
  if (session.netchan.in_seq != in_seq) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> datagram(data + 1, size - 1);
  const net::Address peer = net::Address::v4({127, 0, 0, 1}, 28'960);
  if (data[0] % 2 == 0) {
    net::ServerSession session = net::session::new_server_session(peer, 0x1234);
    offer_twice(session, datagram, [](net::ServerSession& s, std::span<const std::uint8_t> d) {
      return net::session::receive_client_packet(s, d).has_value();
    });
  } else {
    net::ClientSession session = net::session::new_client_session(peer, 0x1234);
    offer_twice(session, datagram, [](net::ClientSession& s, std::span<const std::uint8_t> d) {
      return net::session::receive_server_message(s, d).has_value();
    });
  }
  return 0;
}
