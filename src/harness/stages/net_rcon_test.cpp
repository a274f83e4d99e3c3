/*
 * Checks the text and slot helpers of the rcon stage on fixed strings and hand-made client
 * records, with no server running. The status helpers work as a pair: row_of picks the person's
 * line out of the listing and is_person_row judges its fields.
 */
#include "harness/stages/net_rcon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/client.h"

namespace harness::net_rcon {
namespace {

TEST(NetRconText, TheStatusRowOfThePerson) {
  constexpr std::string_view kStatus =
      "map: mp_ruins\n"
      "num score ping guid name lastmsg address qport rate\n"
      "  0     0  999 0 bot0 0 bot 0 0\n"
      "  1     0   48 0 human1 16 127.0.0.1:40123 6001 25000\n";
  // The row keeps its leading spaces and loses its line feed.
  EXPECT_EQ(row_of(kStatus), "  1     0   48 0 human1 16 127.0.0.1:40123 6001 25000");
  // No such person gives an empty row, which is_person_row then refuses.
  EXPECT_EQ(row_of("nobody here\n"), "");

  struct Case {
    std::string_view row;
    bool right;
  };
  // The ping may be CNCT or a number that fits 32 unsigned bits: 4294967295 passes, 4294967296 and
  // -1 do not. The address must be loopback, and a space in the name shifts the later fields.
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

// Whole lines are compared, so a longer address or a leading space is no match, while the last
// line may lack its line feed.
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
  // This 0 means that nobody matched, not that the bot in slot 0 did: the answer moves to 3 once
  // that person is in the game.
  EXPECT_EQ(human_slot(clients), 0);
  clients[3].name = "human4";
  clients[3].connection_state = server::GameClient::kInGame;
  EXPECT_EQ(human_slot(clients), 3);
  EXPECT_EQ(perk_bit("specialty_quieter"), 8u);
  EXPECT_EQ(perk_bit("specialty_armorvest"), 17u);
  // A name without a bit gives nothing, not bit 0.
  EXPECT_EQ(perk_bit("specialty_none"), std::nullopt);
}

}  // namespace
}  // namespace harness::net_rcon
