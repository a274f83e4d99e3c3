/*
 * Runs one network pass of the server. handle_packet turns the waiting packets into events, then
 * sends connects to admit_connect, file and manifest requests to their answerers, and holds rcon
 * requests back for the end of the pass. In between come voice, client commands, drops and the
 * start of clients whose wait is over. An accepted connect goes on to take_client, which fills the
 * record and queues the game state, while a refused one ends in refuse_connect with a single text.
 * The client slots of NetServer are the shared state, and a slot can empty in mid-pass, so later
 * steps check it again.
 */
#include <algorithm>
#include <array>
#include <thread>

#include <fmt/format.h>

#include "logging/log.h"
#include "server/core/ban.h"
#include "server/core/info.h"
#include "server/core/map_start.h"
#include "server/core/server.h"
#include "server/core/words.h"
#include "server/net/network.h"

namespace server {
namespace {

using std::chrono::nanoseconds;

constexpr std::string_view kTarget = "server::server";
// The refusal texts reach the player word for word, and the tests compare them whole, so a
// rewording has to be made there too.
constexpr std::string_view kTooSoon = "Reconnecting too soon.";
constexpr std::string_view kBanned = "You are banned from this server.";
constexpr std::string_view kUnpure =
    "Unpure client detected: your ZQD files differ from this server's (sv_pure is on). Verify your game files, and "
    "remove extra .zqd files from main and the mod folder.";
constexpr std::string_view kBadPassword = "Invalid password.";
constexpr std::string_view kHighPingsOnly = "Server is for high pings only.";
constexpr std::string_view kLowPingsOnly = "Server is for low pings only.";
constexpr std::string_view kTooManyFromAddress = "Too many connections from your address.";
constexpr std::uint8_t kSpectatorMovement = 4;

// The info and status answers of one pass, each built the first time a query of the pass asks for it.
class PassInfo final : public net::netsv::InfoSource, public StatusSource {
 public:
  explicit PassInfo(const Server& server) : server_(server) {}

  net::InfoList server_info() const override {
    if (!info_) info_ = server::server_info(server_);
    return *info_;
  }
  net::oob::StatusResponse status() const override {
    if (!status_) {
      InfoData data = info_pairs(server_);
      net::oob::StatusResponse answer;
      answer.info = std::move(data.pairs);
      answer.players.reserve(data.players.size());
      for (InfoPlayer& player : data.players) answer.players.push_back({player.score, player.ping, std::move(player.name)});
      status_ = std::move(answer);
    }
    return *status_;
  }

