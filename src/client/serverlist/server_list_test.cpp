/*
 * Runs the server list against an in-process network and a clock moved by hand, so that retries,
 * gaps and pings come out as exact numbers. A test starts an operation such as `refresh`, `ping`
 * or `refresh_status`, lets servers in the network answer or pushes a message itself, and calls
 * `poll` to have the waiting messages read. It then checks the list's fields and the messages
 * recorded as sent. Real time matters just where an internet refresh resolves its masters, as that
 * worker is a real thread.
 */
#include "client/serverlist/server_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/serverlist/favorites.h"
#include "client/serverlist/testing/in_process_net.h"
#include "logging/capture.h"

namespace client::serverlist {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::InProcessNet;
using testing::InProcessServer;
using testing::kBroadcast;
using testing::v4;

// One list wired to its own network and clock. The order of the members counts: `net` is built
// from `clock`, and `list` is declared last so that it is destroyed before the network its seams
// came from.
struct Browser {
  platform::ManualClock clock{100s};
  InProcessNet net{clock};
  ServerList list;
  Browser() { list.seams = net.seams(); }

  std::vector<net::Address> addresses(const std::vector<ServerEntry>& rows) const {
    std::vector<net::Address> out;
    for (const ServerEntry& row : rows) out.push_back(row.address);
    return out;
  }
  // Polls until the master worker has answered (it runs on its own thread).
  void poll_until_masters() {
    // Real time, not `clock`: the manual clock stands still while this loop spins, so a deadline
    // on it would never pass. The 30 seconds only bound a hang; the loop ends as soon as `poll`
    // has taken the answer and dropped `worker`.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (list.worker && std::chrono::steady_clock::now() < deadline) {
      poll(list);
      std::this_thread::yield();
    }
    ASSERT_FALSE(list.worker) << "the master worker never answered";
  }
  // Must run before the refresh that is to use it. The table is captured by value because the
  // resolver is called on the worker thread, possibly after this function has returned.
  // `std::less<>` lets `find` take the `string_view` directly. The port argument is ignored, so
  // each address in the table carries its own.
  void use_masters(std::map<std::string, net::Address, std::less<>> table) {
    list.seams.resolve = [table](std::string_view text, std::uint16_t) -> std::expected<net::Address, net::ResolveError> {
      const auto it = table.find(text);
      if (it == table.end()) return std::unexpected(net::ResolveError{net::ResolveError::Kind::Lookup, "unknown"});
      return it->second;
    };
  }
};

// Several addresses make one host reachable under each of them. Two servers built with the default
// names and the same port are twins to the merge, so a test that wants separate rows must pass
// different host names.
InProcessServer server_at(std::vector<net::Address> addresses, std::string hostname = "Test Server",
                          std::string map = "mp_tiny") {
  InProcessServer server;
  server.addresses = std::move(addresses);
  server.info = {{"hostname", std::move(hostname)}, {"mapname", std::move(map)}, {"gametype", "war"}};
  return server;
}

TEST(ServerListRefresh, ALocalRefreshAsksBroadcastThenLoopbackOnEachPort) {
  Browser b;
  EXPECT_TRUE(refresh(b.list, BrowserSource::Local, true, ""));
  std::vector<net::Address> expected;
  for (const std::uint16_t port : {28960, 28961, 28962, 28963}) {
    net::Address broadcast = kBroadcast;
    broadcast.port = port;
    expected.push_back(broadcast);
    expected.push_back(v4(127, 0, 0, 1, port));
  }
  EXPECT_THAT(b.net.sent_of<net::oob::GetInfo>(), ElementsAreArray(expected));
  for (const auto& sent : b.net.sent()) EXPECT_EQ(std::get<net::oob::GetInfo>(sent.message).challenge, b.list.socket->challenge);
}

