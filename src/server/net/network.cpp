/*
 * Carries out the seam's calls on the NetServer held in `NetState::net`: most reach it through
 * `live()`, then act on a client slot or pass the work to the netsv functions or to `services`.
 * Clients cross a map change by `take_clients` and later `put_client`, their records travelling as
 * opaque `CarriedRecord`s. `RconThrottle` works in two steps, `admit` first and `record_verdict`
 * once the password is judged. The free functions at the end build the state from cvars and handle
 * password comparison and masking.
 */
#include "server/net/network.h"

#include <algorithm>

#include "net/server_command.h"
#include "server/core/ban.h"
#include "server/core/server.h"
#include "server/core/words.h"
#include "server/net/detail/password.h"
#include "server/net/services.h"
#include "util/ascii.h"
#include "util/check.h"

namespace server {
namespace {

constexpr std::size_t kStandardSlots = 32;
// Upper bound for both `network_slots` and `resize_clients`, so the two must keep agreeing on it.
constexpr std::size_t kMostSlots = 64;

// A client record on its way over a map change.
struct CarriedNetClient final : CarriedRecord {
  explicit CarriedNetClient(NetClient held) : record(std::move(held)) {}
  NetClient record;
};

}  // namespace

// A refused request leaves `last_accepted` alone, so retrying early doesn't lengthen the wait.
// With a 500 ms window and an admission at 0 ms, a request at 499 ms is refused and one at 500 ms
// is admitted.
bool RconThrottle::admit(const net::Address& from, std::chrono::nanoseconds now) {
  const net::Address ip = ban::ip_of(from);
  if (const auto it = entries_.find(ip); it != entries_.end()) {
    if (now - it->second.last_accepted < it->second.window) return false;
    it->second.last_accepted = now;
    return true;
  }
  if (entries_.size() >= kRconThrottleAddresses) {
    // A full table forgets the address heard from longest ago; one scan, only when a new address comes.
    const auto oldest = std::ranges::min_element(entries_, {}, [](const auto& entry) { return entry.second.last_accepted; });
    // Erasing before the insert keeps the table within its limit, and the table can't be empty
    // here, so `oldest` is a valid iterator.
    entries_.erase(oldest);
  }
  entries_.emplace(ip, Entry{now, kRconWindow});
  return true;
}

// Does nothing unless `admit` has made an entry that is still in the table. Refusals in a row give
// 1, 2, 4, 8 and 16 s, then 30 s, where the doubled 32 s is capped.
void RconThrottle::record_verdict(const net::Address& from, bool accepted) {
  const auto it = entries_.find(ban::ip_of(from));
  if (it == entries_.end()) return;
  it->second.window = accepted ? std::chrono::nanoseconds(kRconWindow)
                               : std::min<std::chrono::nanoseconds>(it->second.window * 2, kLongestRconWindow);
}

// Null services or rules are replaced by the do-nothing defaults, which is why the methods below
// call `services` without a null check.
NetState::NetState(NetServer state, std::unique_ptr<NetServices> net_services, std::unique_ptr<ClientRules> client_rules)
    : net(std::move(state)),
      services(net_services ? std::move(net_services) : std::make_unique<NetServices>()),
      rules(client_rules ? std::move(client_rules) : std::make_unique<ClientRules>()) {}

// The check fails while a poll has the NetServer out of its slot. Don't keep the returned
// reference across a poll.
NetServer& NetState::live() {
  ORVIK_CHECK(net.has_value(), "the network state is out of its slot");
  return *net;
}

const NetServer& NetState::live() const {
  ORVIK_CHECK(net.has_value(), "the network state is out of its slot");
  return *net;
}

std::optional<ClientNetRecord> NetState::client_record(std::uint16_t client) const {
  const NetServer& state = live();
  if (client >= state.clients.size() || !state.clients[client]) return std::nullopt;
  const NetClient& record = *state.clients[client];
  ClientNetRecord out;
  out.address = record.session.remote;
  out.qport = record.session.qport;
  // The cast truncates to whole milliseconds: 1.9 ms is reported as 1.
  out.ms_since_last_packet =
      std::chrono::duration_cast<std::chrono::milliseconds>(state.clock->now() - record.last_packet_at).count();
  if (const auto ping = net::session::average_ping(record.session)) out.average_ping = static_cast<std::int32_t>(*ping);
  return out;
}

// The `server::` qualifier is needed: inside the class the plain name finds this member, not the
// free function that runs the poll.
void NetState::handle_packet(Server& server, std::chrono::nanoseconds timeout) { server::handle_packet(server, *this, timeout); }

// Hands out commands from the front of the queue and leaves what doesn't fit for the next call:
// with 5 queued and room for 3, it returns 3 and keeps 2.
std::size_t NetState::take_usercmds(std::uint16_t client, std::span<UserCmd> out) {
  NetServer& state = live();
  if (client >= state.clients.size() || !state.clients[client]) return 0;
  UsercmdQueue& queue = state.clients[client]->usercmds;
  std::size_t count = 0;
  while (count < out.size() && !queue.empty()) {
    out[count++] = queue.front();
    queue.pop();
  }
  return count;
}

bool NetState::is_occupied(std::uint16_t client) const {
  const NetServer& state = live();
  return client < state.clients.size() && state.clients[client].has_value();
}

// The view points into the client's record, so it must be copied if it is to outlive the slot's
// contents. An empty slot gives an empty view.
std::string_view NetState::client_name(std::uint16_t client) const {
  if (!is_occupied(client)) return {};
  return live().clients[client]->name;
}

void NetState::send_error(std::uint16_t client, std::string_view text) {
  if (!is_occupied(client)) return;
  NetServer& state = live();
  netsv::send_oob(state, state.clients[client]->session.remote, text);
}

void NetState::empty_client(std::uint16_t client) {
  NetServer& state = live();
  if (client < state.clients.size()) state.clients[client].reset();
}

void NetState::print_to_others(std::uint16_t client, std::string_view text) { netsv::send_print(live(), client, text); }

void NetState::flush_commands(Server& server) { netsv::flush_commands(live(), server); }

void NetState::send_snapshots(Server& server, std::int32_t level_time) {
  services->send_snapshots(server, live(), level_time);
}

void NetState::deliver_game_messages(Server& server) { netsv::deliver_game_messages(live(), server); }

void NetState::discard_unsent(Server& server) {
  server.ui.command_queue.clear();
  server.ui.game_messages.clear();
  (void)netsv::take_changed_config_strings(server);
}

void NetState::send_set_dvar(std::string_view name, std::string_view text) {
  // Encoded once, then queued as the same text for each occupied slot.
  const std::string command =
      net::ui::encode_server_command(net::ui::command::SetDvar{std::string(name), std::string(text)});
  for (auto& slot : live().clients) {
    if (slot) netsv::send_reliable(*slot, command);
  }
}

void NetState::send_flatlines() { services->send_flatlines(live()); }

std::vector<TakenClient> NetState::take_clients() {
  std::vector<TakenClient> taken;
  auto& slots = live().clients;
  for (std::size_t n = 0; n < slots.size(); ++n) {
    if (!slots[n]) continue;
    TakenClient& client = taken.emplace_back();
    client.slot = static_cast<std::uint16_t>(n);
    // Name, private slot and address are copied out before the record is moved away below.
    client.name = slots[n]->name;
    client.private_slot = slots[n]->private_slot;
    client.address = slots[n]->session.remote;
    client.record = std::make_unique<CarriedNetClient>(std::move(*slots[n]));
    // A moved-from optional still holds a value, so without the reset `is_occupied` would go on
    // reporting the client.
    slots[n].reset();
  }
  return taken;
}

// A limit of 0 becomes 1 and 100 becomes 64. Shrinking destroys the records in the slots cut off.
void NetState::resize_clients(std::size_t limit) { live().clients.resize(std::clamp<std::size_t>(limit, 1, kMostSlots)); }

// Accepts only records made by `take_clients`; a null record fails the check too, since the cast
// then gives null.
void NetState::put_client(std::uint16_t client, std::unique_ptr<CarriedRecord> record, std::vector<std::string> texts) {
  auto* carried = dynamic_cast<CarriedNetClient*>(record.get());
  ORVIK_CHECK(carried != nullptr, "a carried record this network state did not take out");
  // The texts are queued on the record before it enters a slot.
  for (std::string& text : texts) netsv::send_reliable_owned(carried->record, std::move(text));
  NetServer& state = live();
  // With no such slot left after a resize, the client is dropped: `record` still owns it and
  // destroys it on return.
  if (client >= state.clients.size()) return;
  netsv::put_client(state, client, std::move(carried->record));
}

void NetState::send_error_to(const net::Address& to, std::string_view text) { netsv::send_oob_text(live(), to, text); }

// The pointer leads into the NetServer in the slot, so fetch it anew after a poll.
BanList* NetState::ban_list() { return &live().bans; }

std::optional<NetworkTraffic> NetState::traffic() const {
  // Tests the slot itself instead of calling `live()`, so asking while the state is out gives none
  // and not a failed check.
  if (!net) return std::nullopt;
  NetworkTraffic traffic;
  traffic.address = net->transport->local_addr();
  traffic.bytes_in = net->bytes_received;
  traffic.bytes_out = net->bytes_sent;
  traffic.packets_out = net->packets_sent;
  traffic.snapshots_out = net->snapshots_sent;
  traffic.clients =
      static_cast<std::size_t>(std::ranges::count_if(net->clients, [](const auto& slot) { return slot.has_value(); }));
  return traffic;
}

std::size_t network_slots(std::int32_t max_clients) {
  if (max_clients == 0) return 1;
  // Must come before the cast below: -1 as an unsigned size would be huge and end up as 64.
  if (max_clients < 0) return kStandardSlots;
  return std::min<std::size_t>(static_cast<std::size_t>(max_clients), kMostSlots);
}

std::unique_ptr<NetState> make_network_state(Server& server, std::unique_ptr<net::Transport> transport,
                                             std::unique_ptr<ClientRules> rules) {
  NetServer state = netsv::make(std::move(transport), network_slots(cvar::get_int(server.cvars, "sv_maxclients")),
                                *server.clock);
  state.bans = ban::load(ban::file_path(server.data_folder, cvar::get_string(server.cvars, "sv_banFile")));
  return std::make_unique<NetState>(std::move(state), std::make_unique<ServerNetServices>(), std::move(rules));
}

NetworkFactory network_factory(std::function<std::unique_ptr<ClientRules>()> rules) {
  // `rules` is called once per state, so each gets its own object; without a function, null is
  // passed on and NetState supplies the default.
  return [rules = std::move(rules)](Server& server,
                                    std::unique_ptr<net::Transport> transport) -> std::unique_ptr<NetworkSeam> {
    return make_network_state(server, std::move(transport), rules ? rules() : nullptr);
  };
}

bool same_password(std::string_view expected, std::string_view given) {
  return detail::same_bytes_throughout(expected, given);
}

// Looks for the first password name anywhere in the line and hides everything after it, later
// commands included. If `foo` is such a name, `set foo bar` becomes `set foo *`. A line without
// one comes back whole.
std::string masked_command(std::string_view command) {
  std::string_view rest = command;
  while (true) {
    const std::string_view word = take_plain_word(rest);
    if (word.empty()) return std::string(command);
    // A word may end in ';' or be quoted: the name inside counts the same.
    std::string_view name = word;
    while (!name.empty() && (name.front() == '"' || name.front() == ';')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == '"' || name.back() == ';')) name.remove_suffix(1);
    if (is_password_key(name)) {
      // The pointer difference relies on `word` being a view into `command`; it gives the offset
      // just past the word, closing quote or semicolon included if part of it.
      const auto end = static_cast<std::size_t>(word.data() + word.size() - command.data());
      std::string shown(command.substr(0, end));
      // The star appears only when a value follows, so a bare query such as `foo` is shown as
      // typed.
      if (!util::trim(command.substr(end)).empty()) shown += " *";
      return shown;
    }
  }
}

}  // namespace server
