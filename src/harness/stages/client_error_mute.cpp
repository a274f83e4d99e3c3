/*
 * Runs until the shared flag is set, taking one datagram at a time: receive, decode, and reply to
 * the sender only if it is a getinfo. The function owns its socket and a share of the flag, so
 * both outlive the caller's copies.
 */
#include "harness/stages/client_error_mute.h"

#include <string>
#include <variant>
#include <vector>

#include "net/oob.h"

namespace harness::client_error {

void mute_server(std::shared_ptr<const std::atomic<bool>> stop, net::UdpTransport socket) {
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  while (!stop->load()) {
    const auto got = socket.recv(buffer, kMuteWait);
    // A failed receive and a quiet 20 ms both lead back to the stop flag.
    if (!got || !*got) continue;
    const auto message = net::oob::decode(std::span(buffer).first((*got)->size));
    if (!message) continue;
    const auto* query = std::get_if<net::oob::GetInfo>(&*message);
    if (query == nullptr) continue;
    const net::oob::InfoResponse info{.info = {{"challenge", std::to_string(query->challenge)},
                                               {"protocol", "28"},
                                               {"hostname", "mute"},
                                               {"mapname", "mp_ruins"},
                                               {"gametype", "war"},
                                               {"sv_maxclients", "8"}}};
    socket.send((*got)->from, net::oob::encode(net::OobMessage(info)));
  }
}

}  // namespace harness::client_error