// The gap is inclusive: for the local source a second refresh after 1499 ms is refused, and one
// after exactly 1500 ms goes through.
TEST(ServerListRefresh, TheSameSourceWaitsItsGapAndOtherSourcesDoNot) {
  struct Case {
    BrowserSource source;
    std::chrono::milliseconds gap;
  };
  for (const Case c : {Case{BrowserSource::Local, 1500ms}, Case{BrowserSource::Favorites, 1500ms}, Case{BrowserSource::Internet, 5000ms}}) {
    SCOPED_TRACE(static_cast<int>(c.source));
    Browser b;
    // With no favourite a favourites refresh would have nobody to ask, and the count of sent
    // messages below would prove nothing. In the internet case the master text is blank, so
    // nothing is sent either way and the return values carry the check.
    add_favorite(b.list, v4(10, 0, 0, 9));
    b.net.clear_sent();
    EXPECT_TRUE(refresh(b.list, c.source, true, ""));
    const std::size_t sent = b.net.sent().size();
    b.clock.advance(c.gap - 1ms);
    EXPECT_FALSE(refresh(b.list, c.source, true, ""));
    EXPECT_EQ(b.net.sent().size(), sent);
    // Another source is not held back.
    const BrowserSource other = c.source == BrowserSource::Internet ? BrowserSource::Local : BrowserSource::Internet;
    EXPECT_TRUE(refresh(b.list, other, true, ""));
    // `last_refresh` holds a single time and source, so going to another source and back passes
    // without any wait.
    EXPECT_TRUE(refresh(b.list, c.source, true, ""));  // the last refresh is now the other source's
    b.clock.advance(c.gap);
    EXPECT_TRUE(refresh(b.list, c.source, true, ""));
  }
}

// A socket that cannot be opened does not make `refresh` return false: that result is kept for a
// refresh that came too soon. The old rows are still cleared and the time is still noted, so the
// gap applies to the next attempt as well.
TEST(ServerListRefresh, WithoutASocketRefreshesStillStartAndSendNothing) {
  Browser b;
  b.net.refuse_open = true;
  b.list.local_rows.push_back(ServerEntry::placeholder(v4(10, 0, 0, 1)));
  EXPECT_TRUE(refresh(b.list, BrowserSource::Local, true, ""));
  EXPECT_TRUE(b.list.local_rows.empty());
  EXPECT_TRUE(b.list.last_refresh.has_value());
  EXPECT_THAT(b.net.sent(), IsEmpty());
  poll(b.list);
  refresh_status(b.list, v4(10, 0, 0, 1));
  EXPECT_FALSE(b.list.status_request);
  // Two tries for three calls: `refresh` and `refresh_status` have something to send, while `poll`
  // without a socket has nothing to read.
  EXPECT_EQ(b.net.opened, 2) << "each operation that needs the socket tries again";
}

// A game hosted on this machine answers the broadcast from its network address and the loopback
// query from 127.0.0.1. Whichever comes first, one row must remain, under the address other
// machines can use. With the broadcast first, the loopback answer finds the row by its names and
// leaves its address alone; the other way round, the loopback row takes over the network address.
TEST(ServerListMerge, AListenServerAnsweringBothAddressesIsOneRowUnderItsNetworkAddress) {
  const net::Address lan = v4(192, 168, 1, 5), loop = v4(127, 0, 0, 1);
  for (const bool broadcast_first : {true, false}) {
    SCOPED_TRACE(broadcast_first);
    Browser b;
    const std::size_t host = b.net.add_server(server_at({lan, loop}));
    b.net.server(host).answers_broadcast = broadcast_first;
    ASSERT_TRUE(refresh(b.list, BrowserSource::Local, true, ""));
    poll(b.list);
    if (!broadcast_first) {
      EXPECT_THAT(b.addresses(b.list.local_rows), ElementsAre(loop));
      b.net.server(host).answers_broadcast = true;
      // The full local gap, or the second refresh would be refused. That refresh passes false for
      // `clear_local`, so the loopback row is still there to be given the network address.
      b.clock.advance(1500ms);
      ASSERT_TRUE(refresh(b.list, BrowserSource::Local, false, ""));
      poll(b.list);
    }
    EXPECT_THAT(b.addresses(b.list.local_rows), ElementsAre(lan));
  }
}

