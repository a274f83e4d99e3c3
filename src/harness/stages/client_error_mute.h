// The mute server of the client-error stage: a UDP port that answers info queries like a server on
// mp_ruins but nothing else, so that a client which tries to join it waits in vain.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "net/transport.h"

namespace harness::client_error {

// How long one receive waits before the stop flag is read again.
inline constexpr std::chrono::milliseconds kMuteWait{20};

// The thread body (datagrams are read whole into a buffer of the transport's size, which holds any the game
// sends): until `stop` is set, a getinfo is answered with an info response (challenge, protocol,
// hostname "mute", mapname, gametype, sv_maxclients) and every other datagram is dropped.
void mute_server(std::shared_ptr<const std::atomic<bool>> stop, net::UdpTransport socket);

}  // namespace harness::client_error
