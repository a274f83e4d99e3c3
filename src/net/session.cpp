/*
 * Runs both ends of a game connection over the netchan: the server reads client packets and sends
 * snapshots, the client sends usercmds and reads server messages, and reliable commands and voice
 * travel both ways. Receiving has two phases: a reader fills a message and a set of effects while
 * the session stays const, then an apply step changes the session, and the netchan accepts the
 * delivery last. The snapshot number a client acknowledges picks the base for the server's next
 * delta, and an acknowledgement of 0 brings a full snapshot. Each sender writes its fields in the
 * order in which the reader at the other end takes them, so the two must change together.
 */
#include "net/session.h"

#include <algorithm>
#include <utility>

#include "logging/log.h"

namespace net {
namespace {

constexpr std::string_view kTarget = "net::session";

// Folds the sign into the lowest bit, so that small steps either way stay small for the varint: 0,
// -1, 1, -2 become 0, 1, 2, 3. The shift is done unsigned, and `d >> 31` is all ones for a
// negative value: -3 gives 0xFFFFFFFA ^ 0xFFFFFFFF = 5.
std::uint32_t zigzag(std::int32_t d) {
  return (static_cast<std::uint32_t>(d) << 1) ^ static_cast<std::uint32_t>(d >> 31);
}
// Undoes zigzag: 5 has its low bit set, so 2 ^ 0xFFFFFFFF gives -3. An even value is just halved.
std::int32_t unzigzag(std::uint32_t v) { return static_cast<std::int32_t>((v >> 1) ^ (0u - (v & 1u))); }

void align_writer(BitWriter& writer) {
  // The outer `% 8` keeps an aligned writer from gaining a whole byte of zeros: after 13 bits 3
  // are added, after 16 none.
  const int rest = static_cast<int>((8 - writer.bit_count() % 8) % 8);
  bits::write_bits(writer, 0, rest);
}

// The block starts on a byte edge, counted from the start of the message; read_block skips the
// same padding.
void write_block(BitWriter& writer, const VoiceBlock& block) {
  align_writer(writer);
  for (const std::uint8_t byte : block) bits::write_bits(writer, byte, 8);
}

// Skips the padding whatever its bits hold. The length is checked once for the whole block, which
// is what allows the loop to dereference each read without a test; on failure `block` is left as
// it was.
[[nodiscard]] bool read_block(BitReader& reader, VoiceBlock& block) {
  const int rest = static_cast<int>((8 - reader.position() % 8) % 8);
  if (!bits::read_bits(reader, rest)) return false;
  if (reader.bits_left() < block.size() * 8) return false;
  for (std::uint8_t& byte : block) byte = static_cast<std::uint8_t>(*bits::read_bits(reader, 8));
  return true;
}

std::optional<std::uint32_t> read_u32(BitReader& reader) {
  const auto v = bits::read_bits(reader, 32);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

void warn_malformed_client_packet(const ServerSession& session) {
  // One site for the whole process, shared by all server sessions.
  static logging::dedup::DedupSite site;
  const std::string client = format_address(session.remote);
  logging::warn(site, "client-packet", kTarget, "malformed client packet dropped (bad qport or truncated)",
                {{"client", logging::Display{client}}});
}

void warn_malformed_server_message(const ClientSession& session) {
  static logging::dedup::DedupSite site;
  const std::string server = format_address(session.remote);
  logging::warn(site, "server-message", kTarget, "malformed server message dropped",
                {{"server", logging::Display{server}}});
}

void warn_malformed_snapshot(const ClientSession& session) {
  static logging::dedup::DedupSite site;
  const std::string server = format_address(session.remote);
  logging::warn(site, "snapshot-malformed", kTarget, "malformed snapshot dropped",
                {{"server", logging::Display{server}}});
}

void warn_unsent_acknowledged(const Address& peer, bool from_client) {
  // Both directions share this site and are told apart by their keys.
  static logging::dedup::DedupSite site;
  const std::string text = format_address(peer);
  if (from_client) {
    logging::warn(site, "client-ack-unsent", kTarget, "client packet acknowledging what was never sent dropped",
                  {{"client", logging::Display{text}}});
  } else {
    logging::warn(site, "server-ack-unsent", kTarget, "server message acknowledging what was never sent dropped",
                  {{"server", logging::Display{text}}});
  }
}

// Whole also covers a server message whose snapshot lacks its base. Unsent is a refusal for an
// acknowledgement beyond what was sent, given when the last one was not already refused or taken
// for that reason.
enum class Read { Whole, Malformed, Unsent };

// What a client packet changes in its session, kept apart until the packet has been read whole: a damaged
// or forged one changes nothing.
struct ClientPacketEffects {
  std::uint32_t command_ack = 0;
  // Starts as the session's value and moves on as new reliable commands are read.
  std::uint32_t last_received = 0;
  std::uint32_t snapshot_ack = 0;
  std::uint32_t last_usercmd = 0;
  // The newest number of a packet that lies behind the last one taken, kept for comparison with
  // the next packet. Empty when this packet was not behind or has just rewound the numbering.
  std::optional<std::uint32_t> usercmds_behind;
  bool usercmds_rewound = false;
  bool unsent_ack = false;  // taken all the same: the acknowledgement fits no queue and changes nothing
};

// Steps 3 to 9 of reading a client packet, into `packet` and `effects`; the session is only read.
Read read_client_packet(const ServerSession& session, BitReader& reader, ClientPacket& packet,
                        ClientPacketEffects& effects) {
  const auto qport = bits::read_bits(reader, 16);
  if (!qport || *qport != session.qport) return Read::Malformed;
  const auto command_ack = read_u32(reader);
  if (!command_ack) return Read::Malformed;
  effects.unsent_ack = session::acknowledges_unsent(session.reliable, *command_ack);
  // The first packet of this kind is refused and the receiver sets the flag; the next one is then
  // read despite its acknowledgement, so a session whose count is off does not stay shut. The flag
  // lasts until a packet with a fitting acknowledgement is applied.
  if (effects.unsent_ack && !session.refused_unsent_ack) return Read::Unsent;
  effects.command_ack = *command_ack;
  effects.last_received = session.last_received;
  if (!session::read_reliable_commands(effects.last_received, reader, packet.commands)) return Read::Malformed;

  const auto ack = read_u32(reader);
  if (!ack) return Read::Malformed;
  effects.snapshot_ack = *ack;

  const auto newest = read_u32(reader);
  const auto count = bits::read_bits(reader, 5);
  // The count is checked before the loop, so a packet cannot make it run past the accepted number.
  if (!newest || !count || *count > kMaxUsercmdsAccepted) return Read::Malformed;
  // A live client's numbers never go back from one packet to the next. Two packets in a row behind the
  // last number taken, the second going on from the first, mean that number came from a damaged packet:
  // the client's own numbering is taken up again.
  effects.last_usercmd = session.last_usercmd;
  // The signed difference keeps the order across the wrap of the counter: 2 counts as ahead of
  // 0xFFFFFFFE by 4. Example for the rewind: the last number taken is 5000 and a packet's newest
  // is 101, so 101 is remembered and none of its commands are taken. If the next packet's newest
  // is 103, counting resumes from 101, and 102 and 103 are taken.
  if (static_cast<std::int32_t>(*newest - session.last_usercmd) < 0) {
    if (session.usercmds_behind && static_cast<std::int32_t>(*newest - *session.usercmds_behind) >= 0) {
      effects.last_usercmd = *session.usercmds_behind;
      effects.usercmds_rewound = true;
    } else {
      effects.usercmds_behind = *newest;
    }
  }
  const auto c = static_cast<std::uint32_t>(*count);
  // The first command is a delta against an all-zero one, so a packet can be read without any
  // earlier packet.
  UserCmd previous{};
  // Commands the session already has are decoded too, since each is the base of the one after it.
  for (std::uint32_t i = 0; i < c; ++i) {
    const auto delta = bits::read_varint(reader);
    if (!delta) return Read::Malformed;
    UserCmd command = previous;
    // Added unsigned so that a large delta wraps instead of overflowing a signed value.
    command.time = static_cast<std::int32_t>(static_cast<std::uint32_t>(previous.time) +
                                             static_cast<std::uint32_t>(unzigzag(*delta)));
    if (!field::read_delta(reader, field::usercmd_fields(), command)) return Read::Malformed;
    // The packet carries just the newest number, and the others are counted back from it: newest
    // 20 with 3 commands gives 18, 19, 20. If 19 was taken before, the test below keeps 20 alone.
    const std::uint32_t number = *newest - c + 1 + i;
    if (static_cast<std::int32_t>(number - effects.last_usercmd) > 0) {
      effects.last_usercmd = number;
      packet.usercmds.push_back({number, command});
    }
    previous = command;
  }

  // Two bits, so at most three blocks.
  const auto voices = bits::read_bits(reader, 2);
  if (!voices) return Read::Malformed;
  for (std::uint64_t i = 0; i < *voices; ++i) {
    ClientVoice entry;
    const auto sequence = bits::read_bits(reader, 16);
    if (!sequence || !read_block(reader, entry.block)) return Read::Malformed;
    entry.sequence = static_cast<std::uint16_t>(*sequence);
    packet.voice.push_back(entry);
  }
  return Read::Whole;
}

void apply_client_packet(ServerSession& session, const ClientPacketEffects& effects) {
  // A fitting acknowledgement clears the flag here, and the next one that does not fit is refused
  // once again.
  session.refused_unsent_ack = effects.unsent_ack;
  session::acknowledge(session.reliable, effects.command_ack);
  session.last_received = effects.last_received;
  const std::uint32_t ack = effects.snapshot_ack;
  // The client sends 0 when it has no snapshot to build on. Forgetting the acknowledged one makes
  // send_snapshot write the next frame without a base.
  if (ack == 0) {
    session.acked_snapshot = 0;
  } else if (static_cast<std::int32_t>(ack - session.next_snapshot) < 0 &&
             static_cast<std::int32_t>(ack - session.acked_snapshot) > 0) {
    // Only numbers already sent index the rings, and only forward: a snapshot never sent is not believed.
    const std::size_t slot = ack % kSnapshotRingSize;
    const auto& sent = session.frames[slot];
    // Slots are reused, so the number tells whether this is still the acknowledged frame. If a
    // later frame has replaced it there is no ping sample, but the acknowledgement still counts.
    if (sent && sent->number == ack) {
      // Taken in 64 bits so that the subtraction cannot overflow. A frame sent at 1000 and
      // acknowledged at 1050 gives a ping of 50; a negative age gives 0.
      const std::int64_t age = std::int64_t{session.now} - sent->server_time;
      session.pings[slot] = {ack, age > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(age, UINT32_MAX)) : 0u};
    }
    session.acked_snapshot = ack;
  }
  // Logged before the assignment below, because `from` reports the number that is being given up.
  if (effects.usercmds_rewound) {
    static logging::dedup::DedupSite site;
    const std::string client = format_address(session.remote);
    logging::warn(site, "usercmd-rewound", kTarget, "client usercmd numbers taken up again after a damaged jump",
                  {{"client", logging::Display{client}}, {"from", session.last_usercmd}});
  }
  session.last_usercmd = effects.last_usercmd;
  // Assigned even when empty: a packet that is not behind breaks the run of two that a rewind
  // needs.
  session.usercmds_behind = effects.usercmds_behind;
}

void open_span(std::optional<logging::Span>& span, std::string_view name, const Address& remote,
               std::optional<std::uint16_t> qport) {
  // Leaves the span empty when debug logging is off, which also saves formatting the address on
  // each packet.
  if (!logging::enabled(logging::Level::Debug, kTarget)) return;
  const std::string text = format_address(remote);
  if (qport) {
    span.emplace(name, logging::Fields{{"client", logging::Display{text}}, {"qport", *qport}});
  } else {
    span.emplace(name, logging::Fields{{"remote", logging::Display{text}}});
  }
}

}  // namespace

ServerSession session::new_server_session(const Address& client, std::uint16_t qport) {
  ServerSession session;
  session.remote = client;
  session.qport = qport;
  return session;
}

std::optional<ClientPacket> session::receive_client_packet(ServerSession& session,
                                                           std::span<const std::uint8_t> datagram) {
  ClientPacket packet;
  if (!receive_client_packet(session, datagram, packet)) return std::nullopt;
  return packet;
}

bool session::receive_client_packet(ServerSession& session, std::span<const std::uint8_t> datagram,
                                    ClientPacket& packet) {
  // Emptied on entry, so a caller can pass the same packet for each datagram without mixing in
  // older contents.
  packet.usercmds.clear();
  packet.commands.clear();
  packet.voice.clear();
  std::optional<logging::Span> span;
  open_span(span, "netchan_receive", session.remote, session.qport);
  const auto delivery = netchan::receive(session.netchan, datagram, session.scratch);
  // Without a delivery there is no message to read, and the datagram is not counted.
  if (!delivery) return false;
  session.received_bytes += datagram.size();
  session.received_messages += 1;
  BitReader reader(session.scratch);
  ClientPacketEffects effects;
  const Read read = read_client_packet(session, reader, packet, effects);
  if (read != Read::Whole) {
    if (read == Read::Unsent) {
      // Set directly, since the effects of a refused packet are dropped. This is what lets the
      // next such packet through.
      session.refused_unsent_ack = true;
      warn_unsent_acknowledged(session.remote, true);
    } else {
      warn_malformed_client_packet(session);
    }
    // The reader may have filled part of these lists before it gave up.
    packet.usercmds.clear();
    packet.commands.clear();
    packet.voice.clear();
    return false;
  }
  apply_client_packet(session, effects);
  // Reached only by a packet that was read whole and applied; a refused one returns without being
  // accepted by the netchan.
  netchan::accept(session.netchan, *delivery);
  return true;
}

// Returns the size of the encoded snapshot in bytes, or 0 without a frame. A message goes out
// either way, carrying the acknowledgement, reliable commands and voice.
std::size_t session::send_snapshot(ServerSession& session, Transport& transport, std::optional<SnapshotFrame> frame) {
  std::optional<logging::Span> span;
  open_span(span, "netchan_send", session.remote, session.qport);
  BitWriter writer;
  writer.reserve(kServerMessageCapacity);
  bits::write_bits(writer, session.last_received, 32);
  write_reliable_commands(session.reliable, writer, kReliableBudget);

  std::size_t snapshot_bytes = 0;
  if (!frame) {
    bits::write_bit(writer, false);
  } else {
    bits::write_bit(writer, true);
    frame->number = session.next_snapshot++;
    const SnapshotFrame* base = nullptr;
    const std::uint32_t acked = session.acked_snapshot;
    // The base must be acknowledged, recent enough and still in its ring slot; otherwise the frame
    // is written in full. With frame 40 and 35 acknowledged the age is 5.
    if (acked != 0 && frame->number - acked < kMaxSnapshotBaseAge) {
      const auto& slot = session.frames[acked % kSnapshotRingSize];
      if (slot && slot->number == acked) base = &*slot;
    }
    const std::size_t before = writer.bit_count();
    snapshot::write_frame(writer, base, *frame);
    // Rounded up to whole bytes: 17 bits count as 3.
    snapshot_bytes = (writer.bit_count() - before + 7) / 8;
    session.snapshot_bytes += snapshot_bytes;
    session.snapshots_sent += 1;
    if (!base) session.full_snapshots_sent += 1;
    const std::size_t slot = frame->number % kSnapshotRingSize;
    // Stored after writing, because `base` points into this ring and the move gives away the
    // frame's contents.
    session.frames[slot] = std::move(*frame);
  }

  // The count is written in 3 bits, so kServerVoicePerMessage must not exceed 7.
  const std::size_t m = std::min(session.voice_out.size(), kServerVoicePerMessage);
  bits::write_bits(writer, static_cast<std::uint32_t>(m), 3);
  for (std::size_t i = 0; i < m; ++i) {
    const ServerVoice& entry = session.voice_out.front();
    bits::write_bits(writer, entry.talker, 8);
    bits::write_bits(writer, entry.sequence, 16);
    write_block(writer, entry.block);
    // Each block is sent once: it leaves the queue before the transmit and is not repeated if the
    // message is lost. `entry` refers to the front and is no longer valid after this.
    session.voice_out.pop_front();
  }

  netchan::transmit(session.netchan, writer.data(),
                    {transport, session.remote, session.sent_bytes, session.sent_datagrams});
  return snapshot_bytes;
}

// A full queue gives up its oldest block, so a slow connection loses old speech rather than
// falling further behind.
void session::push_voice(ServerSession& session, const ServerVoice& entry) {
  if (session.voice_out.size() >= kVoiceQueueLimit) session.voice_out.pop_front();
  session.voice_out.push_back(entry);
}

// Averages the round trips of recently sent snapshots, without a value until the client has one
// acknowledged. Samples of 40, 50 and 60 give 50; fractions are cut off.
std::optional<std::uint32_t> session::average_ping(const ServerSession& session) {
  if (session.acked_snapshot == 0) return std::nullopt;
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  for (const PingSample& sample : session.pings) {
    // A slot keeps its old sample when a later snapshot goes unacknowledged, so samples from more
    // than one ring length back are left out, as are unused slots.
    if (sample.number == 0 || session.next_snapshot - sample.number > kSnapshotRingSize) continue;
    sum += sample.ping;
    count += 1;
  }
  // A snapshot is acknowledged but no recent sample exists, so the client is rated at the ceiling
  // rather than given no ping.
  if (count == 0) return kPingCeilingMs;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum / count, kPingCeilingMs));
}

