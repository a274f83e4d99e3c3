// The net-master stage: the master-server road inside the driver. A master list and three game servers
// (two public, one private) run on threads of their own over loopback UDP; a client that asks the master as
// a server browser does (a challenge, the list, each listed server's info) must see exactly the two public
// servers by name, and once one of them is stopped it must drop off while the other stays.
//
//   auto report = harness::net_master::run(ctx);
//
// `server_thread` and `master_thread` are the bodies of those threads; other stages reuse them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "harness/stage/stage.h"
#include "net/address.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "util/channel.h"
#include "util/error.h"

namespace harness::net_master {

inline constexpr std::chrono::seconds kStartWait{90};
inline constexpr std::chrono::seconds kPhaseWait{90};
inline constexpr std::chrono::seconds kQueryLength{3};
inline constexpr std::chrono::milliseconds kServerSlice{30};
inline constexpr std::chrono::milliseconds kMasterWait{20};
inline constexpr std::uint32_t kProbeChallenge = 1;

// A server thread's one word: its UDP port, or why it did not start.
using StartWord = std::variant<std::uint16_t, std::string>;
using StartChannel = util::Channel<StartWord>;

// A game server with that host name that reports to the master, until `stop` is set; it sends its port
// (or its failure) once over the channel.
void server_thread(std::filesystem::path install, std::string host_name, bool is_public, net::Address master,
                   std::shared_ptr<const std::atomic<bool>> stop, std::shared_ptr<StartChannel> started);
// A master list answering on the socket until `stop` is set.
void master_thread(net::UdpTransport socket, std::shared_ptr<const std::atomic<bool>> stop);

struct ServerHandle {
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<StartChannel> started;
  std::jthread thread;
};
ServerHandle spawn_master_server(const std::filesystem::path& install, const net::Address& master, std::string host_name,
                                 bool is_public);

// One browser-style query of 3 s: the host names of the servers that answered, sorted in byte order.
util::Result<std::vector<std::string>> master_query(const net::Address& master);

// The names as a list of quoted texts: ["Alpha", "Bravo"].
std::string list_text(const std::vector<std::string>& names);

// One phase: queries until a list equals `wanted` (nothing then), or until a query ends past the 90 s
// deadline ("{missed}; last: {list}"); a query's error is the failure.
using Query = std::function<util::Result<std::vector<std::string>>()>;
std::optional<std::string> await_list(const Query& query, const std::vector<std::string>& wanted, std::string_view missed,
                                      const platform::Clock& clock = platform::system_clock());

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::net_master
