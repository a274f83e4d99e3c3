/*
 * Runs the two ends of a game connection against each other and against packets built by hand, and
 * checks what each session takes, refuses and keeps. In most tests a recording transport holds the
 * datagrams that one end sends, and a helper hands them to the other end, so the order of calls in
 * a test is the order of events on the wire. Session fields are set directly where reaching a
 * state by traffic would be long, such as a high snapshot number or a count that ran ahead. Server
 * time is a plain field as well, which keeps the ping figures exact. The last test sends the same
 * traffic over loopback sockets through a relay that loses, duplicates and reorders datagrams.
 */
#include "net/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "logging/capture.h"
#include "net/testing/snapshot.h"
#include "net/testing/transport.h"
#include "testkit/lossy_relay.h"

namespace net {
namespace {

using testing::RecordingTransport;

// Nothing is bound to these two addresses: in the tests that use them the datagrams stay in a
// recording transport, and the address only shows up as the recorded destination.
const Address kClient = Address::v4({127, 0, 0, 1}, 40'000);
const Address kServer = Address::v4({127, 0, 0, 1}, 28'960);

// Empties the transport as it hands the datagrams over, so each one is delivered once and the next
// call returns just what was sent since. To repeat a datagram a test has to keep its own copy.
std::vector<std::vector<std::uint8_t>> take_sent(RecordingTransport& transport) {
  std::vector<std::vector<std::uint8_t>> out;
  for (auto& datagram : transport.sent) out.push_back(std::move(datagram.bytes));
  transport.sent.clear();
  return out;
}

// What the last datagram of the client yielded at the server.
std::optional<ClientPacket> to_server(ServerSession& server, RecordingTransport& client_side) {
  std::optional<ClientPacket> last;
  // Every datagram is fed to the session, but a later result replaces an earlier one. A refused
  // last datagram therefore gives nullopt even if one before it was taken, and so does a transport
  // with nothing in it.
  for (const auto& datagram : take_sent(client_side)) last = session::receive_client_packet(server, datagram);
  return last;
}

// The same for the other direction, with the same rule that the last datagram decides the result.
std::optional<ServerMessage> to_client(ClientSession& client, RecordingTransport& server_side) {
  std::optional<ServerMessage> last;
  for (const auto& datagram : take_sent(server_side)) last = session::receive_server_message(client, datagram);
  return last;
}

// A client packet written by hand, for what a well-behaved client never sends.
struct HandPacket {
  // Matches the qport 5 that most server sessions here are made with, so a test names it only to
  // provoke a mismatch.
  std::uint16_t qport = 5;
  std::uint32_t command_ack = 0;
  std::vector<std::string> texts = {};  // reliable commands numbered from 1
  std::uint32_t snapshot_ack = 0;
  std::uint32_t newest = 0;
  std::vector<UserCmd> commands = {};
  std::optional<std::uint32_t> count = std::nullopt;  // the written count, when it is not the number of commands
};

// Writes the fields in the order and widths the server reads them, then sends the message through
// `chan` for its header. Use one channel for all packets of a test: its sequence number rises with
// each call, even when the packet is then refused, and the server expects rising numbers.
std::vector<std::uint8_t> hand_packet(Netchan& chan, const HandPacket& p) {
  BitWriter writer;
  bits::write_bits(writer, p.qport, 16);
  bits::write_bits(writer, p.command_ack, 32);
  // A fresh queue for each packet, filled without going through `queue_reliable`, so its numbering
  // starts over. Two packets with the same texts thus carry the same command numbers, as a
  // client's repeats do.
  ReliableQueue texts;
  for (const std::string& text : p.texts) texts.texts.push_back(text);
  session::write_reliable_commands(texts, writer, kReliableBudget);
  bits::write_bits(writer, p.snapshot_ack, 32);
  bits::write_bits(writer, p.newest, 32);
  // Five bits hold up to 31, so a count of 17, one above the accepted 16, can be written. An
  // explicit count changes this field alone; the usercmds that follow stay as many as `commands`
  // has.
  bits::write_bits(writer, p.count.value_or(static_cast<std::uint32_t>(p.commands.size())), 5);
  UserCmd previous{};
  for (const UserCmd& command : p.commands) {
    const auto d = static_cast<std::int32_t>(command.time - previous.time);
    // Zigzag coding keeps small steps short in either direction: d becomes 2d when it is not
    // negative and -2d - 1 when it is. Times 100, 150, 90 give steps 100, 50, -60, written as 200,
    // 100, 119. The shift to the left is done unsigned because d may be negative.
    bits::write_varint(writer, (static_cast<std::uint32_t>(d) << 1) ^ static_cast<std::uint32_t>(d >> 31));
    field::write_usercmd_delta(writer, previous, command);
    // Each usercmd is coded against the one before it and the first against an all-zero one, so
    // the reader has to decode them all in order, even those it will not use.
    previous = command;
  }
  // The two-bit voice count; hand-written packets carry no voice.
  bits::write_bits(writer, 0, 2);
  RecordingTransport wire;
  std::uint64_t bytes = 0;
  std::uint64_t datagrams = 0;
  netchan::transmit(chan, writer.data(), {wire, kServer, bytes, datagrams});
  // Returns the first datagram only, so the message has to fit in one. `at` throws if nothing was
  // sent. The byte and datagram counters are there because `transmit` takes them, and are dropped.
  return std::move(wire.sent.at(0).bytes);
}

// Time and forward move are the two fields the tests check on arrival; the others stay zero.
UserCmd command_at(std::int32_t time, std::int8_t forward = 0) {
  UserCmd command{};
  command.time = time;
  command.forward_move = forward;
  return command;
}

// The frame gets no number of its own here, since `send_snapshot` gives it one. A test that puts a
// frame into a ring by hand has to set the number itself.
SnapshotFrame frame_at(std::int32_t time, float x = 0) {
  SnapshotFrame frame = snapshot::new_frame();
  frame.server_time = time;
  EntityState player = testing::entity(1, 1);
  player.origin[0] = x;
  frame.entities.push_back(player);
  frame.entities.push_back(testing::entity(7, 11));
  return snapshot::quantize_frame(std::move(frame));
}

// Blocks of different fill differ in every byte but the third, so comparing whole blocks shows
// which one arrived.
voice::VoiceBlock block_of(std::uint8_t fill) {
  voice::VoiceBlock block{};
  block.fill(fill);
  block[2] = 0;  // a valid step index
  return block;
}

TEST(ServerSession, RefusesAPacketWhoseQportIsNotTheSessions) {
  ServerSession server = session::new_server_session(kClient, 6);
  Netchan chan;
  const auto events = logging::capture_events([&] {
    EXPECT_FALSE(session::receive_client_packet(server, hand_packet(chan, {.qport = 5})));
  });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "malformed client packet dropped (bad qport or truncated)");
  EXPECT_EQ(events[0].target, "net::session");
  // Comes from the same channel as the refused packet and so has the next sequence number. That it
  // is taken shows that the refusal left the session usable.
  EXPECT_TRUE(session::receive_client_packet(server, hand_packet(chan, {.qport = 6})));
}

// A packet that fails anywhere changes nothing: not the commands or usercmds read before the fault, not
// what the next snapshot acknowledges, not the channel; the client's next packet is taken whole.
TEST(ServerSession, ADamagedPacketChangesNothing) {
  struct Case {
    std::string_view name;
    HandPacket packet;
    std::size_t cut = 0;  // bytes cut off the end
    std::string_view message;
  };
  // Against the session set up below, this packet acknowledges the first of two queued commands
  // and snapshot 3 of the nine counted as sent, and carries usercmds 11 and 12. Each damaged case
  // is this packet with one thing changed, so everything else in it would have had an effect.
  const HandPacket good{.command_ack = 1, .texts = {"say one", "say two"}, .snapshot_ack = 3, .newest = 12,
                        .commands = {command_at(100), command_at(150, 3)}};
  const auto with = [&](auto change) {
    HandPacket p = good;
    change(p);
    return p;
  };
  const Case cases[] = {
      {"cut short after its usercmds", good, 1, "malformed client packet dropped (bad qport or truncated)"},
      {"a qport not the session's", with([](HandPacket& p) { p.qport = 6; }), 0,
       "malformed client packet dropped (bad qport or truncated)"},
      {"seventeen usercmds", with([](HandPacket& p) { p.count = 17; }), 0,
       "malformed client packet dropped (bad qport or truncated)"},
      {"acknowledging a command never sent", with([](HandPacket& p) { p.command_ack = 3; }), 0,
       "client packet acknowledging what was never sent dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSession server = session::new_server_session(kClient, 5);
    ASSERT_TRUE(session::queue_reliable(server.reliable, "print console \"a\""));
    ASSERT_TRUE(session::queue_reliable(server.reliable, "print console \"b\""));
    // Set by hand so that snapshots 1 to 9 count as sent. Without it the acknowledgements 2 and 3
    // would be of snapshots the server never sent, and would be ignored.
    server.next_snapshot = 10;
    server.acked_snapshot = 2;
    Netchan chan;
    // A good packet first brings the channel to sequence 1. The damaged one is then sequence 2,
    // and an unchanged `in_seq` of 1 shows that it did not advance the channel.
    ASSERT_TRUE(session::receive_client_packet(server, hand_packet(chan, {.snapshot_ack = 2})));
    std::vector<std::uint8_t> damaged = hand_packet(chan, c.packet);
    damaged.resize(damaged.size() - c.cut);
    const auto events = logging::capture_events([&] { EXPECT_FALSE(session::receive_client_packet(server, damaged)); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, c.message);
    EXPECT_EQ(server.netchan.in_seq, 1u);
    EXPECT_EQ(server.last_received, 0u);
    EXPECT_EQ(server.reliable.texts.size(), 2u);
    EXPECT_EQ(server.acked_snapshot, 2u);
    EXPECT_EQ(server.last_usercmd, 0u);

    const auto packet = session::receive_client_packet(server, hand_packet(chan, good));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->commands, (std::vector<std::string>{"say one", "say two"}));
    EXPECT_EQ(packet->usercmds.size(), 2u);
    // From 1 straight to 3: the refused packet used up sequence 2 at the sender. The
    // acknowledgement of command 1 now releases "a" and leaves "b" queued.
    EXPECT_EQ(server.netchan.in_seq, 3u);
    EXPECT_EQ(server.reliable.texts.size(), 1u);
    EXPECT_EQ(server.acked_snapshot, 3u);
    EXPECT_EQ(server.last_usercmd, 12u);
  }
}

// A bit flipped in the newest usercmd number of a packet that reads whole carries the numbering far ahead;
// the client's real packets come behind it, and two of them in a row take it back.
TEST(ServerSession, TakesUpTheClientsUsercmdNumbersAfterADamagedJump) {
  ServerSession server = session::new_server_session(kClient, 5);
  Netchan chan;
  // Sends three usercmds numbered from `newest` - 2 to `newest` and returns how many were taken. A
  // refused packet gives 99, which cannot be mistaken for a packet that was taken but held nothing
  // new.
  const auto send = [&](std::uint32_t newest) {
    std::optional<ClientPacket> packet;
    logging::capture_events([&] {
      packet = session::receive_client_packet(
          server, hand_packet(chan, {.newest = newest, .commands = {command_at(10), command_at(20), command_at(30)}}));
    });
    return packet ? packet->usercmds.size() : 99u;
  };
  EXPECT_EQ(send(3), 3u);
  EXPECT_EQ(send(4 | (1u << 20)), 3u);  // damaged, but it reads whole
  // Carries 3 to 5, all far behind the count of 1,048,580 left by the jump, so nothing is taken.
  // The server only notes 5 in `usercmds_behind`, as one packet behind could itself be damaged.
  EXPECT_EQ(send(5), 0u);
  // The second packet behind confirms the first: the count goes back to 5, and of 4, 5 and 6 just
  // 6 is new. Usercmds 4 and 5 are given up.
  EXPECT_EQ(send(6), 1u) << "6, going on from 5";
  EXPECT_EQ(server.last_usercmd, 6u);
  EXPECT_FALSE(server.usercmds_behind);
  EXPECT_EQ(send(7), 1u);
  // A single packet damaged the other way is passed over.
  EXPECT_EQ(send(8 & ~8u), 0u);
  // Carries 7 to 9 while the count still stands at 7, so 8 and 9 are new. The 0 before it was a
  // single packet behind, and the next one came ahead of the count instead of confirming it.
  EXPECT_EQ(send(9), 2u);
  EXPECT_EQ(server.last_usercmd, 9u);
}

TEST(ServerSession, TakesEachUsercmdOnceAndRefusesMoreThanSixteen) {
  ServerSession server = session::new_server_session(kClient, 5);
  server.last_usercmd = 10;
  Netchan chan;
  // Five usercmds ending at 12 are numbers 8 to 12. With 10 already taken, the first three are
  // skipped and those at times 400 and 410 remain. The skipped ones still matter, as 400 is coded
  // as a step from 90, and the step from 150 down to 90 covers a negative difference.
  const HandPacket five{.newest = 12,
                        .commands = {command_at(100), command_at(150, 3), command_at(90), command_at(400, -7),
                                     command_at(410, 127)}};
  const auto packet = session::receive_client_packet(server, hand_packet(chan, five));
  ASSERT_TRUE(packet);
  ASSERT_EQ(packet->usercmds.size(), 2u);
  EXPECT_EQ(packet->usercmds[0].number, 11u);
  EXPECT_EQ(packet->usercmds[0].command.time, 400);
  EXPECT_EQ(packet->usercmds[0].command.forward_move, -7);
  EXPECT_EQ(packet->usercmds[1].number, 12u);
  EXPECT_EQ(packet->usercmds[1].command.forward_move, 127);
  EXPECT_EQ(server.last_usercmd, 12u);

  // The same usercmds in a new datagram, so it is their numbers and not the channel's sequence
  // that rule them out. The packet itself is still taken and gives an empty list.
  const auto again = session::receive_client_packet(server, hand_packet(chan, five));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->usercmds.empty());

  logging::capture_events([&] {
    EXPECT_FALSE(session::receive_client_packet(server, hand_packet(chan, {.newest = 40, .count = 17})));
  });
  EXPECT_EQ(server.last_usercmd, 12u);
}

TEST(ServerSession, TakesOnlyAcknowledgementsOfSentSnapshotsAndOnlyForward) {
  ServerSession server = session::new_server_session(kClient, 5);
  server.next_snapshot = 100;
  server.acked_snapshot = 95;
  Netchan chan;
  struct Case {
    std::uint32_t ack;
    std::uint32_t acked_after;
  };
  // The cases run in order on one server, so each starts from the value the last one left. The
  // newest snapshot sent is 99, which makes 100 and 0xFFFFFFFF unsent; 90 would go backwards. The
  // final 0 is taken although it is lower, because it asks for a snapshot without a base. An
  // acknowledgement that is not used does not get its packet refused.
  for (const Case c : {Case{100, 95}, Case{90, 95}, Case{0xFFFF'FFFF, 95}, Case{95, 95}, Case{97, 97}, Case{0, 0}}) {
    SCOPED_TRACE(c.ack);
    ASSERT_TRUE(session::receive_client_packet(server, hand_packet(chan, {.snapshot_ack = c.ack})));
    EXPECT_EQ(server.acked_snapshot, c.acked_after);
  }
}

TEST(ServerSession, SendsWithoutABaseWhenTheAcknowledgedFrameIsTooOldOrGone) {
  RecordingTransport wire;
  ServerSession server = session::new_server_session(kClient, 5);
  server.next_snapshot = 100;
  SnapshotFrame sixty = frame_at(10);
  sixty.number = 60;
  // Frame 60 is really in its slot, so it is its age that rules it out: snapshot 100 would reach
  // back 40, and a base may be at most 30 back.
  server.frames[60 % kSnapshotRingSize] = sixty;
  server.acked_snapshot = 60;  // 40 back
  session::send_snapshot(server, wire, frame_at(20));
  EXPECT_EQ(server.full_snapshots_sent, 1u);

  server.acked_snapshot = 100;
  session::send_snapshot(server, wire, frame_at(30));
  EXPECT_EQ(server.full_snapshots_sent, 1u) << "snapshot 101 goes against 100";
  EXPECT_EQ(server.snapshots_sent, 2u);

  server.acked_snapshot = 69;  // slot 5 holds 101
  session::send_snapshot(server, wire, frame_at(40));
  EXPECT_EQ(server.full_snapshots_sent, 2u);
  EXPECT_EQ(server.next_snapshot, 103u);
  // Without a frame the message still goes out with commands and voice, but it has no snapshot
  // part to measure and uses up no snapshot number.
  EXPECT_EQ(session::send_snapshot(server, wire, std::nullopt), 0u);
  EXPECT_EQ(server.next_snapshot, 103u);
}

TEST(ServerSession, AveragePingFromAcknowledgedSnapshots) {
  RecordingTransport wire;
  ServerSession server = session::new_server_session(kClient, 5);
  Netchan chan;
  EXPECT_FALSE(session::average_ping(server));
  session::send_snapshot(server, wire, frame_at(1'000));  // 1
  session::send_snapshot(server, wire, frame_at(1'050));  // 2
  server.now = 1'080;
  ASSERT_TRUE(session::receive_client_packet(server, hand_packet(chan, {.snapshot_ack = 1})));
  server.now = 1'090;
  ASSERT_TRUE(session::receive_client_packet(server, hand_packet(chan, {.snapshot_ack = 2})));
  // A sample is the server time at the acknowledgement minus the time of the frame: 1,080 - 1,000
  // = 80 and 1,090 - 1,050 = 40, which average 60.
  EXPECT_EQ(session::average_ping(server), (80u + 40u) / 2);

  // An acknowledgement of 0 takes the session back to having no ping at all, as before the first
  // snapshot.
  ASSERT_TRUE(session::receive_client_packet(server, hand_packet(chan, {.snapshot_ack = 0})));
  EXPECT_FALSE(session::average_ping(server));

  session::send_snapshot(server, wire, frame_at(2'000));  // 3
  server.now = 9'000;
  ASSERT_TRUE(session::receive_client_packet(server, hand_packet(chan, {.snapshot_ack = 3})));
  // 9,000 - 2,000 gives 7,000 ms, which is held to the ceiling.
  EXPECT_EQ(session::average_ping(server), 999u) << "never more than 999";

  // Numbers 4 to 43 push snapshot 3 out of the newest 32, which are now 12 to 43. The client did
  // acknowledge something but nothing recent, and that counts as the worst ping, not as an unknown
  // one.
  for (int i = 0; i < 40; ++i) session::send_snapshot(server, wire, frame_at(3'000 + i));
  EXPECT_EQ(session::average_ping(server), 999u) << "no acknowledged frame among the last 32";
}

TEST(ServerSession, SendsSevenVoiceEntriesAtATimeAndKeepsTwelve) {
  RecordingTransport server_side;
  ServerSession server = session::new_server_session(kClient, 5);
  ClientSession client = session::new_client_session(kServer, 5);
  // Eight entries are one more than the three-bit count of a message can express, so the last has
  // to wait for the next message.
  for (std::uint16_t i = 0; i < 8; ++i) session::push_voice(server, {i, static_cast<std::uint8_t>(i + 1), block_of(static_cast<std::uint8_t>(i))});
  session::send_snapshot(server, server_side, std::nullopt);
  auto first = to_client(client, server_side);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->voice.size(), 7u);
  EXPECT_EQ(first->voice[6], (ServerVoice{6, 7, block_of(6)}));
  session::send_snapshot(server, server_side, std::nullopt);
  auto second = to_client(client, server_side);
  ASSERT_TRUE(second);
  // Just the one left over: voice leaves the queue when it is sent and is not repeated, unlike
  // reliable commands, which go out again until acknowledged.
  ASSERT_EQ(second->voice.size(), 1u);
  EXPECT_EQ(second->voice[0].sequence, 7u);

  for (std::uint16_t i = 0; i < 13; ++i) session::push_voice(server, {i, 0, block_of(0)});
  ASSERT_EQ(server.voice_out.size(), 12u);
  // The queue was empty before these 13, so the limit of 12 pushed out one entry, the oldest, with
  // sequence 0.
  EXPECT_EQ(server.voice_out.front().sequence, 1u);
}

TEST(ServerSession, PeeksTheQportOfPlainDatagramsOnly) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint16_t> qport;
  };
  // The qport follows the four header bytes with its low byte first, so 0x34, 0x12 reads as 0x1234
  // and six bytes are the least that will do. The top bit of the fourth byte marks a fragment, and
  // four 0xFF bytes a connectionless message; neither has a qport to read.
  const Case cases[] = {
      {{0x01, 0x00, 0x00, 0x00, 0x34}, std::nullopt},
      {{0x01, 0x00, 0x00, 0x80, 0x34, 0x12, 0, 0}, std::nullopt},  // a fragment
      {{0xFF, 0xFF, 0xFF, 0xFF, 'g', 'e', 't'}, std::nullopt},
      {{0x01, 0x00, 0x00, 0x00, 0x34, 0x12}, 0x1234},
  };
  for (const Case& c : cases) EXPECT_EQ(session::peek_qport(c.bytes), c.qport);
}

TEST(ClientSession, FirstPacketCarriesOnlyZeros) {
  RecordingTransport client_side;
  ClientSession client = session::new_client_session(kServer, 0xABCD);
  session::send_client_packet(client, client_side);
  ASSERT_EQ(client_side.sent.size(), 1u);
  EXPECT_EQ(client_side.sent[0].to, kServer);
  EXPECT_EQ(session::peek_qport(client_side.sent[0].bytes), 0xABCD);
  // Reads the message field by field in the order it was written. Each read starts where the last
  // one ended, so a change to the width or order of a field makes every later check here fail.
  BitReader reader(std::span(client_side.sent[0].bytes).subspan(kNetchanHeaderBytes));
  EXPECT_EQ(bits::read_bits(reader, 16), 0xABCDu);
  EXPECT_EQ(bits::read_bits(reader, 32), 0u);
  std::uint32_t last = 0;
  std::vector<std::string> texts;
  ASSERT_TRUE(session::read_reliable_commands(last, reader, texts));
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(bits::read_bits(reader, 32), 0u);  // snapshot acknowledgement
  EXPECT_EQ(bits::read_bits(reader, 32), 0u);  // newest usercmd
  EXPECT_EQ(bits::read_bits(reader, 5), 0u);
  EXPECT_EQ(bits::read_bits(reader, 2), 0u);
  EXPECT_EQ(client.sent_datagrams, 1u);
  // The counter covers whole datagrams, with the channel's header, and not just the message.
  EXPECT_EQ(client.sent_bytes, client_side.sent[0].bytes.size());
}

TEST(ClientSession, SendsTheNewestThreeUsercmdsOfARingOfSixteen) {
  RecordingTransport client_side;
  ClientSession client = session::new_client_session(kServer, 5);
  ServerSession server = session::new_server_session(kClient, 5);
  for (std::int32_t i = 1; i <= 5; ++i) EXPECT_EQ(session::push_usercmd(client, command_at(1'000 * i)), static_cast<std::uint32_t>(i));
  session::send_client_packet(client, client_side);
  auto packet = to_server(server, client_side);
  ASSERT_TRUE(packet);
  ASSERT_EQ(packet->usercmds.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Usercmds 3, 4 and 5 arrive oldest first. Numbers 1 and 2 were pushed but never sent, since a
    // packet takes the newest three from the back of the ring.
    EXPECT_EQ(packet->usercmds[i].number, i + 3);
    EXPECT_EQ(packet->usercmds[i].command.time, 1'000 * static_cast<std::int32_t>(i + 3));
  }
  for (std::int32_t i = 6; i <= 17; ++i) session::push_usercmd(client, command_at(1'000 * i));
  // Seventeen were pushed in all and sending removes none, so the ring of 16 has dropped number 1
  // alone.
  ASSERT_EQ(client.usercmd_ring.size(), 16u);
  EXPECT_EQ(client.usercmd_ring.front().number, 2u);
  EXPECT_EQ(client.usercmd_ring.back().number, 17u);
}

TEST(ClientSession, SendsThreeVoiceBlocksAtATimeAndKeepsTwelve) {
  RecordingTransport client_side;
  ClientSession client = session::new_client_session(kServer, 5);
  ServerSession server = session::new_server_session(kClient, 5);
  // The highest 16-bit value, so that the numbering wraps within the test: the four blocks become
  // 65,535, 0, 1 and 2, the last of them in the second packet.
  client.next_voice = 65'535;
  for (std::uint8_t i = 0; i < 4; ++i) session::queue_voice(client, block_of(i));
  session::send_client_packet(client, client_side);
  auto first = to_server(server, client_side);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->voice.size(), 3u);
  EXPECT_EQ(first->voice[0], (ClientVoice{65'535, block_of(0)}));
  EXPECT_EQ(first->voice[1].sequence, 0u);
  EXPECT_EQ(first->voice[2].sequence, 1u);
  session::send_client_packet(client, client_side);
  auto second = to_server(server, client_side);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->voice.size(), 1u);
  EXPECT_EQ(second->voice[0], (ClientVoice{2, block_of(3)}));

  for (std::uint8_t i = 0; i < 13; ++i) session::queue_voice(client, block_of(i));
  ASSERT_EQ(client.voice_out.size(), 12u);
  EXPECT_EQ(client.voice_out.front().block, block_of(1));
}

TEST(ClientSession, AppliesCommandsToItsGameStateAndHandsOnTheRest) {
  RecordingTransport server_side;
  ServerSession server = session::new_server_session(kClient, 5);
  ClientSession client = session::new_client_session(kServer, 5);
  const std::string vision = ui::encode_server_command(ui::command::Vision{false, "mp_dusk", 500});
  const std::string print = ui::encode_server_command(ui::command::Print{ui::PrintKind::Bold, "hello"});
  for (const std::string& text : {vision, std::string("no such command"), print}) {
    ASSERT_TRUE(session::queue_reliable(server.reliable, text));
  }
  session::send_snapshot(server, server_side, std::nullopt);
  std::optional<ServerMessage> message;
  logging::capture_events([&] { message = to_client(client, server_side); });
  ASSERT_TRUE(message);
  EXPECT_EQ(message->command_texts, (std::vector<std::string>{vision, "no such command", print}));
  // `Vision` is a known command but is not part of the game state, so it is handed on just like
  // the unknown text. `Print` became an event of the game state and is therefore absent here,
  // while `command_texts` lists all three.
  EXPECT_EQ(message->other_commands, (std::vector<std::string>{vision, "no such command"}));
  EXPECT_FALSE(message->map_seen);
  ASSERT_EQ(client.game_state.events.size(), 1u);
  EXPECT_EQ(client.game_state.events[0], (ui::UiEvent{ui::event::Print{ui::PrintKind::Bold, "hello"}}));
  EXPECT_EQ(client.last_received, 3u);

  // The same commands again, unacknowledged: taken once only.
  session::send_snapshot(server, server_side, std::nullopt);
  message = to_client(client, server_side);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->command_texts.empty());
}

// A message that fails anywhere changes nothing: its commands are neither taken nor applied, and the next
// message that reads whole brings them.
TEST(ClientSession, ADamagedMessageChangesNothing) {
  struct Case {
    std::string_view name;
    std::uint32_t command_ack;
    bool end_after_commands;
    std::string_view message;
  };
  const Case cases[] = {
      {"ends after its commands", 0, true, "malformed server message dropped"},
      {"acknowledges a command never sent", 1, false, "server message acknowledging what was never sent dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientSession client = session::new_client_session(kServer, 5);
    ReliableQueue queue;
    ASSERT_TRUE(session::queue_reliable(queue, ui::encode_server_command(ui::command::Print{ui::PrintKind::Console, "x"})));
    // A server message by hand: the acknowledgement, the reliable commands, then one bit for the
    // snapshot and three for the voice count. Leaving out those four bits gives a message that
    // ends right after a complete command block.
    const auto message = [&](std::uint32_t command_ack, bool end_after_commands) {
      BitWriter writer;
      bits::write_bits(writer, command_ack, 32);
      session::write_reliable_commands(queue, writer, kReliableBudget);
      if (!end_after_commands) bits::write_bits(writer, 0, 4);  // no snapshot, no voice
      return writer;
    };
    Netchan chan;
    RecordingTransport wire;
    std::uint64_t bytes = 0;
    std::uint64_t datagrams = 0;
    netchan::transmit(chan, message(c.command_ack, c.end_after_commands).data(), {wire, kClient, bytes, datagrams});
    // Both messages are sent before either is received, as sequences 1 and 2 with the same
    // command. The second can bring it only because refusing the first did not count it as
    // received.
    netchan::transmit(chan, message(0, false).data(), {wire, kClient, bytes, datagrams});
    const auto events =
        logging::capture_events([&] { EXPECT_FALSE(session::receive_server_message(client, wire.sent[0].bytes)); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, c.message);
    EXPECT_EQ(client.last_received, 0u);
    EXPECT_TRUE(client.game_state.events.empty());
    EXPECT_EQ(client.netchan.in_seq, 0u);

    const auto taken = session::receive_server_message(client, wire.sent[1].bytes);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->command_texts.size(), 1u);
    EXPECT_EQ(client.last_received, 1u);
    EXPECT_EQ(client.game_state.events.size(), 1u);
    EXPECT_EQ(client.netchan.in_seq, 2u);
  }
}

// A bit flipped in the first number of a command block can make its receiver take commands under numbers
// the sender never gave them, so the receiver's acknowledgements run ahead of what was sent. One message
// acknowledging commands never sent is refused as damaged; the next shows the count ran ahead and is taken,
// its acknowledgement ignored, so the session does not stall until the sender's numbering catches up.
TEST(Sessions, AnAcknowledgementThatRanAheadRefusesOneMessageOnly) {
  // What three messages in a row should give when all of them acknowledge too much: the first is
  // refused, and the two after it are taken.
  const std::vector<bool> once{false, true, true};
  {
    SCOPED_TRACE("client to server");
    RecordingTransport client_side;
    ServerSession server = session::new_server_session(kClient, 5);
    ClientSession client = session::new_client_session(kServer, 5);
    ASSERT_TRUE(session::queue_reliable(server.reliable, "print console \"a\""));
    ASSERT_TRUE(session::queue_reliable(server.reliable, "print console \"b\""));
    client.last_received = 4;  // "a" and "b" taken again as 3 and 4
    std::vector<bool> taken;
    for (std::int32_t i = 0; i < 3; ++i) {
      session::push_usercmd(client, command_at(100 + 10 * i));
      session::send_client_packet(client, client_side);
      logging::capture_events([&] { taken.push_back(to_server(server, client_side).has_value()); });
    }
    EXPECT_EQ(taken, once);
    // The refused packet cost no usercmd: number 1 came again beside 2 in the second packet, and
    // the third brought 3.
    EXPECT_EQ(server.last_usercmd, 3u);
    EXPECT_EQ(server.reliable.texts.size(), 2u) << "an acknowledgement past the queue changes nothing";

    // These are commands 3 and 4, so the client's acknowledgement of 4 is no longer ahead of the
    // server. It releases all four and clears the flag.
    ASSERT_TRUE(session::queue_reliable(server.reliable, "print console \"c\""));
    ASSERT_TRUE(session::queue_reliable(server.reliable, "print console \"d\""));
    session::send_client_packet(client, client_side);
    ASSERT_TRUE(to_server(server, client_side));
    EXPECT_TRUE(server.reliable.texts.empty());
    EXPECT_FALSE(server.refused_unsent_ack) << "the next acknowledgement past the queue is refused again";
  }
  {
    SCOPED_TRACE("server to client");
    RecordingTransport server_side;
    ServerSession server = session::new_server_session(kClient, 5);
    ClientSession client = session::new_client_session(kServer, 5);
    ASSERT_TRUE(session::queue_reliable(client.reliable, "say x"));
    server.last_received = 3;
    std::vector<bool> taken;
    for (std::int32_t i = 0; i < 3; ++i) {
      session::send_snapshot(server, server_side, frame_at(100 + 50 * i));
      logging::capture_events([&] { taken.push_back(to_client(client, server_side).has_value()); });
    }
    EXPECT_EQ(taken, once);
    // No client packet reaches the server here, so its snapshots go without a base and the second
    // can be read although the first was refused.
    EXPECT_EQ(client.snapshots_taken, 2u);
    EXPECT_EQ(client.reliable.texts.size(), 1u);
  }
}

TEST(Sessions, AMissingBaseIsCountedAndAnsweredWithAFullSnapshot) {
  RecordingTransport client_side;
  RecordingTransport server_side;
  ServerSession server = session::new_server_session(kClient, 5);
  ClientSession client = session::new_client_session(kServer, 5);

  session::send_snapshot(server, server_side, frame_at(100));
  ASSERT_TRUE(to_client(client, server_side));
  EXPECT_EQ(client.last_snapshot, 1u);
  session::send_client_packet(client, client_side);
  ASSERT_TRUE(to_server(server, client_side));
  EXPECT_EQ(server.acked_snapshot, 1u);

  ASSERT_TRUE(session::queue_reliable(server.reliable, "print console \"still here\""));
  session::send_snapshot(server, server_side, frame_at(150, 10));
  EXPECT_EQ(server.full_snapshots_sent, 1u) << "2 goes against 1";
  // Slot 1 holds snapshot 1, the base that snapshot 2, already on its way, was coded against.
  client.frames[1].reset();  // the client lost its base
  std::optional<ServerMessage> message;
  logging::capture_events([&] { message = to_client(client, server_side); });
  ASSERT_TRUE(message);
  EXPECT_FALSE(message->snapshot);
  EXPECT_EQ(message->command_texts.size(), 1u) << "the commands still arrive";
  EXPECT_EQ(client.snapshots_lost, 1u);
  EXPECT_EQ(client.snapshots_taken, 1u) << "a snapshot without its base is not taken";
  // Back to 0, which the next client packet carries to the server as a request for a snapshot
  // without a base. Had it stayed at 1, the server would go on using a base the client does not
  // have.
  EXPECT_EQ(client.last_snapshot, 0u);

  session::send_client_packet(client, client_side);
  ASSERT_TRUE(to_server(server, client_side));
  EXPECT_EQ(server.acked_snapshot, 0u);
  session::send_snapshot(server, server_side, frame_at(200, 20));
  EXPECT_EQ(server.full_snapshots_sent, 2u);
  message = to_client(client, server_side);
  ASSERT_TRUE(message && message->snapshot);
  EXPECT_EQ(message->snapshot->number, 3u);
  EXPECT_EQ(client.last_snapshot, 3u);
  EXPECT_EQ(client.game_state.server_time, 200);
}

// Both ends over real sockets through a relay that loses, duplicates and reorders, for 300 frames.
TEST(Sessions, RunOverALossyRelay) {
  UdpTransport server_udp = testing::bind_loopback();
  UdpTransport client_udp = testing::bind_loopback();
  auto relay = testkit::LossyRelay::open(server_udp.local_addr().port,
                                         {.loss = 0.2, .duplication = 0.1, .reordering = 0.1, .seed = 33});
  ASSERT_TRUE(relay);
  // Both sessions have the relay as their remote address, so the traffic passes through it in both
  // directions.
  const Address via_relay = testing::loopback_v4(relay->port());
  ServerSession server = session::new_server_session(via_relay, 77);
  ClientSession client = session::new_client_session(via_relay, 77);

  std::map<std::uint32_t, SnapshotFrame> sent_frames;
  std::vector<std::uint32_t> usercmds_taken;
  // Named after the end that took them: the client's list holds the server's "print" texts, and
  // the server's list the client's "say" texts.
  std::vector<std::string> client_commands_taken;
  std::vector<std::string> server_commands_taken;
  std::size_t frames_decoded = 0;
  std::size_t client_voice = 0;
  std::size_t server_voice = 0;
  std::array<std::uint8_t, kRecvBufferBytes> buffer{};
  // Handles what has arrived and stops when a receive fails or yields no datagram. The span points
  // into the one shared buffer, which the next receive overwrites, so a handler must not keep it.
  const auto drain = [&](UdpTransport& socket, auto&& handle) {
    while (auto got = socket.recv(buffer, std::nullopt)) {
      if (!*got) break;
      handle(std::span<const std::uint8_t>(buffer).first((*got)->size));
    }
  };

  logging::capture_events([&] {
    for (std::int32_t frame = 1; frame <= 300; ++frame) {
      session::push_usercmd(client, command_at(frame * 50, static_cast<std::int8_t>(frame % 100)));
      if (frame % 10 == 0) {
        // A failed ASSERT leaves only the function it stands in, here the lambda; the run of
        // frames ends, but the checks after it still execute.
        ASSERT_TRUE(session::queue_reliable(client.reliable, "say " + std::to_string(frame)));
      }
      if (frame % 7 == 0) session::queue_voice(client, block_of(static_cast<std::uint8_t>(frame)));
      session::send_client_packet(client, client_udp);
      relay->pump(std::chrono::milliseconds(2));

      // The same clock as the frame times, so pings come out in simulated time: when snapshot 9 of
      // time 450 is acknowledged during frame 10, at 500, the sample is 50.
      server.now = frame * 50;
      drain(server_udp, [&](std::span<const std::uint8_t> datagram) {
        auto packet = session::receive_client_packet(server, datagram);
        if (!packet) return;
        for (const auto& taken : packet->usercmds) usercmds_taken.push_back(taken.number);
        for (auto& text : packet->commands) server_commands_taken.push_back(std::move(text));
        server_voice += packet->voice.size();
      });
      if (frame % 15 == 0) {
        ASSERT_TRUE(session::queue_reliable(server.reliable, "print console \"" + std::to_string(frame) + "\""));
      }
      if (frame % 5 == 0) session::push_voice(server, {static_cast<std::uint16_t>(frame), 3, block_of(1)});
      SnapshotFrame snapshot = frame_at(frame * 50, static_cast<float>(frame));
      // The number `send_snapshot` is about to give, set early so that the copy is filed under it.
      // The copy has to be made before the frame is moved into the call.
      snapshot.number = server.next_snapshot;
      sent_frames.emplace(snapshot.number, snapshot::copy_frame(snapshot));
      session::send_snapshot(server, server_udp, std::move(snapshot));
      relay->pump(std::chrono::milliseconds(2));

      drain(client_udp, [&](std::span<const std::uint8_t> datagram) {
        auto message = session::receive_server_message(client, datagram);
        if (!message) return;
        for (auto& text : message->command_texts) client_commands_taken.push_back(std::move(text));
        client_voice += message->voice.size();
        if (message->snapshot) {
          ++frames_decoded;
          EXPECT_TRUE(testing::same_frame(sent_frames.at(message->snapshot->number), *message->snapshot));
        }
      });
    }
  });

  EXPECT_GT(relay->counts().dropped, 0u);
  EXPECT_GT(frames_decoded, 150u);
  // Fewer than a quarter may go without a base: of 300 snapshots at most 74.
  EXPECT_LT(server.full_snapshots_sent * 4, server.snapshots_sent) << "most snapshots go against a base";
  EXPECT_EQ(client.snapshots_lost, 0u) << "the server bases only on frames the client holds";
  EXPECT_EQ(client.snapshots_taken, frames_decoded);
  const auto ping = session::average_ping(server);
  ASSERT_TRUE(ping);
  EXPECT_LE(*ping, 999u);
  EXPECT_TRUE(std::is_sorted(usercmds_taken.begin(), usercmds_taken.end()));
  // Sorted and without equal neighbours means strictly rising, so no usercmd was taken twice or
  // out of order. Gaps are allowed.
  EXPECT_EQ(std::adjacent_find(usercmds_taken.begin(), usercmds_taken.end()), usercmds_taken.end());
  // A usercmd goes out in three packets in a row and is lost only if all three are; with
  // independent losses of 0.2 that is 0.008.
  EXPECT_GT(usercmds_taken.size(), 200u) << "three per packet make up for most losses";
  // Reliable texts arrive once and in order; the last ones may still be on their way.
  for (std::size_t i = 0; i < server_commands_taken.size(); ++i) {
    EXPECT_EQ(server_commands_taken[i], "say " + std::to_string(10 * (i + 1)));
  }
  // Thirty were queued, one every ten frames, so this leaves room for five still under way at the
  // end. Below, 15 of the 20 server commands are asked for in the same way.
  EXPECT_GE(server_commands_taken.size(), 25u);
  for (std::size_t i = 0; i < client_commands_taken.size(); ++i) {
    EXPECT_EQ(client_commands_taken[i], "print console \"" + std::to_string(15 * (i + 1)) + "\"");
  }
  EXPECT_GE(client_commands_taken.size(), 15u);
  // Voice is sent once and may be lost, so no more is asked than that some arrived at both ends.
  EXPECT_GT(client_voice, 0u);
  EXPECT_GT(server_voice, 0u);
}

}  // namespace
}  // namespace net
