/*
 * Checks how reliable commands reach a client's window: which texts are kept, cut, split into
 * several commands or refused, and which clients receive them. ReliableFixture joins a game server
 * and a network state so that one client number means the same player on both sides. The tests
 * change server state or call netsv functions, run a flush where delivery waits for one, and read
 * the result back as raw text or as parsed commands. Windows keep their texts until a test empties
 * them, so exact comparisons need a fresh fixture or a call to clear_windows first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "logging/capture.h"
#include "net/server_command.h"
#include "server/core/testing/server_fixture.h"
#include "server/net/netsv.h"
#include "server/net/testing/netsv_fixture.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using net::ui::ServerCommand;
using testing::NetFixture;
using testing::ServerFixture;
using ::testing::ElementsAre;
namespace cmd = net::ui::command;

// A server with a map and a network state whose slots hold the given game clients.
struct ReliableFixture {
  explicit ReliableFixture(int clients = 8) {
    game.start_map();
    netsv::take_changed_config_strings(*game.server);
    for (int n = 0; n < clients; ++n) {
      net.connect(static_cast<std::uint16_t>(n), NetFixture::address(fmt::format("203.0.113.{}:5000", n + 1)));
      game.client_in_game(static_cast<std::uint16_t>(n));
    }
  }
  Server& server() { return *game.server; }
  // Every text in the client's reliable window.
  std::vector<std::string> window(std::uint16_t n) {
    // Returns a copy, so a result stays valid after a later flush or clear. The slot must hold a
    // client.
    const auto& texts = net.client(n).session.reliable.texts;
    return {texts.begin(), texts.end()};
  }
  std::vector<ServerCommand> commands(std::uint16_t n) {
    std::vector<ServerCommand> out;
    for (const auto& text : window(n)) {
      auto parsed = net::ui::parse_server_command(text);
      // A text that does not parse fails the test but is left out of the result, so the positions
      // in commands() match those in window() only while everything parses.
      EXPECT_TRUE(parsed.has_value()) << text;
      if (parsed) out.push_back(std::move(*parsed));
    }
    return out;
  }
  void clear_windows() {
    // Empty slots are skipped, and the acknowledgement counters stay as they were.
    for (auto& slot : net.net.clients) {
      if (slot) slot->session.reliable.texts.clear();
    }
  }

  // The 64 here has to match the 64 slots of the network state below, since the same client number
  // indexes both.
  ServerFixture game{{.startup_commands = {"set sv_maxclients 64"}}};
  NetFixture net{64};
};

std::string encode(const ServerCommand& command) { return net::ui::encode_server_command(command); }

// Congestion takes both a backlog and time without an acknowledgement. With 65 commands pending,
// the first flush leaves the flag off; the flush 1001 ms later, with nothing acknowledged in
// between, sets it.
TEST(Reliable, ACongestedClientLosesChatButKeepsBoldPrints) {
  ReliableFixture f(2);
  NetClient& slow = f.net.client(0);
  for (int i = 0; i < 65; ++i) netsv::send_reliable(slow, encode(cmd::Announce{"x"}));
  netsv::flush_commands(f.net.net, f.server());
  EXPECT_FALSE(slow.congested);
  f.net.clock.advance(1001ms);
  netsv::flush_commands(f.net.net, f.server());
  ASSERT_TRUE(slow.congested);
  // The other client has nothing pending: never congested, however long it was quiet.
  EXPECT_FALSE(f.net.client(1).congested);

  // Of the six texts that follow, the chat, the obituary and the normal print are dropped, while
  // the bold print, the scores and the text that is no command at all are kept, which gives before
  // + 3.
  const std::size_t before = slow.session.reliable.texts.size();
  netsv::send_reliable(slow, encode(cmd::Chat{false, 1, 0, "hi"}));
  netsv::send_reliable(slow, encode(cmd::Obituary{1, 0, "rifle", "MOD_HEAD_SHOT", true}));
  netsv::send_reliable(slow, encode(cmd::Print{net::ui::PrintKind::Normal, "joined"}));
  netsv::send_reliable(slow, encode(cmd::Print{net::ui::PrintKind::Bold, "round over"}));
  netsv::send_reliable(slow, encode(cmd::Scores{}));
  netsv::send_reliable(slow, "not a command");
  EXPECT_EQ(slow.session.reliable.texts.size(), before + 3);
  // The bold print sits at the first new position, which shows that the three texts dropped were
  // the ones sent ahead of it.
  EXPECT_EQ(slow.session.reliable.texts[before], encode(cmd::Print{net::ui::PrintKind::Bold, "round over"}));

  // An acknowledgement is progress: the flag clears at the next flush.
  slow.session.reliable.acked += 1;
  netsv::flush_commands(f.net.net, f.server());
  EXPECT_FALSE(slow.congested);
}

// Filling the window exactly to its limit is allowed; the command after that sets the overflow
// flag. The client is not removed here, it is just reported by flagged_client_numbers for a later
// step to drop.
TEST(Reliable, AFullWindowFlagsTheClientForDropping) {
  ReliableFixture f(1);
  NetClient& client = f.net.client(0);
  for (std::size_t i = 0; i < net::kMaxQueuedCommands; ++i) netsv::send_reliable(client, "announce \"x\"");
  EXPECT_FALSE(client.overflowed);
  // The capture wraps just the one call that overflows, so the count of one event also shows that
  // nothing else is logged for it.
  const auto events = logging::capture_events([&] { netsv::send_reliable(client, "announce \"y\""); });
  EXPECT_TRUE(client.overflowed);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "client cannot take another reliable command; flagged for dropping");
  EXPECT_EQ(events[0].field("addr"), "203.0.113.1:5000");
  // The refused text is not stored and no older one is pushed out to make room.
  EXPECT_EQ(client.session.reliable.texts.size(), net::kMaxQueuedCommands);
  EXPECT_THAT(netsv::flagged_client_numbers(f.net.net, 0, 64), ElementsAre(0));
}

// The return value tells whether the queue refused the command. Shortening a text is not a
// refusal: the cut text below is queued and the call still returns false.
TEST(Reliable, PushCutsBetweenCharactersAndRefusesThe513th) {
  net::ReliableQueue queue;
  // A two-byte character in bytes 999 and 1000 (1,001 bytes in all) cannot be half kept.
  const std::string cut = std::string(999, 'a') + "\xC3\xA9";
  // The limit is 1,000 bytes, and stopping there would keep the first byte of the two-byte
  // character, so the cut moves back to 999.
  EXPECT_FALSE(netsv::push_reliable_command(queue, cut));
  EXPECT_EQ(queue.texts.back(), std::string(999, 'a'));
  const std::string whole(1000, 'b');
  // Exactly 1,000 bytes fit, so this text is queued unchanged.
  EXPECT_FALSE(netsv::push_reliable_command(queue, whole));
  EXPECT_EQ(queue.texts.back(), whole);
  while (queue.texts.size() < net::kMaxQueuedCommands) EXPECT_FALSE(netsv::push_reliable_command(queue, "x"));
  // The queue is full by now, so the call returns true and the last entry is still the "x" queued
  // before it.
  EXPECT_TRUE(netsv::push_reliable_command(queue, "the 513th"));
  EXPECT_EQ(queue.texts.size(), net::kMaxQueuedCommands);
  EXPECT_EQ(queue.texts.back(), "x");
}

TEST(ConfigStringBatches, CountsCutsAndTheReliableCap) {
  // Turns a batch into the number of config strings in each command and checks every text against
  // the byte cap on the way. A text that does not parse counts as 0, which makes the comparison
  // fail instead of ending the test.
  const auto entries = [](const std::vector<std::string>& texts) {
    std::vector<std::size_t> counts;
    for (const auto& text : texts) {
      EXPECT_LE(text.size(), net::kMaxCommandBytes) << text.substr(0, 40);
      const auto parsed = net::ui::parse_server_command(text);
      counts.push_back(parsed ? std::get<cmd::ConfigStrings>(*parsed).strings.size() : 0);
    }
    return counts;
  };
  // Builds n entries of equal length with ascending indexes from 100.
  const auto same = [](std::size_t n, std::size_t bytes) {
    std::vector<std::pair<std::uint16_t, std::string>> pairs;
    for (std::size_t i = 0; i < n; ++i) pairs.emplace_back(static_cast<std::uint16_t>(100 + i), std::string(bytes, 'a'));
    return pairs;
  };
  // The splits fit an entry counting its length plus 12, with a command closed once its count
  // reaches 600. Ten-byte strings count 22: 27 of them make 594, so a 28th is taken (616) and 22
  // remain. Hundred-byte strings count 112: five make 560, the sixth makes 672, and four remain.
  EXPECT_THAT(entries(netsv::batch_config_strings(same(50, 10))), ElementsAre(28, 22));
  EXPECT_THAT(entries(netsv::batch_config_strings(same(10, 100))), ElementsAre(6, 4));
  // No entries give no command at all, not an empty one.
  EXPECT_TRUE(netsv::batch_config_strings({}).empty());

  // Three entries of 187 bytes count 597, under the 600 mark, but a 400-byte fourth would carry the
  // command past the cap: it starts the next one, whole.
  auto pairs = same(3, 187);
  pairs.emplace_back(900, std::string(400, '"'));
  const auto texts = netsv::batch_config_strings(pairs);
  EXPECT_THAT(entries(texts), ElementsAre(3, 1));
  // The long string is made of quote characters, so this also checks that quotes survive encoding
  // and parsing unchanged.
  EXPECT_EQ(std::get<cmd::ConfigStrings>(*net::ui::parse_server_command(texts[1])).strings[0].second, std::string(400, '"'));

  // Cuts at 400 bytes, backing off to a whole character.
  struct Cut {
    std::string text;
    std::size_t kept;
  };
  // In the first case the character starts right after byte 400, so all 400 bytes stay. In the
  // second it covers bytes 400 and 401, so the cut backs off to 399. The third has single-byte
  // characters and is cut at exactly 400.
  for (const Cut& c : {Cut{std::string(400, 'a') + "\xC3\xA9" + std::string(8, 'a'), 400},
                       Cut{std::string(399, 'a') + "\xC3\xA9" + std::string(9, 'a'), 399},
                       Cut{std::string(450, 'a'), 400}}) {
    const auto cut = netsv::batch_config_strings({{7, c.text}});
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(std::get<cmd::ConfigStrings>(*net::ui::parse_server_command(cut[0])).strings[0].second, c.text.substr(0, c.kept));
  }
}

// One flush has to carry a change to all connected clients, and the change is then used up, so a
// second flush with nothing new sends nothing.
TEST(Flush, ChangedConfigStringsGoToEveryClientInBatches) {
  ReliableFixture f(3);
  // Indexes 30 to 39 each get 100 bytes of their own letter, which is too much for one command.
  for (std::uint16_t i = 0; i < 10; ++i) netsv::set_config_string(f.server(), 30 + i, std::string(100, 'a' + i));
  netsv::flush_commands(f.net.net, f.server());
  for (std::uint16_t n = 0; n < 3; ++n) {
    std::vector<std::size_t> sizes;
    for (const auto& command : f.commands(n)) {
      // Other kinds of command may share the window, so they are passed over.
      if (const auto* strings = std::get_if<cmd::ConfigStrings>(&command)) sizes.push_back(strings->strings.size());
    }
    // The first command also holds the per-frame strings (team scores, client info) that changed.
    ASSERT_FALSE(sizes.empty());
    std::size_t total = 0;
    for (auto s : sizes) total += s;
    // Ten strings set by the test, two team scores and one client info for each of the three
    // clients. Only the sum is checked, so the test does not depend on where the batches split.
    EXPECT_EQ(total, 10u + 2 + 3);
  }
  f.clear_windows();
  netsv::flush_commands(f.net.net, f.server());
  EXPECT_TRUE(f.window(0).empty());
}

// Covers who receives a command for everyone, for one client, for a team, and for a team without
// one of its members. Clients 1, 2 and 5 are on the axis team; the others act as the control
// group.
TEST(Flush, QueuedCommandsScoreRequestsAndAudiences) {
  ReliableFixture f(6);
  f.server().level.clients[1].team = GameClient::kTeamAxis;
  f.server().level.clients[2].team = GameClient::kTeamAxis;
  f.server().level.clients[5].team = GameClient::kTeamAxis;
  // This flush gets the pending per-frame strings out of the way; otherwise they would appear in
  // the exact window comparisons below.
  netsv::flush_commands(f.net.net, f.server());
  f.clear_windows();

  // After the server come the audience, the team and the client number; the audience decides which
  // of the last two counts, and the other is passed as 0.
  netsv::send_command(f.server(), kToEveryone, 0, 0, cmd::Announce{"all"});
  netsv::send_command(f.server(), kToClient, 0, 4, cmd::Announce{"four"});
  netsv::send_command(f.server(), kToTeam, GameClient::kTeamAxis, 0, cmd::Announce{"axis"});
  f.server().ui.score_requests.push_back(3);
  netsv::flush_commands(f.net.net, f.server());
  EXPECT_TRUE(f.server().ui.command_queue.empty());
  EXPECT_TRUE(f.server().ui.score_requests.empty());
  const auto announce = [](const std::string& text) { return encode(cmd::Announce{text}); };
  EXPECT_THAT(f.window(0), ElementsAre(announce("all")));
  EXPECT_THAT(f.window(1), ElementsAre(announce("all"), announce("axis")));
  EXPECT_THAT(f.window(4), ElementsAre(announce("all"), announce("four")));
  ASSERT_EQ(f.window(3).size(), 2u);
  // The score request was added after the commands were queued, yet its answer comes first: the
  // flush writes scores ahead of the queued commands.
  EXPECT_TRUE(std::holds_alternative<cmd::Scores>(f.commands(3)[0]));

  // Game messages: audience 3 is a team but one client.
  f.clear_windows();
  // Here client 5 is the one left out, although it is on the team, so it does not get "m".
  f.server().ui.game_messages.push_back({kToTeamButClient, GameClient::kTeamAxis, 5, "announce \"m\""});
  f.server().ui.game_messages.push_back({kToClient, 0, 0, "announce \"n\""});
  // Audience 9 is none of the named values and is handled like a team audience: clients 1, 2 and 5
  // receive "o", and 0 and 3 do not.
  f.server().ui.game_messages.push_back({9, GameClient::kTeamAxis, 0, "announce \"o\""});
  netsv::deliver_game_messages(f.net.net, f.server());
  EXPECT_THAT(f.window(1), ElementsAre("announce \"m\"", "announce \"o\""));
  EXPECT_THAT(f.window(2), ElementsAre("announce \"m\"", "announce \"o\""));
  EXPECT_THAT(f.window(5), ElementsAre("announce \"o\""));
  EXPECT_THAT(f.window(0), ElementsAre("announce \"n\""));
  EXPECT_TRUE(f.window(3).empty());
}

// The number passed names the client to leave out. The print goes straight into the windows
// without a flush.
TEST(Flush, PrintsReachEveryoneButTheClientNamed) {
  ReliableFixture f(5);
  netsv::send_print(f.net.net, 3, "left");
  const std::string text = encode(cmd::Print{net::ui::PrintKind::Normal, "left"});
  for (std::uint16_t n = 0; n < 5; ++n) EXPECT_EQ(f.window(n).size(), n == 3 ? 0u : 1u) << n;
  EXPECT_THAT(f.window(0), ElementsAre(text));
  // No slot has the number 200, so nobody is left out; client 3 now holds its first text.
  netsv::send_print(f.net.net, 200, "all");
  EXPECT_EQ(f.window(3).size(), 1u);
}

// The order is fixed: the map name, then the config strings by ascending index, then the end
// marker, then the vision commands if a vision is set.
TEST(GameState, MapConfigStringsEndAndVisions) {
  ReliableFixture f(1);
  // Set in descending order, so that the sorted result cannot come from the order of the calls.
  netsv::set_config_string(f.server(), 900, "later");
  netsv::set_config_string(f.server(), 3, "message");
  auto texts = netsv::send_gamestate(f.server(), "mp_ruins");
  EXPECT_EQ(texts.front(), encode(cmd::Map{"mp_ruins"}));
  EXPECT_EQ(texts.back(), encode(cmd::GameStateEnd{}));
  std::vector<std::uint16_t> indexes;
  // Skips the map command at the front and the end marker at the back.
  for (std::size_t i = 1; i + 1 < texts.size(); ++i) {
    const auto strings = std::get<cmd::ConfigStrings>(*net::ui::parse_server_command(texts[i])).strings;
    for (const auto& [index, text] : strings) indexes.push_back(index);
  }
  EXPECT_TRUE(std::ranges::is_sorted(indexes));
  EXPECT_TRUE(std::ranges::find(indexes, 2315) != indexes.end());  // the client's info, refreshed first

  f.server().level.vision_set = "mp_ruins";
  f.server().level.night_vision_set = "default_night";
  texts = netsv::send_gamestate(f.server(), "mp_ruins");
  // The checks below index back from the end, so a shorter result has to stop the test here.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[texts.size() - 3], encode(cmd::GameStateEnd{}));
  EXPECT_EQ(texts[texts.size() - 2], encode(cmd::Vision{false, "mp_ruins", 0}));
  EXPECT_EQ(texts.back(), encode(cmd::Vision{true, "default_night", 0}));
}

// A page closes at 18 rows or earlier if the next row would pass the byte cap. Each page carries
// its starting row and the full total, so a reader can put the list together again.
TEST(Scores, PagesOf18AndNeverPastTheCap) {
  ReliableFixture f(40);
  for (std::uint16_t n = 0; n < 40; ++n) f.server().level.clients[n].score = 40 - n;
  f.server().level.team_scores[GameClient::kTeamAxis] = 3;
  auto texts = netsv::scores_command(f.net.net, f.server());
  ASSERT_EQ(texts.size(), 3u);
  std::vector<std::pair<int, int>> pages;
  for (const auto& text : texts) {
    const auto scores = std::get<cmd::Scores>(*net::ui::parse_server_command(text));
    pages.emplace_back(scores.start, static_cast<int>(scores.rows.size()));
    EXPECT_EQ(scores.total, 40);
    EXPECT_EQ(scores.axis, 3);
  }
  // 40 rows split as 18 + 18 + 4, starting at rows 0, 18 and 36.
  EXPECT_THAT(pages, ElementsAre(std::pair(0, 18), std::pair(18, 18), std::pair(36, 4)));

  // Rows of the widest numbers: pages close early, and start and total still add up.
  for (auto& client : f.server().level.clients) {
    // The smallest 32-bit value prints as -2147483648, which at 11 characters is the longest a
    // number of this type can be.
    client.score = client.kills = client.deaths = client.assists = std::numeric_limits<std::int32_t>::min();
  }
  texts = netsv::scores_command(f.net.net, f.server());
  std::size_t next = 0;
  for (const auto& text : texts) {
    EXPECT_LE(text.size(), net::kMaxCommandBytes);
    const auto scores = std::get<cmd::Scores>(*net::ui::parse_server_command(text));
    // Each start must equal the rows already seen, so a row lost or repeated between pages shows
    // up here.
    EXPECT_EQ(scores.start, next);
    EXPECT_EQ(scores.total, 40);
    next += scores.rows.size();
  }
  EXPECT_EQ(next, 40u);
  // A first page below the row limit proves that it was the byte cap that closed it.
  EXPECT_LT(std::get<cmd::Scores>(*net::ui::parse_server_command(texts[0])).rows.size(), kScoreRowsPerCommand);

  ReliableFixture empty(0);
  texts = netsv::scores_command(empty.net.net, empty.server());
  // With no players there is still one command, with no rows, so a request is answered even then.
  ASSERT_EQ(texts.size(), 1u);
  const auto scores = std::get<cmd::Scores>(*net::ui::parse_server_command(texts[0]));
  EXPECT_TRUE(scores.rows.empty());
  EXPECT_EQ(scores.total, 0);
}

TEST(Helpers, ClientNumbersAndAddresses) {
  ReliableFixture f(3);
  // The port is part of the match: the same host with port 5001 finds nobody.
  EXPECT_EQ(netsv::find_client_by_address(f.net.net.clients, NetFixture::address("203.0.113.2:5000")), 1);
  EXPECT_EQ(netsv::find_client_by_address(f.net.net.clients, NetFixture::address("203.0.113.2:5001")), std::nullopt);
  f.server().level.clients[5].connection_state = GameClient::kConnecting;
  // The first number is included and the last is not: 1 to 64 leaves out client 0, and 0 to 2
  // leaves out client 2. A client that is still connecting counts, which is why 5 is listed.
  EXPECT_THAT(netsv::connected_client_numbers(f.server().level.clients, 1, 64), ElementsAre(1, 2, 5));
  EXPECT_THAT(netsv::connected_client_numbers(f.server().level.clients, 0, 2), ElementsAre(0, 1));
}

}  // namespace
}  // namespace server
