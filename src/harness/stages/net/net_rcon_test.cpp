/*
 * Tests the stage's text and slot helpers on fixed input, and collect_prints over real loopback
 * sockets. For the latter, a server without a network is stepped by the collecting loop while a
 * second socket plays the answering side. That socket sends its datagrams before the collecting
 * starts, so they already wait in the receiver's queue.
 */
#include "harness/stages/net/net_rcon.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/oob.h"
#include "server/core/client.h"
#include "server/core/server.h"
#include "server/main/program_seams.h"

namespace harness::net_rcon {
namespace {

TEST(NetRconText, TheStatusRowOfThePerson) {
  constexpr std::string_view kStatus =
      "map: mp_ruins\n"
      "num score ping guid name lastmsg address qport rate\n"
      "  0     0  999 0 bot0 0 bot 0 0\n"
      "  1     0   48 0 human1 16 127.0.0.1:40123 6001 25000\n";
  EXPECT_EQ(row_of(kStatus), "  1     0   48 0 human1 16 127.0.0.1:40123 6001 25000");
  EXPECT_EQ(row_of("nobody here\n"), "");

  struct Case {
    std::string_view row;
    bool right;
  };
  // The pings 4294967295 and 4294967296 sit on either side of the 32-bit limit, and -1 fails on
  // its sign. The name "human 1" splits in two, which makes ten fields and fails on the count.
  const Case cases[] = {
      {"  1     0   48 0 human1 16 127.0.0.1:40123 6001 25000", true},
      {"1 0 CNCT 0 human1 16 127.0.0.1:40123 6001 25000", true},
      {"1 0 -1 0 human1 16 127.0.0.1:40123 6001 25000", false},
      {"1 0 4294967296 0 human1 16 127.0.0.1:40123 6001 25000", false},
      {"1 0 4294967295 0 human1 16 127.0.0.1:40123 6001 25000", true},
      {"1 0 48 0 human1 16 10.0.0.1:40123 6001 25000", false},
      {"1 0 48 0 human 1 16 127.0.0.1:40123 6001 25000", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(is_person_row(c.row), c.right);
  }
}

TEST(NetRconText, TheBanFileListsTheLoopbackAddressOnALineOfItsOwn) {
  EXPECT_TRUE(lists_loopback("10.1.2.3\n127.0.0.1\n"));
  EXPECT_TRUE(lists_loopback("127.0.0.1"));
  EXPECT_FALSE(lists_loopback("127.0.0.10\n"));
  EXPECT_FALSE(lists_loopback(" 127.0.0.1\n"));
  EXPECT_FALSE(lists_loopback(""));
}

TEST(NetRconSlots, TheHumanSlotIsTheFirstInGamePersonNamedHuman4) {
  std::vector<server::GameClient> clients(4);
  clients[0] = server::client::new_record(0, true, "human4");  // a bot of that name does not count
  clients[0].connection_state = server::GameClient::kInGame;
  clients[1].name = "human4";  // free
  clients[2].name = "human4";
  clients[2].connection_state = server::GameClient::kConnecting;
  // No record qualifies yet: slot 0 is a bot, slot 1 was never put in game and slot 2 is still
  // connecting. The 0 therefore means none, not slot 0.
  EXPECT_EQ(human_slot(clients), 0);
  clients[3].name = "human4";
  clients[3].connection_state = server::GameClient::kInGame;
  EXPECT_EQ(human_slot(clients), 3);
  // These are positions in the server's perk name table; a name that is not in it gives no bit.
  EXPECT_EQ(perk_bit("specialty_quieter"), 8u);
  EXPECT_EQ(perk_bit("specialty_armorvest"), 17u);
  EXPECT_EQ(perk_bit("specialty_none"), std::nullopt);
}

}  // namespace
}  // namespace harness::net_rcon

namespace harness::net_rcon {
namespace {

// A server without install or network: its loop only passes time, and a socket of the test plays its part.
struct QuietServer {
  QuietServer() {
    server::ServerConfig config = server::main::server_config("/nonexistent", {});
    config.install.reset();
    config.bind_network = false;
    auto made = server::construct(std::move(config));
    // A fatal ASSERT returns from the function it stands in, which a constructor does not allow,
    // so this is an EXPECT.
    EXPECT_TRUE(made.has_value());
    server = std::move(*made);
  }
  std::unique_ptr<server::Server> server;
};

TEST(NetRconPrints, SeveralPrintsAreJoinedAndOneAboveThePrintChunkStopsTheStage) {
  QuietServer quiet;
  auto speaker = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  auto bound = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  ASSERT_TRUE(speaker && bound);
  // The request time and spacing stay at their defaults, since collect_prints reads neither.
  RconSocket socket{.socket = std::move(*bound), .server = speaker->local_addr()};
  const net::Address to = socket.socket.local_addr();
  // A failed ASSERT in here leaves only the lambda, not the test.
  const auto say = [&](const net::OobMessage& message) { ASSERT_TRUE(speaker->send_to(to, net::oob::encode(message))); };

  // This text is exactly as long as a print may be. With the tail added, the joined answer is
  // longer than that and must still be accepted.
  say(net::oob::Print{.text = std::string(net::oob::kMaxPrintBytes, 'a')});
  say(net::oob::Challenge{.challenge = 5});  // not a print: dropped
  say(net::oob::Print{.text = "tail\n"});
  const Reply joined = collect_prints(socket, *quiet.server, nullptr);
  // Two layers are opened: the outer one says no print was oversized, the inner one that a print
  // came at all.
  ASSERT_TRUE(joined.has_value());
  ASSERT_TRUE(joined->has_value());
  EXPECT_EQ(**joined, std::string(net::oob::kMaxPrintBytes, 'a') + "tail\n");

  // One byte above the limit is enough to turn the answer into the error.
  say(net::oob::Print{.text = std::string(net::oob::kMaxPrintBytes + 1, 'b')});
  EXPECT_EQ(collect_prints(socket, *quiet.server, nullptr), Reply(std::unexpected(std::string(kOversizedPrint))));
}

}  // namespace
}  // namespace harness::net_rcon
