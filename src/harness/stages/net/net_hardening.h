// The net-hardening stage: the server's client-slot accounting with real UDP clients. A latched
// sv_maxclients of 40 applies at the next map start, getinfo counts 34 joined clients, a disconnect frees
// its slot at once (far inside the client time-out), and with four slots of which two are private the
// public clients are kept out of the private ones, the next public client is refused as full, and the
// private password lets a client in.
//
//   auto report = harness::net_hardening::run(ctx);
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/netclient/net_stage_client.h"
#include "harness/stage/stage.h"
#include "net/address.h"
#include "net/info.h"
#include "net/transport.h"
#include "util/error.h"

namespace server {
struct GameClient;
struct Server;
}  // namespace server

namespace harness::net_hardening {

inline constexpr std::size_t kFirstClients = 34;
inline constexpr std::uint32_t kInfoChallenge = 7;
inline constexpr std::chrono::seconds kInfoWait{5};
inline constexpr std::chrono::milliseconds kPassSlice{16};

// The slot numbers s with start <= s < end whose connection is not free, ascending. Needs
// start <= end <= the number of records.
std::vector<std::size_t> occupied_slots(std::span<const server::GameClient> clients, std::size_t start, std::size_t end);

// The first occupied game client named exactly "human104".
std::optional<std::size_t> private_slot_of(std::span<const server::GameClient> clients);

// Sends getinfo 7 from the socket and runs the server in 10 ms slices until an infoResponse arrives from
// anyone, for at most 5 s.
std::optional<net::InfoList> query_info(server::Server& server, net::UdpTransport& socket, const net::Address& to);

// The console lines that make four slots of which two are private, for the password; the first failure as
// "{line}: {error}".
std::optional<std::string> configure_private_slots(server::Server& server, std::string_view password);

// Passes of 16 ms of server time and one pump of each client, until `done` holds (tested before the first
// pass too); false once `limit` has passed without it.
bool wait_until(server::Server& server, std::span<NetStageClient* const> clients, std::chrono::milliseconds limit,
                const std::function<bool()>& done);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::net_hardening