 private:
  const Server& server_;
  // Mutable because the interfaces' methods are const. The object is handed only to
  // process_packets, which returns before admit_connect runs, so a cached answer does not count
  // clients admitted in the same pass.
  mutable std::optional<net::InfoList> info_;
  mutable std::optional<net::oob::StatusResponse> status_;
};

// Leaves out the port, so two clients behind one address match. The qport tells them apart where
// that matters.
bool same_ip(const net::Address& a, const net::Address& b) { return a.family == b.family && a.ip == b.ip; }

// Keeps a time-out of 0 or below from dropping clients at once: 0 and -5 both give 1 s.
std::chrono::seconds at_least_one_second(std::int32_t seconds) { return std::chrono::seconds(std::max(seconds, 1)); }

// Runs on each pass while master_reporting is set. What goes out, and to whom, is whatever
// services->heartbeat returns.
void send_heartbeats(Server& server, NetState& state, NetServer& net) {
  const bool is_public = cvar::get_int(server.cvars, "sv_public") != 0;
  std::array<std::string, 5> masters;
  for (std::size_t i = 0; i < masters.size(); ++i) {
    masters[i] = std::string(cvar::get_string(server.cvars, fmt::format("sv_master{}", i + 1)));
  }
  for (const auto& [to, message] : state.services->heartbeat(server, is_public, masters)) {
    net.transport->send(to, net::oob::encode(message));
  }
}

// Drops closed connections first, then silent clients, then overflowed ones. A dropped slot is
// empty for the later loops, so a client that fits two cases leaves once, under the first reason.
void drop_clients(Server& server, NetServer& net) {
  for (const net::Address& closed : net.transport->take_closed()) {
    // The closed address is unmapped before the lookup, so an IPv4 address in its IPv6-mapped form
    // still finds its record.
    if (const auto slot = netsv::find_client_by_address(net.clients, net::unmapped(closed))) {
      drop_client(server, *slot, DropReason::LeftGame);
    }
  }
  const nanoseconds now = net.clock->now();
  for (std::size_t n = 0; n < net.clients.size(); ++n) {
    const auto& slot = net.clients[n];
    if (!slot) continue;
    // A client that has sent no valid packet yet is held to the connect time-out instead of the
    // normal one. Silence of exactly the limit is still allowed: with 45 s, the drop comes at
    // 45.001 s.
    const nanoseconds limit = slot->heard_from ? net.timeout : net.connect_timeout;
    if (now - slot->last_packet_at <= limit) continue;
    net.clients_timed_out += 1;
    drop_client(server, static_cast<std::uint16_t>(n), DropReason::TimedOut);
  }
  for (std::size_t n = 0; n < net.clients.size(); ++n) {
    if (net.clients[n] && net.clients[n]->overflowed) drop_client(server, static_cast<std::uint16_t>(n), DropReason::CommandOverflow);
  }
}

void begin_due_clients(Server& server) {
  for (std::size_t i = 0; i < server.pending_stats.size();) {
    // Copied out, not bound by reference, because the erase below would leave a reference pointing
    // at another entry. The index moves on only when nothing was erased: after entry 0 goes, the
    // old entry 1 sits at 0 and is looked at next.
    const auto [slot, deadline] = server.pending_stats[i];
    if (deadline > server.level_time) {
      ++i;
      continue;
    }
    server.pending_stats.erase(server.pending_stats.begin() + static_cast<std::ptrdiff_t>(i));
    if (server.vm) begin_client(server, slot);
  }
}

// Refused when the texts differ; the private password admits past g_password.
std::optional<bool> check_passwords(const Server& server, std::string_view given) {
  // Three results: true for a private client, false for an ordinary one, nullopt for a refusal.
  // The private password is tried first and only when set, since an empty one would match a client
  // that gave none.
  const std::string_view private_password = cvar::get_string(server.cvars, "sv_privatePassword");
  if (!private_password.empty() && same_password(private_password, given)) return true;
  std::string_view password = cvar::get_string(server.cvars, "g_password");
  if (password == "none") password = {};
  if (!password.empty() && !same_password(password, given)) return std::nullopt;
  return false;
}

// A limit of 0 or below is off, which also keeps the casts to unsigned from wrapping. The limits
// themselves pass: with a minimum of 100, 99 is refused and 100 is admitted.
std::optional<std::string_view> ping_refusal(const Server& server, std::uint32_t ping) {
  const std::int32_t min_ping = cvar::get_int(server.cvars, "sv_minPing");
  const std::int32_t max_ping = cvar::get_int(server.cvars, "sv_maxPing");
  if (min_ping > 0 && ping < static_cast<std::uint32_t>(min_ping)) return kHighPingsOnly;
  if (max_ping >= 1 && ping > static_cast<std::uint32_t>(max_ping)) return kLowPingsOnly;
  return std::nullopt;
}

std::size_t records_from_ip(const NetServer& net, const net::Address& from) {
  return static_cast<std::size_t>(std::ranges::count_if(net.clients, [&](const auto& slot) {
    return slot && same_ip(slot->session.remote, from);
  }));
}

// Expects a slot already granted by connect_client. accept_connection must come before the record
// is dereferenced, and the game state is queued before the ambient track so that the client gets
// the map first.
void take_client(Server& server, NetServer& net, const event::Connect& event, std::uint16_t slot, std::string name,
                 bool private_client) {
  const net::netsv::Connect& request = event.request;
  server.level.clients.at(slot).from_loopback = is_loopback_address(request.from);
  // The event is const, so the cleaned name goes into a copy and the raw one never reaches the
  // record.
  net::netsv::Connect accepted = request;
  accepted.name = name;
  netsv::accept_connection(net, slot, accepted, "");
  NetClient& record = *net.clients[slot];
  record.private_slot = private_client;
  netsv::apply_userinfo_rates(net, slot, "");
  for (std::string& text : netsv::send_gamestate(server, server.map_name.value_or(""))) {
    netsv::send_reliable_owned(record, std::move(text));
  }
  if (server.level.ambient_track) netsv::send_reliable(record, *server.level.ambient_track);
  const std::string from = net::format_address(request.from);
  logging::info(kTarget, "client connected", {{"client", slot}, {"name", name}, {"from", logging::Display{from}}});
  print(server, fmt::format("{} connected as client {} from {}\n", name, slot, from));
}

}  // namespace

void refuse_connect(NetServer& net, const net::Address& to, std::string_view reason) {
  static logging::dedup::DedupSite site;
  // Checked first so that the address is not formatted when the line would not be logged. The
  // client gets its answer either way.
  if (logging::enabled(logging::Level::Info, kTarget)) {
    const std::string from = net::format_address(to);
    logging::info(site, reason, kTarget, "connect refused", {{"from", logging::Display{from}}, {"why", reason}});
  }
  netsv::send_oob_text(net, to, reason);
}

// Called when a client's wait runs out. The record is filled in before "begin" is notified, so
// that what run_pending_calls runs finds the client in game.
void begin_client(Server& server, std::uint16_t client) {
  GameClient& record = server.level.clients.at(client);
  record.connection_state = GameClient::kInGame;
  record.ps.move_type = kSpectatorMovement;
  record.entry_time = server.level_time;
  server.game->notify_entity(server, client, "begin", "");
  server.game->run_pending_calls(server);
}

void admit_connect(Server& server, NetServer& net, const event::Connect& event) {
  const net::netsv::Connect& request = event.request;
  const net::Address& from = request.from;
  const nanoseconds now = net.clock->now();

  for (std::size_t n = 0; n < net.clients.size(); ++n) {
    const auto& slot = net.clients[n];
    // Same IP and same qport mean the same client, even when its port has changed.
    if (!slot || slot->session.qport != request.qport || !same_ip(slot->session.remote, from)) continue;
    if (slot->session.remote == from && (!slot->heard_from || event.unanswered_copy)) {
      // The client missed the answer, or sent the connect again before the answer reached it: the same answer
      // again, and still one client. Judged by the slot as the connect arrived, since the client's first
      // packets may follow a resent connect within one pass.
      net.transport->send(from, net::oob::encode(net::oob::ConnectResponse{}));
      return;
    }
    const auto limit = std::chrono::seconds(std::max(cvar::get_int(server.cvars, "sv_reconnectlimit"), 0));
    // The cast drops fractions, so with a limit of 3 a reconnect after 2.9 s counts as 2 and is
    // refused, while one at 3.0 s passes. A limit of 0 refuses none.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - slot->connected_at) < limit) {
      refuse_connect(net, from, kTooSoon);
      return;
    }
    // The old client goes before the checks below, so its record no longer counts against
    // sv_maxClientsPerIP and its slot is free for the new one.
    drop_client(server, static_cast<std::uint16_t>(n), DropReason::LeftGame);
    break;
  }
  if (ban::is_banned(net.bans, now, from)) return refuse_connect(net, from, kBanned);
  if (cvar::get_int(server.cvars, "sv_pure") != 0) {
    const std::uint32_t checksum = server.content ? server.content->pure_checksum(server) : kNoArchivesChecksum;
    if (checksum != request.pure) return refuse_connect(net, from, kUnpure);
  }
  const auto private_client = check_passwords(server, request.password);
  // Tests whether there is a verdict, not its value: false inside the optional is an ordinary
  // client and goes on.
  if (!private_client) return refuse_connect(net, from, kBadPassword);
  const bool local = netsv::is_local_address(from);
  if (event.ping_estimate_ms && !local) {
    if (const auto refusal = ping_refusal(server, *event.ping_estimate_ms)) return refuse_connect(net, from, *refusal);
  }
  const std::int32_t per_address = cvar::get_int(server.cvars, "sv_maxClientsPerIP");
  // The new client has no record yet, hence >=: with a limit of 2, two records refuse the third
  // connect.
  if (per_address > 0 && !local && records_from_ip(net, from) >= static_cast<std::size_t>(per_address)) {
    return refuse_connect(net, from, kTooManyFromAddress);
  }
  std::string name = clean_player_name(request.name);
  // Comes last because it takes a slot in the game; the refusals above must not leave one
  // occupied. Its error text, such as a full server or no map, goes to the player as it is.
  const auto slot = connect_client(server, name, nullptr, *private_client);
  if (!slot) return refuse_connect(net, from, slot.error());
  take_client(server, net, event, *slot, std::move(name), *private_client);
}