// There are 258 servers and 256 places. The first takes row 0, its twin is dropped without using a
// place, and "server 0" to "server 254" fill the other 255 rows, which leaves out "server 255".
TEST(ServerListMerge, ATwinOnAnotherMachineIsNotAddedAndTheLocalListHoldsAtMost256) {
  Browser b;
  b.net.add_server(server_at({v4(192, 168, 1, 5)}));
  b.net.add_server(server_at({v4(192, 168, 1, 6)}));  // same port, host name and map
  for (int n = 0; n < 256; ++n) {
    // Splitting `n` at 200 keeps both octets in range and every address distinct: 255 becomes
    // 10.1.1.55.
    b.net.add_server(server_at({v4(10, 1, static_cast<std::uint8_t>(n / 200), static_cast<std::uint8_t>(n % 200))},
                               "server " + std::to_string(n)));
  }
  ASSERT_TRUE(refresh(b.list, BrowserSource::Local, true, ""));
  poll(b.list);
  ASSERT_EQ(b.list.local_rows.size(), 256u);
  EXPECT_EQ(b.list.local_rows[0].address, v4(192, 168, 1, 5));
  EXPECT_EQ(std::ranges::count(b.addresses(b.list.local_rows), v4(192, 168, 1, 6)), 0);
  EXPECT_EQ(b.list.local_rows.back().hostname, "server 254") << "the 258th answer (257th distinct server) is not added";
}

// A reply can match one row by address and another by port, host name and map name; the row that
// comes first in the list wins. After the third step two rows share the `lan` address, so the
// look-up has to keep leading to the first of them. That step also shows that the map name is
// compared without regard to case.
TEST(ServerListMerge, EachReplyMergesIntoTheFirstRowOfItsAddressOrItsNamesAsRowsChangeUnderIt) {
  const net::Address loop = v4(127, 0, 0, 1), lan = v4(10, 0, 0, 2), other = v4(10, 0, 0, 9);
  struct Reply {
    net::Address from;
    const char* hostname;
    const char* map;
  };
  // Each step's rows as (address, host name) after it; a step can change which row is first for a key.
  struct Step {
    Reply reply;
    std::vector<std::pair<net::Address, std::string>> rows;
  };
  // The steps build on each other: each one's expected rows are the starting point of the next, so
  // a step cannot be moved or removed alone.
  const std::vector<Step> steps = {
      {{loop, "A", "mp_a"}, {{loop, "A"}}},
      {{lan, "B", "mp_b"}, {{loop, "A"}, {lan, "B"}}},
      // The loopback row has these names and comes before the row of this address: it takes the address.
      {{lan, "A", "MP_A"}, {{lan, "A"}, {lan, "B"}}},
      // No row has the loopback address now, and the row with its names keeps its own.
      {{loop, "A", "mp_a"}, {{lan, "A"}, {lan, "B"}}},
      // The first row of the address changes its names...
      {{lan, "C", "mp_c"}, {{lan, "C"}, {lan, "B"}}},
      // ...so its old names lead nowhere.
      {{other, "A", "mp_a"}, {{lan, "C"}, {lan, "B"}, {other, "A"}}},
      // The same names on another port are another server.
      {{v4(10, 0, 0, 7, 28961), "B", "mp_b"}, {{lan, "C"}, {lan, "B"}, {other, "A"}, {v4(10, 0, 0, 7, 28961), "B"}}},
  };
  // All replies in one frame (the look-up kept current through it), and one reply a frame (built afresh).
  for (const bool frame_each : {false, true}) {
    SCOPED_TRACE(frame_each);
    Browser b;
    // The replies below read the challenge through `list.socket`, which is empty until something
    // opens it; no refresh has done so here.
    ASSERT_TRUE(ensure_socket(b.list));
    const auto reply = [&](const Reply& r) {
      b.net.push(r.from, net::oob::InfoResponse{{{"challenge", std::to_string(b.list.socket->challenge)},
                                                 {"hostname", r.hostname},
                                                 {"mapname", r.map}}});
    };
    for (const Step& step : steps) {
      reply(step.reply);
      if (!frame_each) continue;
      poll(b.list);
      std::vector<std::pair<net::Address, std::string>> rows;
      for (const ServerEntry& row : b.list.local_rows) rows.emplace_back(row.address, row.hostname);
      EXPECT_EQ(rows, step.rows) << step.reply.hostname;
    }
    // With all seven replies merged inside one `poll` the rows in between cannot be seen, so this
    // pass compares the final rows alone.
    if (frame_each) continue;
    poll(b.list);
    std::vector<std::pair<net::Address, std::string>> rows;
    for (const ServerEntry& row : b.list.local_rows) rows.emplace_back(row.address, row.hostname);
    EXPECT_EQ(rows, steps.back().rows);
  }
}

