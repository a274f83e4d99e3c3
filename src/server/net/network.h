// The server's network side, the layer above the core: the network state (the NetServer of netsv.h with
// its client records, transport and abuse limits) behind the core's NetworkSeam, and the network poll
// that runs on it. The core includes nothing of this layer and reaches the state only through the seam:
// the program plugs it in with ServerConfig::make_network (`network_factory`), over the transport the
// core binds; tests and benchmarks may give a NetState of their own as ServerConfig::network.
//
// One poll (`handle_packet`) takes the NetServer out of its slot, feeds the heartbeat step, lets the
// intake drain the transport, admits or refuses each connect, answers file and manifest requests, relays
// voice, runs the client commands, drops closed, silent and overflowed clients, begins the clients whose
// begin is due, puts the NetServer back and only then answers the remote-console requests, so that the
// commands they run see the server as the client commands of the same poll left it.
//
// The services that live beside the server core (master heartbeats, the offered-file list, the download
// service, snapshot sending) and the game rules behind the client command words are reached through
// `NetServices` and `ClientRules`; their defaults do nothing.
//
//   config.make_network = network_factory([] { return std::make_unique<play::PlayClientRules>(); });
//   auto state = std::make_unique<NetState>(netsv::make(std::move(transport), 16, clock));
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/address.h"
#include "net/file.h"
#include "net/oob.h"
#include "server/core/client_rules.h"
#include "server/core/seams.h"
#include "server/core/server.h"
#include "server/net/fastdl/fastdl.h"
#include "server/net/heartbeat/heartbeat.h"
#include "server/net/netsv.h"

namespace server {

struct Server;

class NetServices {
 public:
  virtual ~NetServices() = default;
  // The heartbeat step: the messages to send now to the master servers.
  virtual std::vector<heartbeat::Outgoing> heartbeat(Server& /*server*/, bool /*is_public*/,
                                                     std::span<const std::string> /*masters*/) {
    return {};
  }
  virtual void request_heartbeat() {}
  virtual void send_flatlines(NetServer& /*net*/) {}
  // The finished list (refreshed for a manifest request), or none while the builder works.
  virtual const fastdl::DownloadList* offered_files(Server& /*server*/, bool /*refresh*/) { return nullptr; }
  virtual void send_file_chunk(NetServer& /*net*/, const net::Address& /*to*/, const std::filesystem::path& /*path*/,
                               std::uint64_t /*offset*/) {}
  virtual void answer_manifest(NetServer& /*net*/, const net::Address& /*to*/, std::span<const net::File> /*files*/,
                               std::optional<std::string> /*www*/) {}
  virtual void send_snapshots(Server& /*server*/, NetServer& /*net*/, std::int32_t /*level_time*/) {}
};

inline constexpr std::chrono::milliseconds kRconWindow{500};
inline constexpr std::chrono::milliseconds kLongestRconWindow{30'000};
inline constexpr std::size_t kRconThrottleAddresses = 1'024;
inline constexpr std::int32_t kClientBeginDelayMs = 5'000;
inline constexpr std::int32_t kTalkingMs = 300;
inline constexpr std::int32_t kFloodIntervalMs = 800;
inline constexpr std::uint64_t kRelayedVoiceBytes = 86;
inline constexpr std::size_t kMaxStatPairs = 64;
inline constexpr std::int32_t kStatCount = 4'000;

// Remote-console throttle, one window per address: 500 ms, doubled after each refused password up to
// 30 s and back to 500 ms after a right one. At most 1,024 addresses; the least recently seen goes first.
class RconThrottle {
 public:
  // True when a request from the address may be handled now; it then counts as the address's latest.
  bool admit(const net::Address& from, std::chrono::nanoseconds now);
  void record_verdict(const net::Address& from, bool accepted);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::chrono::nanoseconds last_accepted{};
    std::chrono::nanoseconds window = kRconWindow;
  };
  std::unordered_map<net::Address, Entry, AddressHash> entries_{0, AddressHash{}};
};

class NetState final : public NetworkSeam {
 public:
  explicit NetState(NetServer net, std::unique_ptr<NetServices> services = nullptr,
                    std::unique_ptr<ClientRules> rules = nullptr);

