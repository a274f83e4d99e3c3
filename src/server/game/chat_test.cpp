/*
 * Calls say and client_origin_text on a started map and reads back what was queued for each
 * client, printed on the console and written to the log. ChatFixture sets up the same five client
 * slots for each test, and readers turns the queue into a list of client numbers to compare. No
 * frame has to end in between, since the commands are inspected while they are still queued.
 */
#include "server/game/chat.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/core/testing/queued_commands.h"
#include "testkit/temp_dir.h"

namespace server::game {
namespace {

using net::ui::command::Chat;
using server::testing::QueuedCommands;
using server::testing::ServerFixture;
using server::testing::ToClient;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::place_player;

// Who got the chat, by client number.
std::vector<std::uint16_t> readers(const Server& server) {
  // Filled in ascending client order, so a test can compare it with a plain sorted list.
  std::vector<std::uint16_t> out;
  const QueuedCommands queued(server);
  for (std::uint16_t n = 0; n < server.level.clients.size(); ++n) {
    if (!queued.of<Chat>(ToClient{n}).empty()) out.push_back(n);
  }
  return out;
}

// Clients 0 and 1 are axis, 2 is allies, 3 a spectator and 4 not yet in game. The expected reader
// lists below rest on this layout.
struct ChatFixture {
  ChatFixture() {
    f.start_map();
    place_player(f, 0, {.team = GameClient::kTeamAxis});
    place_player(f, 1, {.team = GameClient::kTeamAxis});
    place_player(f, 2, {.team = GameClient::kTeamAllies});
    place_player(f, 3, {.team = GameClient::kTeamSpectator});
    // Slot 4 is connecting: it reads nothing.
    f.server->level.clients.at(4).connection_state = GameClient::kConnecting;
  }
  Server& s() { return *f.server; }
  ServerFixture f;
};

TEST(Chat, TextIsCutTo149CharactersForClientsTheLogAndTheConsole) {
  ChatFixture c;
  testkit::TempDir dir;
  auto log = gamelog::open(dir / "games_mp.log", false);
  ASSERT_TRUE(log.has_value());
  c.s().game_log = std::move(*log);
  c.s().level.clients[0].name = "^1Red";
  // 65000 milliseconds give the "1:05" at the start of the log line.
  c.s().level.level_time = 65000;
  // Two-byte characters: the cut counts characters, not bytes.
  std::string text;
  for (int i = 0; i < 200; ++i) text += "\xC3\xA9";
  say(c.s(), 0, text, false);

  std::string cut;
  for (int i = 0; i < 149; ++i) cut += "\xC3\xA9";
  // Client 2 is on the other team, which a say to everybody must reach.
  const auto chats = QueuedCommands(c.s()).of<Chat>(ToClient{2});
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0], (Chat{false, 0, kChatAlive, cut}));
  std::ostringstream log_text;
  // The log is still open in the server here, so this also needs the line to have been written out
  // and not held in a buffer.
  log_text << std::ifstream(dir / "games_mp.log").rdbuf();
  EXPECT_EQ(log_text.str(), "  1:05 say;0;0;Red;" + cut + "\n");
  EXPECT_THAT(c.f.console(), ElementsAre("say: ^1Red: " + cut));
}

TEST(Chat, ControlCharactersNeverReachTheLogOrConsoleLines) {
  ChatFixture c;
  // The text holds a line break, the bytes 0x14 and 0x7F, and U+0085, a control character of two
  // bytes that must go as a whole. With the line break gone, "say" follows "hi" directly.
  say(c.s(), 0, "hi\nsay;0;1;admin;\x14x\x7F\xC2\x85y", false);
  EXPECT_THAT(c.f.console(), ElementsAre("say: player: hisay;0;1;admin;xy"));
  // The clients get the text as typed.
  EXPECT_EQ(QueuedCommands(c.s()).of<Chat>(ToClient{1}).at(0).text, "hi\nsay;0;1;admin;\x14x\x7F\xC2\x85y");
}

TEST(Chat, RecipientsFollowTeamsAndTheDeadChatRule) {
  struct Case {
    std::string_view label;
    std::uint16_t sender;
    bool team_request;
    bool sender_dead;
    std::string_view dead_chat;
    std::vector<std::uint16_t> readers;
    bool team_only;
    std::uint8_t chat_class;
  };
  const Case cases[] = {
      {"say reaches everybody in game", 0, false, false, "0", {0, 1, 2, 3}, false, kChatAlive},
      {"team say reaches the team", 0, true, false, "0", {0, 1}, true, kChatAlive},
      {"a spectator's team say goes to all", 3, true, false, "0", {0, 1, 2, 3}, false, kChatSpectator},
      {"a dead sender reaches the dead", 0, false, true, "0", {0}, false, kChatDead},
      {"unless dead chat is on", 0, false, true, "1", {0, 1, 2, 3}, false, kChatDead},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    // A new fixture for each case, so that chats queued by an earlier case are not counted.
    ChatFixture c;
    cvar::set(c.s().cvars, "g_deadChat", t.dead_chat);
    // Death is marked by the session state alone; the record's dead flag is left as it was.
    if (t.sender_dead) c.s().level.clients[t.sender].session_state = GameClient::kDead;
    say(c.s(), t.sender, "gg", t.team_request);
    EXPECT_EQ(readers(c.s()), t.readers);
    // The first expected reader stands for the rest, whose presence the list above has already
    // checked.
    const auto chats = QueuedCommands(c.s()).of<Chat>(ToClient{t.readers.front()});
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0], (Chat{t.team_only, t.sender, t.chat_class, "gg"}));
    EXPECT_EQ(c.f.console().back(), fmt::format("{}: player: gg", t.team_only ? "sayteam" : "say"));
  }
}

TEST(Chat, ALivingSendersSayReachesTheDeadToo) {
  ChatFixture c;
  // The dead reader is also on the other team; neither matters when a living sender speaks to all.
  c.s().level.clients[2].session_state = GameClient::kDead;
  say(c.s(), 0, "hello", false);
  EXPECT_EQ(readers(c.s()), (std::vector<std::uint16_t>{0, 1, 2, 3}));
}

TEST(Chat, ANumberOutsideTheClientsDoesNothing) {
  ChatFixture c;
  say(c.s(), 900, "x", false);
  client_origin_text(c.s(), 900);
  EXPECT_EQ(QueuedCommands(c.s()).size(), 0u);
  EXPECT_THAT(c.f.console(), IsEmpty());
}

TEST(Where, RepliesWithTheTruncatedOrigin) {
  ChatFixture c;
  c.s().level.clients[2].ps.origin[0] = 10.9f;
  // Truncation goes towards zero, so -3.7 becomes -3 and not -4; the next value, 1e20, ends at the
  // largest 32-bit integer.
  c.s().level.clients[2].ps.origin[1] = -3.7f;
  c.s().level.clients[2].ps.origin[2] = 1e20f;
  client_origin_text(c.s(), 2);
  EXPECT_THAT(QueuedCommands(c.s()).texts(ToClient{2}), ElementsAre("print \"console\" \"(10 -3 2147483647)\\n\""));
}

}  // namespace
}  // namespace server::game