// The look-up of the rows outlives a frame; rows sorted, edited, removed or added between frames are
// merged into as they are then. The first row's names take several lengths, edits their first or last byte.
TEST(ServerListMerge, RowsChangedBetweenFramesAreMergedIntoAsTheyAreNow) {
  const net::Address loop = v4(127, 0, 0, 1), lan = v4(10, 0, 0, 2), other = v4(10, 0, 0, 9);
  using Rows = std::vector<std::pair<net::Address, std::string>>;
  struct Case {
    const char* change;
    std::function<void(std::vector<ServerEntry>&)> apply;
    net::Address from;
    std::string hostname;
    std::string map;
    Rows rows;
  };
  // For length 3 the names are "Aaa" and "mp_aaa", edited to "Zaa", "AaZ" and "mp_aaz". At length
  // 1 the first and last byte of the host name are the same one, so both edits give "Z".
  for (const std::size_t length : {1, 3, 6, 8, 13, 16, 24}) {
    const std::string a = "A" + std::string(length - 1, 'a'), map_a = "mp_" + std::string(length, 'a');
    std::string z_first = a, z_last = a, map_z = map_a;
    z_first.front() = 'Z';
    z_last.back() = 'Z';
    map_z.back() = 'z';
    // Each case has the rows (`loop`, a) and (`lan`, "B") before its change. After a host name
    // edit, the reply from `lan` with the new name must find the loopback row by its names and
    // give it the `lan` address. A look-up still holding the old name would miss that row and
    // write over the second one by address. The added row is a placeholder, which the reply must
    // fill rather than append a fourth.
    const Case cases[] = {
        {"reordered as a sort would", [](auto& rows) { std::swap(rows[0], rows[1]); }, lan, a, map_a, {{lan, a}, {loop, a}}},
        {"a host name's first byte edited", [](auto& rows) { rows[0].hostname.front() = 'Z'; }, lan, z_first, map_a,
         {{lan, z_first}, {lan, "B"}}},
        {"a host name's last byte edited", [](auto& rows) { rows[0].hostname.back() = 'Z'; }, lan, z_last, map_a,
         {{lan, z_last}, {lan, "B"}}},
        {"a map name's last byte edited", [](auto& rows) { rows[0].mapname.back() = 'z'; }, lan, a, "MP_" + map_z.substr(3),
         {{lan, a}, {lan, "B"}}},
        {"the first row removed", [](auto& rows) { rows.erase(rows.begin()); }, loop, "B", "mp_b", {{lan, "B"}}},
        {"a row added", [&](auto& rows) { rows.push_back(ServerEntry::placeholder(other)); }, other, "C", "mp_c",
         {{loop, a}, {lan, "B"}, {other, "C"}}},
        {"nothing (the map in capitals)", [](auto&) {}, lan, "B", "MP_B", {{loop, a}, {lan, "B"}}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.change) + " of " + a);
      Browser b;
      ASSERT_TRUE(ensure_socket(b.list));
      const auto reply = [&](const net::Address& from, const std::string& hostname, const std::string& map) {
        b.net.push(from, net::oob::InfoResponse{{{"challenge", std::to_string(b.list.socket->challenge)},
                                                 {"hostname", hostname},
                                                 {"mapname", map}}});
      };
      reply(loop, a, map_a);
      reply(lan, "B", "mp_b");
      poll(b.list);
      // The change has to fall between the two polls: the first has built the look-up from the old
      // rows, and the second must notice that they differ before it merges.
      c.apply(b.list.local_rows);
      reply(c.from, c.hostname, c.map);
      poll(b.list);
      Rows rows;
      for (const ServerEntry& row : b.list.local_rows) rows.emplace_back(row.address, row.hostname);
      EXPECT_EQ(rows, c.rows);
    }
  }
}