// Reads the qport from the raw datagram, without a session or any change of state. It is the first
// field of a client packet and stands in bytes 4 and 5, low byte first: 0x34, 0x12 gives 0x1234. A
// datagram with the top bit of byte 3 set gives nothing.
std::optional<std::uint16_t> session::peek_qport(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < 6 || (datagram[3] & 0x80) != 0) return std::nullopt;
  return static_cast<std::uint16_t>(datagram[4] | (datagram[5] << 8));
}

ClientSession session::new_client_session(const Address& server, std::uint16_t qport) {
  ClientSession session;
  session.remote = server;
  session.qport = qport;
  return session;
}

// The ring must hold consecutive numbers, because a packet carries just the newest one and the
// server counts back from it.
std::uint32_t session::push_usercmd(ClientSession& session, const UserCmd& command) {
  const std::uint32_t number = session.next_usercmd++;
  if (session.usercmd_ring.size() >= kUsercmdRingSize) session.usercmd_ring.pop_front();
  session.usercmd_ring.push_back({number, command});
  return number;
}

void session::queue_voice(ClientSession& session, const VoiceBlock& block) {
  if (session.voice_out.size() >= kVoiceQueueLimit) session.voice_out.pop_front();
  // The number is used up on queuing, so a block dropped from a full queue leaves a gap in the
  // sequence.
  session.voice_out.push_back({session.next_voice++, block});
}

