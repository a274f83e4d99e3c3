// The server's network state: the client slots with their network records, the datagram transport, the
// abuse limits for connectionless requests, and the queues one intake pass fills for the rest of the frame.
// `process_packets` drains the transport once per call (at most 1,024 datagrams, only the first receive
// may wait), routes client datagrams to their slots, answers status queries, passes the other
// connectionless requests to the dispatcher, and returns what the packet handler acts on next.
//
// Every budget is a token bucket refilled on use and every per-address table is bounded, so a flood of
// forged addresses can neither grow memory nor turn the server into an amplifier: each answer to a peer
// that has proven nothing yet also draws on a byte budget of its IP address and one of all such peers. Addresses are taken
// unmapped (IPv4-mapped IPv6 as IPv4) as they arrive, so bans, private ranges and the loopback test hold
// on dual-stack sockets.
//
// Also here: the reliable commands a client gets outside snapshots (config strings, queued server
// commands, prints, scoreboards, the game state), the back-log watch that sheds chat from congested
// clients, and the small network helpers other parts call.
//
//   NetServer net = netsv::make(std::move(transport), 16, clock);
//   for (PacketEvent& event : netsv::process_packets(net, 20ms, info, status)) act(event);
//   netsv::flush_commands(net, server);
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "net/address.h"
#include "net/challenge.h"
#include "net/connectionless.h"
#include "net/file.h"
#include "net/hud_elem.h"
#include "net/oob.h"
#include "net/session.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "server/core/ban.h"
#include "server/core/client.h"
#include "server/core/cvar.h"
#include "server/core/game.h"
#include "server/core/helpers.h"
#include "server/core/ui.h"
#include "server/net/snapshots.h"
#include "util/siphash.h"

namespace server {

struct Server;

inline constexpr std::size_t kMaxDatagramsPerPass = 1'024;
inline constexpr std::size_t kMaxQueuedUsercmds = 64;
inline constexpr std::size_t kMaxQueuedVoice = 512;
inline constexpr std::size_t kMaxQueryBuckets = 4'096;
inline constexpr std::size_t kMaxFileRequestBuckets = 1'024;
inline constexpr std::size_t kMaxChallengeTimes = 1'024;
inline constexpr std::size_t kScoreRowsPerCommand = 18;
inline constexpr std::size_t kCongestedPending = 64;
inline constexpr std::chrono::seconds kCongestedAfter{1};
inline constexpr std::string_view kNotConnected = "Not connected to the server";

// A lazily refilled token bucket.
struct RateBucket {
  float tokens = 0.0f;
  std::chrono::nanoseconds refilled_at{};
};

struct BucketRule {
  float per_second = 0.0f;
  float capacity = 0.0f;
};

namespace netsv {
inline constexpr BucketRule kGlobalQueries{128.0f, 256.0f};
inline constexpr BucketRule kAddressQueries{8.0f, 16.0f};
inline constexpr BucketRule kFileRequests{20.0f, 40.0f};
inline constexpr BucketRule kVoice{60.0f, 12.0f};
// "Not connected to the server" answers: per sender (address and port, so that players behind one
// address are each told), and for all strangers together.
inline constexpr net::netsv::QueryRate kUnknownReplyRate{2, std::chrono::milliseconds(1000)};
inline constexpr BucketRule kUnknownReplies{32.0f, 64.0f};
// Bytes of every answer to a peer that has proven nothing yet (no challenge, session or rcon password
// passed): per IP address, whatever its port or range, 4 KiB at once and then 500 bytes a second; and for
// all such peers together, 128 KiB at once and then 64 KiB a second. Whatever a flood of forged senders
// asks for, one address receives no more than that (and one answer past it).
inline constexpr net::netsv::QueryRate kAnswerBytesPerAddress{4'096, std::chrono::milliseconds(2)};
inline constexpr BucketRule kAnswerBytes{65'536.0f, 131'072.0f};
}  // namespace netsv

struct VoiceEntry {
  std::uint16_t client = 0;
  std::uint16_t value = 0;  // precedes the block in the client packet; passed on unchanged
  net::VoiceBlock block{};
};

// A client's usercmds received and not yet run, oldest first; at most 64, held without allocating.
class UsercmdQueue {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == ring_.size(); }
  const UserCmd& front() const { return ring_[head_]; }
  void push(const UserCmd& command) {
    ring_[(head_ + size_) % ring_.size()] = command;
    ++size_;
  }
  void pop() {
    head_ = (head_ + 1) % ring_.size();
    --size_;
  }
  void clear() { head_ = size_ = 0; }

