#include "net/session.h"

#include <algorithm>
#include <utility>

#include "logging/log.h"

namespace net {
namespace {

constexpr std::string_view kTarget = "net::session";

std::uint32_t zigzag(std::int32_t d) {
  return (static_cast<std::uint32_t>(d) << 1) ^ static_cast<std::uint32_t>(d >> 31);
}
std::int32_t unzigzag(std::uint32_t v) { return static_cast<std::int32_t>((v >> 1) ^ (0u - (v & 1u))); }

void align_writer(BitWriter& writer) {
  const int rest = static_cast<int>((8 - writer.bit_count() % 8) % 8);
  bits::write_bits(writer, 0, rest);
}

void write_block(BitWriter& writer, const VoiceBlock& block) {
  align_writer(writer);
  for (const std::uint8_t byte : block) bits::write_bits(writer, byte, 8);
}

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

// Steps 3 to 9 of reading a client packet; false for a malformed one, keeping what was taken before.
bool read_client_packet(ServerSession& session, BitReader& reader, ClientPacket& packet) {
  const auto qport = bits::read_bits(reader, 16);
  if (!qport || *qport != session.qport) return false;
  const auto command_ack = read_u32(reader);
  if (!command_ack) return false;
  session::acknowledge(session.reliable, *command_ack);
  if (!session::read_reliable_commands(session.last_received, reader, packet.commands)) return false;

  const auto ack = read_u32(reader);
  if (!ack) return false;
  if (*ack == 0) {
    session.acked_snapshot = 0;
  } else if (static_cast<std::int32_t>(*ack - session.next_snapshot) < 0 &&
             static_cast<std::int32_t>(*ack - session.acked_snapshot) > 0) {
    // Only numbers already sent index the rings, and only forward.
    const std::size_t slot = *ack % kSnapshotRingSize;
    const auto& sent = session.frames[slot];
    if (sent && sent->number == *ack) {
      const std::int64_t age = std::int64_t{session.now} - sent->server_time;
      session.pings[slot] = {*ack, age > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(age, UINT32_MAX)) : 0u};
    }
    session.acked_snapshot = *ack;
  }

  const auto newest = read_u32(reader);
  const auto count = bits::read_bits(reader, 5);
  if (!newest || !count || *count > kMaxUsercmdsAccepted) return false;
  const auto c = static_cast<std::uint32_t>(*count);
  UserCmd previous{};
  for (std::uint32_t i = 0; i < c; ++i) {
    const auto delta = bits::read_varint(reader);
    if (!delta) return false;
    UserCmd command = previous;
    command.time = static_cast<std::int32_t>(static_cast<std::uint32_t>(previous.time) +
                                             static_cast<std::uint32_t>(unzigzag(*delta)));
    if (!field::read_delta(reader, field::usercmd_fields(), command)) return false;
    const std::uint32_t number = *newest - c + 1 + i;
    if (static_cast<std::int32_t>(number - session.last_usercmd) > 0) {
      session.last_usercmd = number;
      packet.usercmds.push_back({number, command});
    }
    previous = command;
  }

  const auto voices = bits::read_bits(reader, 2);
  if (!voices) return false;
  for (std::uint64_t i = 0; i < *voices; ++i) {
    ClientVoice entry;
    const auto sequence = bits::read_bits(reader, 16);
    if (!sequence || !read_block(reader, entry.block)) return false;
    entry.sequence = static_cast<std::uint16_t>(*sequence);
    packet.voice.push_back(entry);
  }
  return true;
}

void open_span(std::optional<logging::Span>& span, std::string_view name, const Address& remote,
               std::optional<std::uint16_t> qport) {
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
  packet.usercmds.clear();
  packet.commands.clear();
  packet.voice.clear();
  std::optional<logging::Span> span;
  open_span(span, "netchan_receive", session.remote, session.qport);
  if (!netchan::process(session.netchan, datagram, session.scratch)) return false;
  session.received_bytes += datagram.size();
  session.received_messages += 1;
  BitReader reader(session.scratch);
  if (!read_client_packet(session, reader, packet)) {
    warn_malformed_client_packet(session);
    return false;
  }
  return true;
}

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
    if (acked != 0 && frame->number - acked < kMaxSnapshotBaseAge) {
      const auto& slot = session.frames[acked % kSnapshotRingSize];
      if (slot && slot->number == acked) base = &*slot;
    }
    const std::size_t before = writer.bit_count();
    snapshot::write_frame(writer, base, *frame);
    snapshot_bytes = (writer.bit_count() - before + 7) / 8;
    session.snapshot_bytes += snapshot_bytes;
    session.snapshots_sent += 1;
    if (!base) session.full_snapshots_sent += 1;
    const std::size_t slot = frame->number % kSnapshotRingSize;
    session.frames[slot] = std::move(*frame);
  }

  const std::size_t m = std::min(session.voice_out.size(), kServerVoicePerMessage);
  bits::write_bits(writer, static_cast<std::uint32_t>(m), 3);
  for (std::size_t i = 0; i < m; ++i) {
    const ServerVoice& entry = session.voice_out.front();
    bits::write_bits(writer, entry.talker, 8);
    bits::write_bits(writer, entry.sequence, 16);
    write_block(writer, entry.block);
    session.voice_out.pop_front();
  }

  netchan::transmit(session.netchan, writer.data(),
                    {transport, session.remote, session.sent_bytes, session.sent_datagrams});
  return snapshot_bytes;
}