// A reply is written over a local row in place: every field comes from the latest reply, none is left from
// the one before, and a local server that is also a favourite gets the same row in both lists.
TEST(ServerListMerge, AnAnswerReplacesEveryFieldOfItsRowInEachListThatHoldsIt) {
  const net::Address lan = v4(192, 168, 1, 5);
  // The first reply sets a value for every field checked at the end, and the second leaves most of
  // those keys out, so anything carried over from the reused storage shows up.
  const net::InfoList first = {{"hostname", "^1A long first host name, longer than the next"},
                               {"mapname", "MP_Long_First_Map"},
                               {"gametype", "WAR"},
                               {"game", "mods/first"},
                               {"clients", "7"},
                               {"sv_maxclients", "18"},
                               {"hw", "300"},
                               {"ff", "2"},
                               {"hc", "1"},
                               {"od", "1"},
                               {"minPing", "20"},
                               {"maxPing", "200"},
                               {"protocol", " +28 "},
                               {"pswrd", "1"},
                               {"voice", "1"},
                               {"pure", "1"},
                               {"pb", "1"},
                               {"mod", "1"},
                               {"kc", "1"}};
  const net::InfoList second = {{"hostname", "B"}, {"mapname", "mp_b"}, {"clients", "3"}};
  for (const bool favorite : {false, true}) {
    SCOPED_TRACE(favorite);
    Browser b;
    ASSERT_TRUE(ensure_socket(b.list));
    if (favorite) add_favorite(b.list, lan);
    for (const net::InfoList* info : {&first, &second}) {
      net::InfoList pairs = *info;
      pairs.insert(pairs.begin(), {"challenge", std::to_string(b.list.socket->challenge)});
      b.net.push(lan, net::oob::InfoResponse{pairs});
      b.clock.advance(5ms);
      poll(b.list);
      ASSERT_EQ(b.list.local_rows.size(), 1u);
      const ServerEntry& row = b.list.local_rows[0];
      // The ping is measured and not part of the reply's pairs, so the row's own value is passed
      // in and only the other fields are compared. The expected row is built without the challenge
      // pair, which must leave no trace in the row.
      EXPECT_EQ(row, ServerEntry::from_info(*info, lan, row.ping));
      if (favorite) {
        EXPECT_THAT(b.list.favorites, ElementsAre(row));
      }
    }
    // The last reply merged was `second`. Its values, and the empty ones for the keys it lacks,
    // are spelt out here so that the check does not rest on `from_info` alone.
    const ServerEntry& row = b.list.local_rows[0];
    EXPECT_EQ(row.hostname, "B");
    EXPECT_EQ(row.mapname, "mp_b");
    EXPECT_EQ(row.clients, 3);
    EXPECT_TRUE(row.gametype.empty() && row.game.empty());
    EXPECT_EQ(row.hw, 0u);
    EXPECT_EQ(row.protocol, 0u);
    EXPECT_FALSE(row.pswrd || row.voice || row.pure || row.pb || row.mod || row.kc);
  }
}

// An answer is not enough to get a row. The stranger was asked by `ping` and does reply, but its
// address is neither on the local network, nor a favourite, nor among those a master named, so no
// list takes it.
TEST(ServerListMerge, PublicAnswersCountOnlyForFavouritesAndProbedServers) {
  Browser b;
  const net::Address stranger = v4(8, 8, 8, 8), favorite = v4(9, 9, 9, 9);
  b.net.add_server(server_at({stranger}));
  b.net.add_server(server_at({favorite}, "Favourite"));
  add_favorite(b.list, favorite);
  ping(b.list, stranger);
  poll(b.list);
  EXPECT_THAT(b.list.local_rows, IsEmpty());
  EXPECT_THAT(b.list.internet_rows, IsEmpty());
  ASSERT_EQ(b.list.favorites.size(), 1u);
  EXPECT_EQ(b.list.favorites[0].hostname, "Favourite") << "the favourite's answer to its first query fills its row";
  // The clock has not been advanced between the query and the answer, so this also checks that a
  // ping of no measurable time is shown as at least 1.
  EXPECT_GE(b.list.favorites[0].ping, 1);
}

// The refresh goes out at 100 s and the ping at 103 s, and the answers are read at 103.015 s. The
// row must show 15 and not 3015, because `ping` moves the mark from which the time is counted.
TEST(ServerListMerge, PingCountsFromItsOwnQuery) {
  Browser b;
  b.net.add_server(server_at({v4(10, 0, 0, 7)}));
  ASSERT_TRUE(refresh(b.list, BrowserSource::Local, true, ""));
  b.clock.advance(3s);
  ping(b.list, v4(10, 0, 0, 7));
  b.clock.advance(15ms);
  poll(b.list);
  ASSERT_EQ(b.list.local_rows.size(), 1u);
  EXPECT_EQ(b.list.local_rows[0].ping, 15);
}