  std::optional<NetServer> net;  // none: the poll only waits
  std::unique_ptr<NetServices> services;
  std::unique_ptr<ClientRules> rules;
  RconThrottle rcon_throttle;
  // One pass's voice and client commands, kept between passes for their storage.
  std::vector<VoiceEntry> voice;
  std::vector<std::pair<std::uint16_t, std::string>> commands;

  std::optional<ClientNetRecord> client_record(std::uint16_t client) const override;
  bool has_network() const override { return net.has_value(); }
  void handle_packet(Server& server, std::chrono::nanoseconds timeout) override;
  std::size_t take_usercmds(std::uint16_t client, std::span<UserCmd> out) override;
  // The archive's oldest frame caps how far back a spectator may watch.
  std::optional<std::int32_t> oldest_archived_time() const override {
    if (!net || net->snapshot_archive.empty()) return std::nullopt;
    return net->snapshot_archive.front().time;
  }
  bool is_occupied(std::uint16_t client) const override;
  std::string_view client_name(std::uint16_t client) const override;
  void send_error(std::uint16_t client, std::string_view text) override;
  void empty_client(std::uint16_t client) override;
  void print_to_others(std::uint16_t client, std::string_view text) override;
  void flush_commands(Server& server) override;
  void send_snapshots(Server& server, std::int32_t level_time) override;
  void deliver_game_messages(Server& server) override;
  void discard_unsent(Server& server) override;
  void send_set_dvar(std::string_view name, std::string_view text) override;
  void send_flatlines() override;
  std::vector<TakenClient> take_clients() override;
  void resize_clients(std::size_t limit) override;
  void put_client(std::uint16_t client, std::unique_ptr<CarriedRecord> record, std::vector<std::string> texts) override;
  void send_error_to(const net::Address& to, std::string_view text) override;
  BanList* ban_list() override;
  void request_heartbeat() override { services->request_heartbeat(); }
  std::optional<NetworkTraffic> traffic() const override;

 private:
  NetServer& live();
  const NetServer& live() const;
};

// The client slot count of a network state for sv_maxclients: 0 gives 1, a negative value 32, and at
// most 64.
std::size_t network_slots(std::int32_t max_clients);

// The network state over a bound transport, with the ban list sv_banFile names.
std::unique_ptr<NetState> make_network_state(Server& server, std::unique_ptr<net::Transport> transport,
                                             std::unique_ptr<ClientRules> rules = nullptr);
// What ServerConfig::make_network takes: make_network_state, each state with the rules `rules` makes (the
// defaults without).
NetworkFactory network_factory(std::function<std::unique_ptr<ClientRules>()> rules = nullptr);

// The network poll.
void handle_packet(Server& server, NetState& state, std::chrono::nanoseconds timeout);

// The admission of one connect request, refusals included.
void admit_connect(Server& server, NetServer& net, const event::Connect& request);
// Logs the refusal (deduplicated by its text) and sends it to the address as an Error message.
void refuse_connect(NetServer& net, const net::Address& to, std::string_view reason);

// The answers to file, manifest and remote-console requests.
void answer_file_request(Server& server, NetState& state, NetServer& net, const event::GetFile& request);
void answer_manifest_request(Server& server, NetState& state, NetServer& net, const event::GetManifest& request);
void answer_rcon(Server& server, NetState& state, const event::Rcon& request);

// Voice relay and the client command words.
void relay_voice(Server& server, NetServer& net, std::span<const VoiceEntry> voice);
void run_client_command(Server& server, NetState& state, NetServer& net, std::uint16_t client, std::string_view line);

// Begins the client: active, movement type 4, entered now; then `begin` on its player and the pending
// script calls.
void begin_client(Server& server, std::uint16_t client);

// The comparison of a password with the server's: every byte of `expected` is looked at whatever is found
// on the way, so the time it takes tells nothing about where a difference lies.
bool same_password(std::string_view expected, std::string_view given);
// The command as the console echo shows it: after a word naming a password cvar, "*" in place of the rest.
std::string masked_command(std::string_view command);

}  // namespace server