void session::push_voice(ServerSession& session, const ServerVoice& entry) {
  if (session.voice_out.size() >= kVoiceQueueLimit) session.voice_out.pop_front();
  session.voice_out.push_back(entry);
}

std::optional<std::uint32_t> session::average_ping(const ServerSession& session) {
  if (session.acked_snapshot == 0) return std::nullopt;
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  for (const PingSample& sample : session.pings) {
    if (sample.number == 0 || session.next_snapshot - sample.number > kSnapshotRingSize) continue;
    sum += sample.ping;
    count += 1;
  }
  if (count == 0) return kPingCeilingMs;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum / count, kPingCeilingMs));
}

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

std::uint32_t session::push_usercmd(ClientSession& session, const UserCmd& command) {
  const std::uint32_t number = session.next_usercmd++;
  if (session.usercmd_ring.size() >= kUsercmdRingSize) session.usercmd_ring.pop_front();
  session.usercmd_ring.push_back({number, command});
  return number;
}

void session::queue_voice(ClientSession& session, const VoiceBlock& block) {
  if (session.voice_out.size() >= kVoiceQueueLimit) session.voice_out.pop_front();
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
  bits::write_bits(writer, session.last_snapshot, 32);

  const auto& ring = session.usercmd_ring;
  const std::size_t k = std::min(ring.size(), kUsercmdsPerPacket);
  bits::write_bits(writer, ring.empty() ? 0 : ring.back().number, 32);
  bits::write_bits(writer, static_cast<std::uint32_t>(k), 5);
  UserCmd previous{};
  for (std::size_t i = ring.size() - k; i < ring.size(); ++i) {
    const UserCmd& command = ring[i].command;
    const auto delta = static_cast<std::int32_t>(static_cast<std::uint32_t>(command.time) -
                                                 static_cast<std::uint32_t>(previous.time));
    bits::write_varint(writer, zigzag(delta));
    field::write_usercmd_delta(writer, previous, command);
    previous = command;
  }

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

// Steps 3 to 7 of reading a server message; false for a malformed one. Commands taken stay applied.
bool read_server_message(ClientSession& session, BitReader& reader, ServerMessage& message) {
  const auto command_ack = read_u32(reader);
  if (!command_ack) return false;
  session::acknowledge(session.reliable, *command_ack);
  const std::size_t first = message.command_texts.size();
  const bool block_ok = session::read_reliable_commands(session.last_received, reader, message.command_texts);
  for (std::size_t i = first; i < message.command_texts.size(); ++i) {
    const std::string& text = message.command_texts[i];
    auto command = ui::parse_server_command(text);
    if (!command || std::holds_alternative<ui::command::Vision>(*command) ||
        std::holds_alternative<ui::command::ShellShock>(*command)) {
      message.other_commands.push_back(text);
      continue;
    }
    if (std::holds_alternative<ui::command::Map>(*command)) message.map_seen = true;
    ui::apply_server_command(session.game_state, std::move(*command));
  }
  if (!block_ok) return false;

  const auto has_snapshot = bits::read_bit(reader);
  if (!has_snapshot) return false;
  if (*has_snapshot) {
    auto frame = client::read_snapshot(reader, session.frames);
    if (!frame) {
      if (frame.error() == SnapshotFailure::MissingBase) {
        session.snapshots_lost += 1;
        session.last_snapshot = 0;
        return true;
      }
      warn_malformed_snapshot(session);
      return false;
    }
    session.last_snapshot = frame->number;
    session.snapshots_taken += 1;
    ui::take_snapshot_hud(session.game_state, *frame);
    session.frames[frame->number % kSnapshotRingSize] = snapshot::copy_frame(*frame);
    message.snapshot = std::move(*frame);
  }

  const auto voices = bits::read_bits(reader, 3);
  if (!voices) return false;
  for (std::uint64_t i = 0; i < *voices; ++i) {
    ServerVoice entry;
    const auto talker = bits::read_bits(reader, 8);
    const auto sequence = bits::read_bits(reader, 16);
    if (!talker || !sequence || !read_block(reader, entry.block)) return false;
    entry.talker = static_cast<std::uint8_t>(*talker);
    entry.sequence = static_cast<std::uint16_t>(*sequence);
    message.voice.push_back(entry);
  }
  return true;
}

}  // namespace

std::optional<ServerMessage> session::receive_server_message(ClientSession& session,
                                                             std::span<const std::uint8_t> datagram) {
  std::optional<logging::Span> span;
  open_span(span, "netchan_receive", session.remote, std::nullopt);
  if (!netchan::process(session.netchan, datagram, session.scratch)) return std::nullopt;
  session.received_bytes += datagram.size();
  session.received_messages += 1;
  ServerMessage message;
  BitReader reader(session.scratch);
  if (session.scratch.size() < 4 || !read_server_message(session, reader, message)) {
    warn_malformed_server_message(session);
    return std::nullopt;
  }
  return message;
}

}  // namespace net
