// The net-rcon stage: a UDP socket administers a server of the driver's own process over the remote
// console. A wrong password is refused and logged; commands run and answer in print packets of at most one
// print chunk; requests from one address are rate limited; the commands around cvars, configuration files,
// perks, kicks and bans work, and kicks and bans reach real clients and the ban file.
//
//   auto report = harness::net_rcon::run(ctx);
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "harness/netclient/net_stage_client.h"
#include "harness/stage/stage.h"
#include "net/address.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "util/error.h"

namespace server {
struct GameClient;
struct Server;
}  // namespace server

namespace harness::net_rcon {

inline constexpr std::chrono::milliseconds kSpacing{600};
// The server doubles an address's window after a refused password: the next request waits out 1 s.
inline constexpr std::chrono::milliseconds kSpacingAfterRefusal{1'100};
inline constexpr std::chrono::seconds kPrintWait{10};
inline constexpr int kQuietPasses = 4;
inline constexpr std::string_view kOversizedPrint = "print text longer than the print chunk";

struct RconSocket {
  net::UdpTransport socket;
  net::Address server;
  std::chrono::nanoseconds last_request{};
  std::chrono::milliseconds spacing = kSpacing;  // before the next request
};

// The joined print texts that answered, none when no print came; the error is kOversizedPrint.
using Reply = std::expected<std::optional<std::string>, std::string>;

void send_rcon(RconSocket& socket, std::string_view password, std::string_view command);
// Runs the server (and pumps the client) in 16 ms passes, reading prints, until 4 passes in a row brought
// none after the first, or 10 s passed.
Reply collect_prints(RconSocket& socket, server::Server& server, NetStageClient* client);
// Keeps the requests apart, sends, and collects the answer.
Reply rcon(RconSocket& socket, server::Server& server, NetStageClient* client, std::string_view password,
           std::string_view command);

// The first line holding "human1", or empty.
std::string_view row_of(std::string_view text);
// The first in-game record named exactly "human4" that is no bot; 0 for none.
std::uint16_t human_slot(std::span<const server::GameClient> clients);
// Whether a line of the text is exactly "127.0.0.1".
bool lists_loopback(std::string_view text);
// Whether a status row of a person reads right: nine fields, the address seventh, a ping or CNCT third.
bool is_person_row(std::string_view row);

// The perk's bit in a game client's perk set.
std::optional<std::uint32_t> perk_bit(std::string_view perk);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::net_rcon
