/*
 * Runs a master list and three game servers on threads of their own and asks the master for
 * servers as a browser would. The master's socket is bound first, because each server is started
 * with its address. Each server thread sends one word over its channel, its port or a failure, and
 * the queries begin after all three have reported. The phases then compare whole name lists, once
 * with all servers up and once after one has been stopped. Whatever the verdict, the stop flags
 * are set before the threads are joined.
 */
#include "harness/stages/net/net_master.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "harness/stages/common/net_server.h"
#include "harness/stages/common/support.h"
#include "master/master_list.h"
#include "net/oob.h"
#include "platform/clock.h"
#include "server/core/console.h"
#include "server/core/server.h"

namespace harness::net_master {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kName = "net-master";

// A closed channel tells the stage that the thread ended, with or without its word.
struct CloseOnExit {
  StartChannel& channel;
  ~CloseOnExit() { channel.close(); }
};

// No word within kStartWait counts as a failure, as does a text. A port means the server is up and
// gives no failure. The servers are waited for in turn, so each wait begins when the one before it
// has ended.
std::optional<std::string> start_failure(std::shared_ptr<StartChannel>& started) {
  const auto word = started->recv_for(kStartWait);
  if (!word) return std::string("a server did not start");
  if (const auto* failure = std::get_if<std::string>(&*word)) return *failure;
  return std::nullopt;
}

}  // namespace

void server_thread(std::filesystem::path install, std::string host_name, bool is_public, net::Address master,
                   std::shared_ptr<const std::atomic<bool>> stop, std::shared_ptr<StartChannel> started) {
  // Declared before the server, so it is destroyed after it: the channel closes once the server is
  // gone, on the early returns as well.
  const CloseOnExit closing{*started};
  // Port 0 lets the system choose a free port, so several servers can run side by side.
  const std::vector<std::string> words = {"+set", "net_port",   "0",  "+set", "sv_hostname", host_name, "+set", "sv_public",
                                          is_public ? "1" : "0", "+set", "sv_master1", net::format_address(master)};
  auto made = stages::new_server(install, words);
  if (!made) {
    started->try_send(std::move(made.error()));
    return;
  }
  server::Server& server = **made;
  // As the dedicated program does before its loop: this server announces itself.
  server.master_reporting = true;
  const auto address = stages::local_address(server);
  if (!address) {
    started->try_send(std::string("cannot bind a UDP socket"));
    return;
  }
  // The settings come before the map line so that they are in place when the level starts. The
  // first line that fails ends the thread with its text.
  for (const std::string_view line : {"set g_gametype war", "set scr_war_timelimit 0", "set scr_war_scorelimit 0", "map mp_ruins"}) {
    if (auto error = server::exec_text(server, line)) {
      started->try_send(fmt::format("{}: {}", line, *error));
      return;
    }
  }
  // Sent after the map has loaded, so whoever receives the port can expect a running level.
  started->try_send(address->port);
  while (!stop->load()) server::run_for(server, kServerSlice);
  // Dropping the server sends its flatline to the master.
}

void master_thread(net::UdpTransport socket, std::shared_ptr<const std::atomic<bool>> stop) {
  const platform::Clock& clock = platform::system_clock();
  auto list = master::MasterList::create(clock.now());
  if (!list) return;
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  while (!stop->load()) {
    // The wait is bounded by kMasterWait so that the stop flag and the expiry below get their turn
    // when no packets arrive.
    const auto got = socket.recv(buffer, kMasterWait);
    if (got && *got) {
      if (auto message = net::oob::decode(std::span(buffer).first((*got)->size))) {
        // One packet can lead to several replies, and each names its own destination.
        for (const master::Outgoing& reply : list->handle_packet((*got)->from, std::move(*message), clock.now())) {
          socket.send(reply.to, net::oob::encode(reply.message));
        }
      }
    }
    list->expire(clock.now());
  }
}

// The flag and the channel are shared between the handle and the thread, and the thread sees the
// flag as read-only. server_thread takes no stop token, so the jthread's own stop request does not
// end it: set the flag before the handle goes away, or the join in its destructor waits on.
ServerHandle spawn_master_server(const std::filesystem::path& install, const net::Address& master, std::string host_name,
                                 bool is_public) {
  ServerHandle handle{.stop = std::make_shared<std::atomic<bool>>(false), .started = std::make_shared<StartChannel>(1), .thread = {}};
  handle.thread = std::jthread(server_thread, install, std::move(host_name), is_public, master,
                               std::shared_ptr<const std::atomic<bool>>(handle.stop), handle.started);
  return handle;
}

