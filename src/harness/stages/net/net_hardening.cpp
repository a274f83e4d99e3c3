/*
 * Drives a real server and its UDP clients from one loop: packets are handled while wait_until or
 * query_info gives the server time, and the clients are pumped in wait_until. run takes one server
 * through two set-ups in a fixed order, first 34 public clients on 40 slots, then four slots with
 * two of them private, and empties it in between so that counts start from zero. What the server
 * gets wrong ends as a failed report, while trouble with the password, the info socket or a
 * client's connect ends as an error.
 */
#include "harness/stages/net/net_hardening.h"

#include <array>
#include <functional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/stages/common/net_server.h"
#include "harness/stages/common/support.h"
#include "net/oob.h"
#include "platform/clock.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/server.h"
#include "util/check.h"

namespace harness::net_hardening {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kName = "net-hardening";
constexpr std::string_view kPrivateName = "human104";
// The second set-up numbers its clients from 101, apart from the first 34. The two public ones
// take 101 and 102, the loop's end being exclusive, and the refused one takes 103.
constexpr std::uint16_t kPublicFirst = 101;
constexpr std::uint16_t kPublicThird = 103;
constexpr std::uint16_t kPrivateIndex = 104;

StageReport failed(std::string reason) { return StageReport::failed(std::string(kName), std::move(reason)); }

// Stops at the first line that fails, so later lines are not run. The callers put the map line
// last because the slot settings before it take effect at the map start.
std::optional<std::string> exec_lines(server::Server& server, std::span<const std::string> lines) {
  for (const std::string& line : lines) {
    if (auto error = server::exec_text(server, line)) return fmt::format("{}: {}", line, *error);
  }
  return std::nullopt;
}

// The pointers go into the vector's own storage, so the list is built anew for each wait; an erase
// or a growth of the vector would leave an older list pointing at the wrong clients.
std::vector<NetStageClient*> pointers(std::vector<NetStageClient>& clients) {
  std::vector<NetStageClient*> out;
  out.reserve(clients.size());
  for (NetStageClient& client : clients) out.push_back(&client);
  return out;
}

}  // namespace

std::vector<std::size_t> occupied_slots(std::span<const server::GameClient> clients, std::size_t start, std::size_t end) {
  ORVIK_CHECK(start <= end && end <= clients.size(), "occupied_slots: start <= end <= the number of clients");
  std::vector<std::size_t> slots;
  for (std::size_t slot = start; slot < end; ++slot) {
    // Whatever is not free counts, so a client that is still connecting already holds its slot.
    if (clients[slot].connection_state != server::GameClient::kFree) slots.push_back(slot);
  }
  return slots;
}

std::optional<std::size_t> private_slot_of(std::span<const server::GameClient> clients) {
  for (std::size_t slot = 0; slot < clients.size(); ++slot) {
    // The free test comes first so that a name left in a freed record cannot match.
    if (clients[slot].connection_state != server::GameClient::kFree && clients[slot].name == kPrivateName) return slot;
  }
  return std::nullopt;
}

std::optional<net::InfoList> query_info(server::Server& server, net::UdpTransport& socket, const net::Address& to) {
  (void)socket.send_to(to, net::oob::encode(net::oob::GetInfo{.challenge = kInfoChallenge}));
  const platform::Clock& clock = platform::system_clock();
  const auto deadline = clock.now() + kInfoWait;
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  // The query is sent once, and this loop gives the server the time to answer it. After each slice
  // the socket is drained, since several packets may be waiting.
  while (clock.now() < deadline) {
    server::run_for(server, 10ms);
    for (;;) {
      const auto got = socket.recv(buffer, 1ms);
      // An error and an empty socket both end just this drain; the outer loop goes on until the
      // deadline.
      if (!got || !*got) break;
      const auto message = net::oob::decode(std::span(buffer).first((*got)->size));
      // Packets that do not decode, or that hold another kind of message, are passed over instead
      // of ending the wait.
      if (const auto* info = message ? std::get_if<net::oob::InfoResponse>(&*message) : nullptr) return info->info;
    }
  }
  return std::nullopt;
}