void session::send_client_packet(ClientSession& session, Transport& transport) {
  std::optional<logging::Span> span;
  open_span(span, "netchan_send", session.remote, std::nullopt);
  BitWriter writer;
  writer.reserve(kClientPacketCapacity);
  bits::write_bits(writer, session.qport, 16);
  bits::write_bits(writer, session.last_received, 32);
  write_reliable_commands(session.reliable, writer, kReliableBudget);
  // 0 after a snapshot whose base was missing, which asks the server for a full one.
  bits::write_bits(writer, session.last_snapshot, 32);

  const auto& ring = session.usercmd_ring;
  // The count is written in 5 bits and checked by the server, so kUsercmdsPerPacket must exceed
  // neither 31 nor kMaxUsercmdsAccepted.
  const std::size_t k = std::min(ring.size(), kUsercmdsPerPacket);
  bits::write_bits(writer, ring.empty() ? 0 : ring.back().number, 32);
  bits::write_bits(writer, static_cast<std::uint32_t>(k), 5);
  UserCmd previous{};
  // Sends the last `k` commands, oldest first: with 10 in the ring and `k` 3, indexes 7, 8 and 9.
  // They stay in the ring and go out again with later packets, which covers lost ones; the server
  // skips those it has.
  for (std::size_t i = ring.size() - k; i < ring.size(); ++i) {
    const UserCmd& command = ring[i].command;
    // Subtracted unsigned, so it wraps just as the server's addition does. Times 1000 and 1016
    // give deltas of 1000 and 16.
    const auto delta = static_cast<std::int32_t>(static_cast<std::uint32_t>(command.time) -
                                                 static_cast<std::uint32_t>(previous.time));
    bits::write_varint(writer, zigzag(delta));
    field::write_usercmd_delta(writer, previous, command);
    previous = command;
  }

  // Two bits hold this count, so kClientVoicePerPacket must not exceed 3.
  const std::size_t m = std::min(session.voice_out.size(), kClientVoicePerPacket);
  bits::write_bits(writer, static_cast<std::uint32_t>(m), 2);
  for (std::size_t i = 0; i < m; ++i) {
    bits::write_bits(writer, session.voice_out.front().sequence, 16);
    write_block(writer, session.voice_out.front().block);
    session.voice_out.pop_front();
  }

  netchan::transmit(session.netchan, writer.data(),
                    {transport, session.remote, session.sent_bytes, session.sent_datagrams});
}