 private:
  std::array<UserCmd, kMaxQueuedUsercmds> ring_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

struct NetClient {
  net::ServerSession session;
  UsercmdQueue usercmds;
  std::string userinfo;
  std::string name;  // the player's name at connect, for messages about the slot
  bool private_slot = false;
  std::chrono::nanoseconds last_packet_at{};
  std::chrono::nanoseconds reliable_progress_at{};
  std::chrono::nanoseconds voice_refilled_at{};
  std::chrono::nanoseconds connected_at{};
  std::uint64_t silent_ms = 0;
  std::uint64_t mute_mask = 0;  // bit n: no voice from client n
  std::uint64_t voice_bytes_pending = 0;
  std::uint32_t reliable_ack_seen = 0;
  std::int32_t rate = 0;  // bytes per second
  std::uint32_t snapshot_interval_ms = 0;
  std::uint32_t next_snapshot_ms = 0;
  std::uint32_t snapshot_backoff = 0;
  float voice_tokens = netsv::kVoice.capacity;
  bool got_packet = false;
  bool overflowed = false;  // the reliable window refused a text: to be dropped
  bool congested = false;   // reliable commands back up: chat, obituaries and plain prints are shed
  bool heard_from = false;
};

// Hashes addresses with a key drawn per table, so a flood cannot aim at one bucket.
struct AddressHash {
  util::SipKey key;
  std::size_t operator()(const net::Address& address) const;
};

template <class T>
using AddressMap = std::unordered_map<net::Address, T, AddressHash>;

// What each stranger (a sender, address and port, with no client) has sent since it was last answered,
// in a fixed number of slots chosen by a keyed hash: an answer waits until the sender has sent at least
// as many bytes as the answer holds, so no answer is larger than what provoked it, and comes no more often
// than a rate allows. A full set forgets the stranger answered longest ago.
class StrangerBook {
 public:
  explicit StrangerBook(const util::SipKey& key) : key_(key) {}

  // Adds a datagram of `received` bytes to the sender's count; true when an answer of `answer_bytes`
  // may go now. Counts no answer.
  bool note(const net::Address& from, std::size_t received, std::size_t answer_bytes, std::chrono::milliseconds now,
            const net::netsv::QueryRate& rate);
  // The answer went: its bytes are paid out of the count and the rate counts it.
  void answered(const net::Address& from, std::size_t answer_bytes, std::chrono::milliseconds now,
                const net::netsv::QueryRate& rate);

 private:
  static constexpr std::size_t kSets = 256;
  static constexpr std::size_t kWays = 4;
  struct Slot {
    net::Address from;
    std::size_t unanswered_bytes = 0;
    std::int64_t next_due_ms = 0;  // as in net::netsv::QueryLimiter
    bool used = false;
  };
  Slot& slot_of(const net::Address& from, std::int64_t now_ms);

  util::SipKey key_;
  std::array<Slot, kSets * kWays> slots_{};
};

namespace event {
struct Connect {
  net::netsv::Connect request;
  std::optional<std::uint32_t> ping_estimate_ms;  // since the same address last asked for a challenge
  // A client from this address and qport was waiting for its first packet as this arrived: a copy of the
  // connect that made it, judged before the packets that came after it in the same pass.
  bool unanswered_copy = false;
};
struct GetFile {
  net::netsv::GetFile request;
};
struct GetManifest {
  net::netsv::GetManifest request;
};
struct Rcon {
  net::Address from;
  std::string password;
  std::string command;
};
}  // namespace event

using PacketEvent = std::variant<event::Connect, event::GetFile, event::GetManifest, event::Rcon>;

// The status answer's info pairs and players; called once per answered status query.
class StatusSource {
 public:
  virtual ~StatusSource() = default;
  virtual net::oob::StatusResponse status() const = 0;
};

struct NetServer {
  std::vector<std::optional<NetClient>> clients;  // one slot per client number
  std::vector<std::pair<std::uint16_t, std::string>> client_commands;
  std::vector<std::uint8_t> recv_buffer;
  BanList bans;
  std::vector<VoiceEntry> voice_queue;
  const platform::Clock* clock = &platform::system_clock();
  std::chrono::nanoseconds started_at{};
  std::chrono::nanoseconds timeout{std::chrono::seconds(240)};
  std::chrono::nanoseconds connect_timeout{std::chrono::seconds(45)};
  AddressMap<RateBucket> query_buckets;
  std::optional<RateBucket> query_tokens;
  std::unique_ptr<net::Transport> transport;
  AddressMap<RateBucket> file_request_budgets;
  AddressMap<std::chrono::nanoseconds> challenge_times;
  net::oob::ChallengeKey challenge_keys;
  // The files offered for download, in the manifest's order.
  std::vector<net::File> offered;
  std::uint64_t packets_sent = 0;
  std::uint64_t snapshots_sent = 0;  // frames built and sent, over every client the server had
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t connections_accepted = 0;
  std::uint64_t clients_timed_out = 0;
  std::uint64_t queries_dropped = 0;
  std::uint32_t snapshot_time_ms = 0;
  std::uint32_t snapshot_rng = 0x9E3779B9u;
  bool ping_limits_active = false;
  // Earlier frames for spectators who watch with a delay; empty while archiving is off.
  SnapshotArchive snapshot_archive;
  SnapshotScratch snapshot_scratch;