// Follows the whole master exchange: the worker's answer makes `poll` ask each master for a
// challenge, the challenge is sent back in the request for servers, and each server named is sent
// an info query. The master is not a server of the network, so its messages are pushed by hand.
TEST(ServerListMasters, AskedMastersLeadToAtMost256ProbesAndNoRepeats) {
  Browser b;
  const net::Address master = v4(203, 0, 113, 1, 28950);
  b.use_masters({{"master.test", master}});
  ASSERT_TRUE(refresh(b.list, BrowserSource::Internet, false, "  master.test  "));
  EXPECT_THAT(b.net.sent(), IsEmpty()) << "an internet refresh sends nothing before the masters are known";
  b.poll_until_masters();
  EXPECT_THAT(b.list.masters, ElementsAre(master));
  EXPECT_FALSE(b.list.no_master);
  EXPECT_THAT(b.net.sent_of<net::oob::GetChallenge>(), ElementsAre(master));

  b.net.push(master, net::oob::Challenge{4242});
  poll(b.list);
  ASSERT_THAT(b.net.sent_of<net::oob::GetServers>(), ElementsAre(master));
  EXPECT_EQ(std::get<net::oob::GetServers>(b.net.sent().back().message), (net::oob::GetServers{4242, 28}));

  std::vector<net::Address> named;
  // 300 distinct addresses, 44 over the limit; the last, for `n` = 299, is 198.51.1.49.
  for (int n = 0; n < 300; ++n) named.push_back(v4(198, 51, static_cast<std::uint8_t>(n / 250), static_cast<std::uint8_t>(n % 250)));
  // One message holds at most `kMaxServers` addresses, so the list is cut into several and the
  // last may be shorter. A single `poll` below reads them all, so the limit of 256 has to hold
  // across messages.
  for (std::size_t first = 0; first < named.size(); first += net::oob::kMaxServers) {
    const auto last = std::min(named.size(), first + net::oob::kMaxServers);
    b.net.push(master, net::oob::Servers{{named.begin() + static_cast<std::ptrdiff_t>(first), named.begin() + static_cast<std::ptrdiff_t>(last)}});
  }
  b.net.clear_sent();
  poll(b.list);
  const auto probes = b.net.sent_of<net::oob::GetInfo>();
  EXPECT_EQ(probes.size(), 256u);
  EXPECT_THAT(probes, ElementsAreArray(named.begin(), named.begin() + 256));
  b.net.clear_sent();
  // The first two were already asked and the third is past the limit. Both the set of asked
  // servers and its limit last for the whole refresh, not for one `poll`.
  b.net.push(master, net::oob::Servers{{named[0], named[1], named[299]}});
  poll(b.list);
  EXPECT_THAT(b.net.sent(), IsEmpty());
}

TEST(ServerListMasters, MessagesFromAnyoneButAnAskedMasterAreIgnored) {
  Browser b;
  // Both use the same port and differ only in the last octet, so the sender's full address has to
  // decide.
  const net::Address master = v4(203, 0, 113, 1, 28950), spoofer = v4(203, 0, 113, 66, 28950);
  b.use_masters({{"m", master}});
  b.net.add_server(server_at({v4(198, 51, 100, 7)}));
  // Before any internet refresh nobody is a master.
  ASSERT_TRUE(refresh(b.list, BrowserSource::Local, true, ""));
  b.net.clear_sent();
  b.net.push(master, net::oob::Servers{{v4(198, 51, 100, 7)}});
  poll(b.list);
  ASSERT_TRUE(refresh(b.list, BrowserSource::Internet, false, "m"));
  b.poll_until_masters();
  b.net.clear_sent();
  b.net.push(spoofer, net::oob::Challenge{1});
  b.net.push(spoofer, net::oob::Servers{{v4(198, 51, 100, 7), v4(198, 51, 100, 8)}});
  poll(b.list);
  EXPECT_THAT(b.net.sent(), IsEmpty());
  EXPECT_THAT(b.list.internet_rows, IsEmpty());
  b.net.push(master, net::oob::Servers{{v4(198, 51, 100, 7)}});
  // Two polls, because two exchanges are needed: the first reads the master's list and queries the
  // server it names, and the second leaves room for that server's answer.
  poll(b.list);
  poll(b.list);
  ASSERT_EQ(b.list.internet_rows.size(), 1u);
  EXPECT_EQ(b.list.internet_rows[0].address, v4(198, 51, 100, 7));
}

