// Both ends of a game connection over the netchan. The server's `ServerSession` reads each client packet
// (usercmds, reliable commands, voice, acknowledgements) and sends each snapshot delta-coded against the
// newest frame the client acknowledged; the client's `ClientSession` sends its newest usercmds and voice
// with its acknowledgements, and decodes the server's messages against the frames it has received.
// Everything a peer sends is checked before it indexes a ring or moves a counter, and a datagram changes its
// session only once its message has been read whole: one damaged or forged on the way changes nothing.
//
//   auto server = net::session::new_server_session(client_address, qport);
//   if (auto packet = net::session::receive_client_packet(server, datagram)) run(packet->usercmds);
//   net::session::send_snapshot(server, transport, std::move(frame));
//
//   auto client = net::session::new_client_session(server_address, qport);
//   net::session::push_usercmd(client, command);
//   net::session::send_client_packet(client, transport);
//   if (auto message = net::session::receive_server_message(client, datagram)) show(*message);
//
// Under the sessions: the transports (transport.h; the browser endpoint, wt.h, is one), the netchan
// (netchan.h), bit streams (bits.h), field tables and delta records (field.h), the reliable command stream
// (reliable.h) and snapshot frames (snapshot.h). Beside them: connectionless messages (oob.h, info.h) with
// challenges and the server's answers (challenge.h, connectionless.h), the client's connect handshake
// (connect.h), connection pump (connection.h), snapshot view (view.h) and game state (game_state.h), server
// commands, demos, voice blocks, the list of offered files (manifest.h) and the in-game download
// (download.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/field_tables.h"
#include "net/game_state.h"
#include "net/netchan.h"
#include "net/reliable.h"
#include "net/snapshot.h"
#include "net/transport.h"
#include "net/voice.h"

namespace net {

using voice::VoiceBlock;

inline constexpr std::size_t kVoiceQueueLimit = 12;
inline constexpr std::size_t kServerVoicePerMessage = 7;  // 3 bits
inline constexpr std::size_t kClientVoicePerPacket = 3;   // 2 bits
inline constexpr std::size_t kUsercmdRingSize = 16;
inline constexpr std::size_t kUsercmdsPerPacket = 3;
inline constexpr std::uint32_t kMaxUsercmdsAccepted = 16;
// A base further back than this is not used: the client may no longer hold it.
inline constexpr std::uint32_t kMaxSnapshotBaseAge = 30;
inline constexpr std::uint32_t kPingCeilingMs = 999;
inline constexpr std::size_t kServerMessageCapacity = 1'200;
inline constexpr std::size_t kClientPacketCapacity = 256;

struct ServerVoice {
  std::uint16_t sequence = 0;
  std::uint8_t talker = 0;
  VoiceBlock block{};
  bool operator==(const ServerVoice&) const = default;
};

struct ClientVoice {
  std::uint16_t sequence = 0;
  VoiceBlock block{};
  bool operator==(const ClientVoice&) const = default;
};

struct NumberedUsercmd {
  std::uint32_t number = 0;
  UserCmd command;
};

struct PingSample {
  std::uint32_t number = 0;  // 0: empty
  std::uint32_t ping = 0;
};

struct ServerSession {
  Netchan netchan;
  ReliableQueue reliable;
  SnapshotRing frames;
  std::vector<std::uint8_t> scratch;
  std::deque<ServerVoice> voice_out;
  Address remote;
  std::array<PingSample, kSnapshotRingSize> pings{};
  std::uint64_t sent_bytes = 0;
  std::uint64_t sent_datagrams = 0;
  std::uint64_t received_bytes = 0;
  std::uint64_t received_messages = 0;
  std::uint64_t snapshots_sent = 0;
  std::uint64_t full_snapshots_sent = 0;
  std::uint64_t snapshot_bytes = 0;
  std::uint32_t last_received = 0;
  std::uint32_t next_snapshot = 1;
  std::uint32_t acked_snapshot = 0;
  std::int32_t now = 0;  // server ms, on the clock of the frames' times; the owner sets it
  std::uint32_t last_usercmd = 0;
  // The newest number of the last packet that came behind `last_usercmd`, while the next may confirm it.
  std::optional<std::uint32_t> usercmds_behind;
  // The last packet was refused for acknowledging commands never sent. The next one doing so shows that the
  // client's own count ran ahead (a damaged command block moved it): its acknowledgement is ignored then.
  bool refused_unsent_ack = false;
  std::uint16_t qport = 0;
};

struct ClientPacket {
  std::vector<NumberedUsercmd> usercmds;  // oldest first, only those not taken before
  std::vector<std::string> commands;
  std::vector<ClientVoice> voice;
};

struct ClientSession {
  Netchan netchan;
  ReliableQueue reliable;
  SnapshotRing frames;
  std::deque<NumberedUsercmd> usercmd_ring;
  std::vector<std::uint8_t> scratch;
  std::deque<ClientVoice> voice_out;
  ui::GameState game_state = ui::new_game_state();
  Address remote;
  std::uint64_t sent_bytes = 0;
  std::uint64_t sent_datagrams = 0;
  std::uint64_t received_bytes = 0;
  std::uint64_t received_messages = 0;
  std::uint64_t snapshots_lost = 0;
  std::uint64_t snapshots_taken = 0;  // read whole and stored in the ring
  std::uint32_t last_received = 0;
  std::uint32_t last_snapshot = 0;  // 0 asks for a snapshot without a base
  std::uint32_t next_usercmd = 1;
  // As the server session's: the server's count of our commands ran ahead once two messages in a row
  // acknowledge commands never sent.
  bool refused_unsent_ack = false;
  std::uint16_t qport = 0;
  std::uint16_t next_voice = 0;
};

struct ServerMessage {
  std::vector<std::string> other_commands;  // not applied to the game state: the client acts on them
  std::vector<std::string> command_texts;   // every command taken, in order
  std::vector<ServerVoice> voice;
  std::optional<SnapshotFrame> snapshot;
  bool map_seen = false;
};

namespace session {

ServerSession new_server_session(const Address& client, std::uint16_t qport);
std::optional<ClientPacket> receive_client_packet(ServerSession& session, std::span<const std::uint8_t> datagram);
// The same into `packet`, whose lists are emptied first and keep their storage: a receiver that reuses one
// packet allocates nothing for the usercmds and voice it takes.
bool receive_client_packet(ServerSession& session, std::span<const std::uint8_t> datagram, ClientPacket& packet);
// Numbers the frame and sends it with the commands and voice; the bytes of the snapshot part, 0 without one.
std::size_t send_snapshot(ServerSession& session, Transport& transport, std::optional<SnapshotFrame> frame);
void push_voice(ServerSession& session, const ServerVoice& entry);
std::optional<std::uint32_t> average_ping(const ServerSession& session);
// The qport of an unfragmented client datagram, read without a session.
std::optional<std::uint16_t> peek_qport(std::span<const std::uint8_t> datagram);

ClientSession new_client_session(const Address& server, std::uint16_t qport);
std::uint32_t push_usercmd(ClientSession& session, const UserCmd& command);
void queue_voice(ClientSession& session, const VoiceBlock& block);
void send_client_packet(ClientSession& session, Transport& transport);
std::optional<ServerMessage> receive_server_message(ClientSession& session, std::span<const std::uint8_t> datagram);

}  // namespace session
}  // namespace net