  // The dispatcher's own info-query table (bounded), the answers to strangers, and the byte budgets of
  // every answer to a peer that has proven nothing.
  std::unique_ptr<net::netsv::QueryLimiter> info_queries;
  std::unique_ptr<StrangerBook> strangers;
  std::optional<RateBucket> unknown_reply_tokens;
  std::unique_ptr<net::netsv::QueryLimiter> answer_budgets;
  std::optional<RateBucket> answer_tokens;
  // Kept between passes so that a steady pass allocates nothing per datagram.
  net::ClientPacket packet;
};

namespace netsv {

// `max_clients` is 1 to 64.
NetServer make(std::unique_ptr<net::Transport> transport, std::size_t max_clients,
               const platform::Clock& clock = platform::system_clock());

std::vector<PacketEvent> process_packets(NetServer& net, std::chrono::milliseconds first_wait,
                                         const net::netsv::InfoSource& info, const StatusSource& status);
bool receive_client_packet(NetServer& net, std::uint16_t client, std::span<const std::uint8_t> datagram);
void accept_connection(NetServer& net, std::uint16_t client, const net::netsv::Connect& request,
                       std::string_view userinfo);
void put_client(NetServer& net, std::uint16_t client, NetClient record);
// The Error message three times (a dropped client) or once.
void send_oob(NetServer& net, const net::Address& to, std::string_view text);
void send_oob_text(NetServer& net, const net::Address& to, std::string_view text);
void set_mute(NetServer& net, std::uint16_t client, std::uint16_t target, bool muted);
void apply_userinfo_rates(NetServer& net, std::uint16_t client, std::string_view userinfo);
bool allow_file_request(NetServer& net, const net::Address& from);
// Sends a connectionless answer to a peer that has proven nothing yet, within the byte budgets of such
// answers (its IP address's and all peers' together); false, with a warning, when it was dropped.
bool send_unproven(NetServer& net, const net::Address& to, std::span<const std::uint8_t> bytes);
// Whether such an answer to the address would go now; spends nothing.
bool has_unproven_room(const NetServer& net, const net::Address& to);

// Refills at `rule`, then spends one token when there is one.
bool spend_token(RateBucket& bucket, std::chrono::nanoseconds now, const BucketRule& rule);
// Loopback and the private ranges: 10/8, 127/8, 169.254/16, 192.168/16, 172.16/12 and ::1.
bool is_local_address(const net::Address& address);
// The value of the key in a backslash-separated info text; empty when absent.
std::string_view info_value(std::string_view info, std::string_view key);

// Reliable commands.
// Queues one text on a client's reliable queue, cut to 1,000 bytes between characters; true (and the text
// dropped) when the queue already holds 512. Every text the server queues for a client goes through here.
bool push_reliable_command(net::ReliableQueue& queue, std::string_view text);
void send_reliable(NetClient& client, std::string_view text);
void send_reliable_owned(NetClient& client, std::string text);
void flush_commands(NetServer& net, Server& server);
void deliver_game_messages(NetServer& net, Server& server);
void send_print(NetServer& net, std::uint16_t client, std::string_view text);
void send_scores(NetServer& net, std::uint16_t client, const Server& server);
std::vector<std::string> scores_command(const NetServer& net, const Server& server);

std::optional<std::uint16_t> find_client_by_address(std::span<const std::optional<NetClient>> clients,
                                                    const net::Address& address);
std::vector<std::uint16_t> flagged_client_numbers(const NetServer& net, std::uint16_t first, std::uint16_t end);
std::vector<std::uint16_t> connected_client_numbers(std::span<const GameClient> clients, std::uint16_t first,
                                                    std::uint16_t end);

}  // namespace netsv
}  // namespace server