// Blank text means there is nothing to resolve, which is not a failure, so `no_master` stays
// false. When no word resolves, the worker still answers, with an empty list, and that is what
// sets the flag.
TEST(ServerListMasters, BlankMastersStartNoWorkerAndUnresolvedOnesAreTold) {
  Browser b;
  ASSERT_TRUE(refresh(b.list, BrowserSource::Internet, false, " \t "));
  EXPECT_FALSE(b.list.worker);
  EXPECT_FALSE(b.list.no_master);
  // The blank refresh counted as an internet refresh too, so the next one has to wait the full
  // five seconds.
  b.clock.advance(5s);
  ASSERT_TRUE(refresh(b.list, BrowserSource::Internet, false, "nowhere"));
  b.poll_until_masters();
  EXPECT_TRUE(b.list.no_master);
  EXPECT_THAT(b.net.sent(), IsEmpty());
}

// Calls `resolve_masters` directly, without a worker, since its warnings are made on the calling
// thread. The limit counts the words tried and not the addresses found: the two failures use up
// two of the five places, so "a7" is never asked.
TEST(ServerListMasters, ResolutionTakesFiveWordsWithTheMasterPortAndTellsEachFailure) {
  std::vector<std::string> asked;
  const Resolver resolve = [&](std::string_view text, std::uint16_t port) -> std::expected<net::Address, net::ResolveError> {
    EXPECT_EQ(port, net::kMasterPort);
    asked.emplace_back(text);
    if (text == "v6only") return std::unexpected(net::ResolveError{net::ResolveError::Kind::NoIpv4, {}});
    if (text == "bad") return std::unexpected(net::ResolveError{net::ResolveError::Kind::Lookup, "Name or service not known"});
    // The word has already been added to `asked`, so the last octet is its position: "a" gives 1
    // and "a6", the fifth, gives 5. "again" is given 1 as well, to be left out as a repeat of "a".
    return v4(203, 0, 113, text == "again" ? 1 : static_cast<std::uint8_t>(asked.size()), 28950);
  };
  std::vector<net::Address> masters;
  const auto events = logging::capture_events([&] { masters = resolve_masters(" a\tbad  v6only again a6 a7 ", resolve); });
  EXPECT_THAT(asked, ElementsAre("a", "bad", "v6only", "again", "a6"));
  EXPECT_THAT(masters, ElementsAre(v4(203, 0, 113, 1, 28950), v4(203, 0, 113, 5, 28950)));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "cannot resolve the master: Name or service not known");
  EXPECT_EQ(events[0].field("master"), "bad");
  EXPECT_EQ(events[1].message, "the master has no IPv4 address");
  EXPECT_EQ(events[1].field("master"), "v6only");
}

TEST(ServerListMasters, ANewRefreshAbandonsTheOldWorker) {
  Browser b;
  b.use_masters({{"m", v4(203, 0, 113, 1, 28950)}});
  ASSERT_TRUE(refresh(b.list, BrowserSource::Internet, false, "m"));
  // A weak pointer does not itself keep the old channel alive. Whether that channel is already
  // gone or still held by its running thread, `lock` cannot return the new one.
  const std::weak_ptr<MasterChannel> first = b.list.worker;
  b.clock.advance(5s);
  ASSERT_TRUE(refresh(b.list, BrowserSource::Internet, false, "m"));
  EXPECT_NE(first.lock(), b.list.worker);
  b.poll_until_masters();
  // Both workers may have finished by now, but only the second one's answer is read, so the master
  // is asked once.
  EXPECT_EQ(b.net.sent_of<net::oob::GetChallenge>().size(), 1u);
}