void handle_packet(Server& server, NetState& state, nanoseconds timeout) {
  if (!state.net) {
    // Waits the time the poll would have taken, so the caller's loop does not spin.
    std::this_thread::sleep_for(timeout);
    return;
  }
  NetServer& net = *state.net;
  if (server.master_reporting) send_heartbeats(server, state, net);
  const PassInfo info(server);
  // The settings are read anew on each pass, so a changed cvar takes effect without a restart.
  net.timeout = at_least_one_second(cvar::get_int(server.cvars, "sv_timeout"));
  net.connect_timeout = at_least_one_second(cvar::get_int(server.cvars, "sv_connectTimeout"));
  net.ping_limits_active =
      cvar::get_int(server.cvars, "sv_minPing") != 0 || cvar::get_int(server.cvars, "sv_maxPing") != 0;

  // Rounded up, so a wait of 200 µs becomes 1 ms and not 0. The rcon pointers below point into
  // this vector, which is const and outlives them.
  const std::vector<PacketEvent> events =
      netsv::process_packets(net, std::chrono::ceil<std::chrono::milliseconds>(timeout), info, info);
  std::vector<const event::Rcon*> rcon;
  for (const PacketEvent& packet : events) {
    if (const auto* connect = std::get_if<event::Connect>(&packet)) {
      admit_connect(server, net, *connect);
    } else if (const auto* file = std::get_if<event::GetFile>(&packet)) {
      answer_file_request(server, state, net, *file);
    } else if (const auto* manifest = std::get_if<event::GetManifest>(&packet)) {
      answer_manifest_request(server, state, net, *manifest);
    } else {
      rcon.push_back(&std::get<event::Rcon>(packet));
    }
  }

  // Taken by swapping with lists kept from the last pass, so that a steady pass allocates nothing here.
  state.voice.clear();
  state.voice.swap(net.voice_queue);
  relay_voice(server, net, state.voice);
  state.commands.clear();
  state.commands.swap(net.client_commands);
  for (const auto& [client, line] : state.commands) {
    // A reconnect handled above may have emptied the slot after its commands were read.
    if (client < net.clients.size() && net.clients[client]) run_client_command(server, state, net, client, line);
  }

  drop_clients(server, net);
  begin_due_clients(server);
  // Answered last, so a remote command finds the clients as this pass's drops and begins have left
  // them.
  for (const event::Rcon* request : rcon) answer_rcon(server, state, *request);
}

}  // namespace server