// Challenge, list and infos are handled in one receive loop, each reply triggering the next
// request. Only a failed bind is an error. A master that does not answer gives an empty list.
util::Result<std::vector<std::string>> master_query(const net::Address& master) {
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!socket) return util::fail(socket.error().message());
  (void)socket->send_to(master, net::oob::encode(net::oob::GetChallenge{}));
  const platform::Clock& clock = platform::system_clock();
  const auto end = clock.now() + kQueryLength;
  std::vector<net::Address> listed;
  std::vector<std::pair<net::Address, std::string>> answers;
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  // The loop runs its full time even when names have come in, since nothing tells it how many
  // servers will still answer.
  while (clock.now() < end) {
    const auto got = socket->recv(buffer, 50ms);
    if (!got || !*got) continue;
    const net::Address from = (*got)->from;
    auto message = net::oob::decode(std::span(buffer).first((*got)->size));
    if (!message) continue;
    // Tested before the sender is compared with the master, because infos come from the game
    // servers themselves.
    if (const auto* info = std::get_if<net::oob::InfoResponse>(&*message)) {
      // An info counts only from an address the master has listed, so a server that answers
      // unlisted does not appear.
      if (std::ranges::find(listed, from) != listed.end()) answers.emplace_back(from, std::string(stages::info_value(info->info, "hostname")));
    } else if (from != master) {
      continue;
    } else if (const auto* challenge = std::get_if<net::oob::Challenge>(&*message)) {
      (void)socket->send_to(master, net::oob::encode(net::oob::GetServers{.challenge = challenge->challenge, .protocol = net::oob::kProtocol}));
    } else if (const auto* servers = std::get_if<net::oob::Servers>(&*message)) {
      for (const net::Address& address : servers->addresses) {
        // Noted before the request goes out, so the server's answer finds its address here.
        listed.push_back(address);
        (void)socket->send_to(address, net::oob::encode(net::oob::GetInfo{.challenge = kProbeChallenge}));
      }
    }
  }
  std::vector<std::string> names;
  for (auto& [from, name] : answers) names.push_back(std::move(name));
  // Answers arrive in any order. Sorting lets await_list compare the names with a fixed list.
  std::ranges::stable_sort(names);
  return names;
}

std::string list_text(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += stages::quoted(names[i]);
  }
  return out + "]";
}

// The list must equal `wanted` exactly, so an extra name is a miss too. The deadline is checked
// after a query that missed, which means a match in a query that ends late still counts.
std::optional<std::string> await_list(const Query& query, const std::vector<std::string>& wanted, std::string_view missed,
                                      const platform::Clock& clock) {
  const auto deadline = clock.now() + kPhaseWait;
  for (;;) {
    auto names = query();
    if (!names) return std::move(names.error().message);
    if (*names == wanted) return std::nullopt;
    if (clock.now() > deadline) return fmt::format("{}; last: {}", missed, list_text(*names));
  }
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return stages::skipped(kName, "install not found");
  auto master_socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!master_socket) return stages::skipped(kName, "cannot bind a UDP socket");
  // Read before the socket is moved into the master's thread.
  const net::Address master = master_socket->local_addr();
  auto master_stop = std::make_shared<std::atomic<bool>>(false);
  std::jthread master_worker(master_thread, std::move(*master_socket), std::shared_ptr<const std::atomic<bool>>(master_stop));

  struct Row {
    std::string_view host_name;
    bool is_public;
  };
  constexpr std::array<Row, 3> kServers = {{{"Alpha", true}, {"Bravo", true}, {"Hidden", false}}};
  std::vector<ServerHandle> servers;
  for (const Row& row : kServers) servers.push_back(spawn_master_server(*ctx.install, master, std::string(row.host_name), row.is_public));

  // The phases sit in a lambda so that their early returns still pass through the shutdown below.
  const auto verdict = [&]() -> util::Result<StageReport> {
    for (ServerHandle& handle : servers) {
      if (auto failure = start_failure(handle.started)) return StageReport::failed(std::string(kName), std::move(*failure));
    }
    const Query query = [&] { return master_query(master); };
    if (auto failure = await_list(query, {"Alpha", "Bravo"}, "the list never showed Alpha and Bravo")) {
      return StageReport::failed(std::string(kName), std::move(*failure));
    }
    // Stops Bravo alone. Alpha keeps running, so the second phase also shows that the master drops
    // just the one that ended.
    servers[1].stop->store(true);
    if (auto failure = await_list(query, {"Alpha"}, "the stopped server stayed listed")) {
      return StageReport::failed(std::string(kName), std::move(*failure));
    }
    const std::vector<std::string> notes = {"the client lists both public servers and not the private one",
                                            "the stopped server dropped off and the other stayed"};
    StageReport report = StageReport::make(std::string(kName), Status::Passed);
    report.notes = notes;
    return report;
  }();

  // All flags are set before the first join, so the threads wind down side by side and not one
  // after another.
  for (ServerHandle& handle : servers) handle.stop->store(true);
  master_stop->store(true);
  for (ServerHandle& handle : servers) handle.thread.join();
  master_worker.join();
  return verdict;
}

}  // namespace harness::net_master