namespace {

// What a server message changes in its session, kept apart until the message has been read whole.
struct ServerMessageEffects {
  std::uint32_t command_ack = 0;
  std::uint32_t last_received = 0;
  // The snapshot was a delta against a frame the client does not hold. Acknowledgement and
  // commands still apply.
  bool base_missing = false;
  bool unsent_ack = false;  // taken all the same: the acknowledgement fits no queue and changes nothing
};

// Steps 3 to 7 of reading a server message into `message` and `effects`; the session is only read.
Read read_server_message(const ClientSession& session, BitReader& reader, ServerMessage& message,
                         ServerMessageEffects& effects) {
  const auto command_ack = read_u32(reader);
  if (!command_ack) return Read::Malformed;
  effects.unsent_ack = session::acknowledges_unsent(session.reliable, *command_ack);
  if (effects.unsent_ack && !session.refused_unsent_ack) return Read::Unsent;
  effects.command_ack = *command_ack;
  effects.last_received = session.last_received;
  if (!session::read_reliable_commands(effects.last_received, reader, message.command_texts)) return Read::Malformed;

  // Two questions: whether the bit was there at all, then whether it announces a snapshot.
  const auto has_snapshot = bits::read_bit(reader);
  if (!has_snapshot) return Read::Malformed;
  if (*has_snapshot) {
    auto frame = client::read_snapshot(reader, session.frames);
    if (!frame) {
      if (frame.error() == SnapshotFailure::MissingBase) {
        effects.base_missing = true;
        // The rest of the message cannot be found without decoding the snapshot, so reading ends
        // here and any voice behind it is lost. Whole lets the part already read take effect.
        return Read::Whole;
      }
      warn_malformed_snapshot(session);
      return Read::Malformed;
    }
    message.snapshot = std::move(*frame);
  }

  const auto voices = bits::read_bits(reader, 3);
  if (!voices) return Read::Malformed;
  for (std::uint64_t i = 0; i < *voices; ++i) {
    ServerVoice entry;
    const auto talker = bits::read_bits(reader, 8);
    const auto sequence = bits::read_bits(reader, 16);
    if (!talker || !sequence || !read_block(reader, entry.block)) return Read::Malformed;
    entry.talker = static_cast<std::uint8_t>(*talker);
    entry.sequence = static_cast<std::uint16_t>(*sequence);
    message.voice.push_back(entry);
  }
  return Read::Whole;
}

// The commands go to the game state before the snapshot's HUD, as they stand in the message.
void apply_server_message(ClientSession& session, const ServerMessageEffects& effects, ServerMessage& message) {
  session.refused_unsent_ack = effects.unsent_ack;
  session::acknowledge(session.reliable, effects.command_ack);
  // Moves on even if a command below does not parse; its text is handed to the caller instead.
  session.last_received = effects.last_received;
  for (const std::string& text : message.command_texts) {
    auto command = ui::parse_server_command(text);
    // Vision and shell shock are no part of the game state, so they go to the caller as text, as
    // does whatever the parser refused.
    if (!command || std::holds_alternative<ui::command::Vision>(*command) ||
        std::holds_alternative<ui::command::ShellShock>(*command)) {
      message.other_commands.push_back(text);
      continue;
    }
    if (std::holds_alternative<ui::command::Map>(*command)) message.map_seen = true;
    ui::apply_server_command(session.game_state, std::move(*command));
  }
  if (effects.base_missing) {
    session.snapshots_lost += 1;
    // The next client packet then acknowledges 0, and the server answers with a snapshot that
    // needs no base.
    session.last_snapshot = 0;
    return;
  }
  if (!message.snapshot) return;
  const SnapshotFrame& frame = *message.snapshot;
  session.last_snapshot = frame.number;
  session.snapshots_taken += 1;
  ui::take_snapshot_hud(session.game_state, frame);
  // A copy, since the message goes on to the caller with its own frame. The ring supplies the
  // bases for later delta snapshots.
  session.frames[frame.number % kSnapshotRingSize] = snapshot::copy_frame(frame);
}

}  // namespace

std::optional<ServerMessage> session::receive_server_message(ClientSession& session,
                                                             std::span<const std::uint8_t> datagram) {
  std::optional<logging::Span> span;
  open_span(span, "netchan_receive", session.remote, std::nullopt);
  const auto delivery = netchan::receive(session.netchan, datagram, session.scratch);
  if (!delivery) return std::nullopt;
  session.received_bytes += datagram.size();
  session.received_messages += 1;
  ServerMessage message;
  BitReader reader(session.scratch);
  ServerMessageEffects effects;
  // Under four bytes there is no room even for the acknowledgement, so the message counts as
  // malformed unread.
  const Read read = session.scratch.size() < 4 ? Read::Malformed : read_server_message(session, reader, message, effects);
  if (read == Read::Unsent) {
    session.refused_unsent_ack = true;
    warn_unsent_acknowledged(session.remote, false);
    return std::nullopt;
  }
  if (read == Read::Malformed) {
    warn_malformed_server_message(session);
    return std::nullopt;
  }
  // `message` is completed here as well: the apply step fills `other_commands` and `map_seen`.
  apply_server_message(session, effects, message);
  netchan::accept(session.netchan, *delivery);
  return message;
}

}  // namespace net