std::optional<std::string> configure_private_slots(server::Server& server, std::string_view password) {
  const std::array<std::string, 4> lines = {"set sv_maxclients 4", "set sv_privateClients 2",
                                            fmt::format("set sv_privatePassword {}", password), "map mp_ruins"};
  return exec_lines(server, lines);
}

bool wait_until(server::Server& server, std::span<NetStageClient* const> clients, std::chrono::milliseconds limit,
                const std::function<bool()>& done) {
  const platform::Clock& clock = platform::system_clock();
  const auto deadline = clock.now() + limit;
  // Testing before the loop lets a condition that already holds succeed even with a limit of zero.
  if (done()) return true;
  while (clock.now() < deadline) {
    server::run_for(server, kPassSlice);
    // The server runs first and the clients answer after it, so done is judged on a state where
    // both sides had their turn.
    for (NetStageClient* client : clients) client->pump();
    if (done()) return true;
  }
  return false;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return stages::skipped(kName, "install not found");
  // The private password is this run's own: a fixed one would let anyone who read the driver in.
  auto password = stages::random_secret("pv", "s");
  if (!password) return std::unexpected(std::move(password.error()));
  const std::vector<std::string> words = {"+set", "net_port", "0"};
  auto made = stages::new_server(*ctx.install, words, ctx.stage_dir);
  if (!made) return failed(std::move(made.error()));
  server::Server& server = **made;
  const auto address = stages::local_address(server);
  if (!address) return stages::skipped(kName, "cannot bind a UDP socket");

  const std::array<std::string, 5> setup = {"set g_gametype war", "set scr_war_timelimit 0", "set scr_war_scorelimit 0",
                                            "set sv_maxclients 40", "map mp_ruins"};
  if (auto error = exec_lines(server, setup)) return failed(std::move(*error));
  // The count is read from the running level, not from the variable, since a latched value shows
  // in the variable's setting before it is in force.
  if (server.level.client_count != 40) return failed(fmt::format("sv_maxclients did not apply: {}", server.level.client_count));

  auto info_socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!info_socket) return util::fail(info_socket.error().message());

  std::vector<NetStageClient> clients;
  clients.reserve(kFirstClients);
  for (std::uint16_t index = 1; index <= kFirstClients; ++index) {
    // The empty last argument is the password, which makes these public clients.
    auto client = NetStageClient::connect(*address, index, "");
    if (!client) return util::fail(client.error().message());
    clients.push_back(std::move(*client));
  }
  // The inner lambda copies wanted because it outlives this call, and refers to the server so that
  // each test sees the current count.
  const auto count_is = [&](std::size_t wanted) { return [&server, wanted] { return stages::client_count(server) == wanted; }; };

  if (!wait_until(server, pointers(clients), 120s, count_is(kFirstClients))) {
    return failed(fmt::format("{} of {} clients got a slot", stages::client_count(server), kFirstClients));
  }
  auto info = query_info(server, *info_socket, *address);
  if (!info) return failed("getinfo was not answered");
  const std::string_view joined = stages::info_value(*info, "clients");
  const std::string_view max_clients = stages::info_value(*info, "sv_maxclients");
  // 34 joined is more than the 32 the server was booted for, so this also shows that the raised
  // limit holds for real clients and not just in the reply.
  if (joined != "34" || max_clients != "40") {
    return failed(fmt::format("getinfo: clients {} sv_maxclients {}", stages::quoted(joined), stages::quoted(max_clients)));
  }

  {
    // The client is moved out and erased first, so the pointer list of the next wait leaves it out
    // and the other 33 go on being pumped.
    NetStageClient first = std::move(clients.front());
    clients.erase(clients.begin());
    net::client::close_connection(first.connection);
    if (!wait_until(server, pointers(clients), 10s, count_is(kFirstClients - 1))) {
      return failed("a client's disconnect did not free its slot");
    }
  }
  for (NetStageClient& client : clients) net::client::close_connection(client.connection);
  // Closing sends nothing to the count by itself; the server has to run before the slots come
  // free. The client objects stay alive until the count is zero and are then cleared.
  if (!wait_until(server, pointers(clients), 20s, count_is(0))) {
    return failed(fmt::format("{} clients left after everyone disconnected", stages::client_count(server)));
  }
  clients.clear();

  if (auto error = configure_private_slots(server, *password)) return failed(std::move(*error));
  std::vector<NetStageClient> pair;
  for (std::uint16_t index = kPublicFirst; index < kPublicThird; ++index) {
    auto client = NetStageClient::connect(*address, index, "");
    if (!client) return util::fail(client.error().message());
    pair.push_back(std::move(*client));
  }
  if (!wait_until(server, pointers(pair), 120s, count_is(2))) return failed("the public slots did not fill");
  const auto& records = server.level.clients;
  const std::vector<std::size_t> held = occupied_slots(records, 0, records.size());
  // Private slots are the lowest ones, so with two of them public clients must sit at 2 or above:
  // slots 2 and 3 pass, 1 and 2 fail.
  if (held.size() != 2 || held[0] < 2 || held[1] < 2) {
    return failed(fmt::format("the public clients hold slots [{}]", fmt::join(held, ", ")));
  }

  auto third = NetStageClient::connect(*address, kPublicThird, "");
  if (!third) return util::fail(third.error().message());
  NetStageClient* third_list[] = {&*third};
  // The state is read anew on each call, so the same lambda serves as the wait's condition and as
  // the check after it.
  const auto refusal = [&]() -> std::optional<std::string> {
    const auto* refused = std::get_if<net::connection::Refused>(&third->connection.state);
    return refused ? std::optional<std::string>(refused->reason) : std::nullopt;
  };
  // The wait's result is not needed: after a time-out refusal() is empty, which differs from the
  // expected text and fails the next check.
  wait_until(server, third_list, 120s, [&] { return refusal().has_value(); });
  if (refusal() != "Server is full.") {
    return failed(fmt::format("a third public client was not refused as full: {}", stages::optional_quoted(refusal())));
  }

  info = query_info(server, *info_socket, *address);
  if (!info) return failed("getinfo was not answered");
  // Four slots less the two free private ones leave 2 to be shown.
  if (const std::string_view shown = stages::info_value(*info, "sv_maxclients"); shown != "2") {
    return failed(fmt::format("getinfo with the private slots free: sv_maxclients {}", stages::quoted(shown)));
  }

  auto holder = NetStageClient::connect(*address, kPrivateIndex, *password);
  if (!holder) return util::fail(holder.error().message());
  NetStageClient* holder_list[] = {&*holder};
  // Three means the two public clients plus this one, so losing a public client would fail here as
  // well.
  if (!wait_until(server, holder_list, 120s, count_is(3))) return failed("the person with the private password was not let in");
  const std::optional<std::size_t> slot = private_slot_of(server.level.clients);
  // The mirror of the check on the public clients: the password has to lead to slot 0 or 1.
  if (!slot || *slot > 1) {
    return failed(fmt::format("the private password gave slot {}",
                              stages::optional_number(slot ? std::optional<std::uint64_t>(*slot) : std::nullopt)));
  }

  StageReport report = StageReport::make(std::string(kName), Status::Passed);
  report.notes.push_back(fmt::format(
      "{} clients joined a server booted for 32 after sv_maxclients 40 was latched; getinfo showed them; disconnect freed a "
      "slot at once; private slots: public clients kept out of them and refused as full, the password gave slot {}",
      kFirstClients, *slot));
  return report;
}

}  // namespace harness::net_hardening