// The first request leaves at once and the polls at 500 ms to 3500 ms send the other seven. The
// poll at 4000 ms gives up with one warning, and the last two polls show that nothing more is sent
// or logged.
TEST(ServerListStatus, ASilentServerIsAskedEightTimesHalfASecondApart) {
  Browser b;
  const net::Address silent = v4(10, 0, 0, 3);
  std::vector<logging::CapturedEvent> events;
  events = logging::capture_events([&] {
    refresh_status(b.list, silent);
    for (int step = 0; step < 10; ++step) {
      b.clock.advance(500ms);
      poll(b.list);
    }
  });
  EXPECT_EQ(b.net.sent_of<net::oob::GetStatus>().size(), 8u);
  EXPECT_FALSE(b.list.status_request);
  EXPECT_FALSE(b.list.status);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "server status request got no answer");
  EXPECT_EQ(events[0].field("tries"), "8");
  EXPECT_EQ(events[0].field("server"), "10.0.0.3:28960");
}

TEST(ServerListStatus, OnlyTheAskedServersReplyIsKept) {
  Browser b;
  InProcessServer asked = server_at({v4(10, 0, 0, 3)});
  asked.status = net::oob::StatusResponse{{{"sv_hostname", "Asked"}}, {{5, 40, "p"}}};
  InProcessServer other = server_at({v4(10, 0, 0, 4)});
  other.status = net::oob::StatusResponse{{{"sv_hostname", "Other"}}, {}};
  b.net.add_server(asked);
  b.net.add_server(other);
  refresh_status(b.list, v4(10, 0, 0, 4));
  refresh_status(b.list, v4(10, 0, 0, 3));  // the first request's answer now comes from someone not asked
  poll(b.list);
  ASSERT_TRUE(b.list.status);
  EXPECT_EQ(b.list.status->address, v4(10, 0, 0, 3));
  EXPECT_EQ(b.list.status->info.front().value, "Asked");
  EXPECT_EQ(b.list.status->info.back().key, "challenge");
  EXPECT_FALSE(b.list.status_request);
}

TEST(ServerListFavorites, AFavouritesRefreshAsksEachFavouriteAndAnswersReplaceTheRows) {
  Browser b;
  b.net.add_server(server_at({v4(9, 9, 9, 1)}, "One"));
  add_favorite(b.list, v4(9, 9, 9, 1));
  add_favorite(b.list, v4(9, 9, 9, 2));
  // Adding a favourite already sends it a query. Reading those answers and clearing the record
  // leaves only the refresh's own queries for the check below.
  poll(b.list);
  b.net.clear_sent();
  b.clock.advance(2s);
  ASSERT_TRUE(refresh(b.list, BrowserSource::Favorites, false, ""));
  EXPECT_THAT(b.net.sent_of<net::oob::GetInfo>(), ElementsAre(v4(9, 9, 9, 1), v4(9, 9, 9, 2)));
  poll(b.list);
  ASSERT_EQ(b.list.favorites.size(), 2u);
  EXPECT_EQ(b.list.favorites[0].hostname, "One");
  // Nobody answers at this address: a silent favourite keeps its place and its placeholder row.
  EXPECT_EQ(b.list.favorites[1], ServerEntry::placeholder(v4(9, 9, 9, 2)));
}

TEST(ServerListAddresses, LocalNetworkAndLoopback) {
  struct Case {
    net::Address address;
    bool local;
    bool loopback;
  };
  std::array<std::uint8_t, 16> v6_one{};
  v6_one[15] = 1;
  std::array<std::uint8_t, 16> v6_other{};
  v6_other[0] = 0x20;
  const Case cases[] = {
      {v4(10, 200, 0, 1), true, false},   {v4(127, 5, 0, 1), true, true},     {v4(169, 254, 3, 4), true, false},
      {v4(169, 253, 3, 4), false, false}, {v4(172, 16, 0, 1), true, false},   {v4(172, 31, 255, 1), true, false},
      {v4(172, 32, 0, 1), false, false},  {v4(192, 168, 9, 9), true, false},  {v4(192, 169, 0, 1), false, false},
      {v4(8, 8, 8, 8), false, false},     {net::Address::v6(v6_one, 1), true, true},
      {net::Address::v6(v6_other, 1), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(net::format_address(c.address));
    EXPECT_EQ(is_local_network(c.address), c.local);
    EXPECT_EQ(is_loopback(c.address), c.loopback);
  }
}

}  // namespace
}  // namespace client::serverlist
