/*
 * Tests the shell's browser functions on a BrowserShell, which supplies the shell, its dvars, a
 * settable clock and an in-process network. Most tests write dvars or place rows and answers
 * straight into the server list, call one function, and look at the resulting rows, dvars or
 * console lines. The refresh test goes further and checks that queries were really sent. Time
 * passes only when a test advances the clock, except for the stamps, which use the system's wall
 * clock.
 */
#include "client/shell/browser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "client/shell/testing/browser_shell.h"
#include "client/shell/testing/fake_browser.h"

namespace shell {
namespace {

using client::serverlist::BrowserSource;
using client::serverlist::ServerEntry;
using client::serverlist::testing::v4;
using ::testing::ElementsAre;
using testing::answered_server;
using testing::BrowserShell;

// Runs the real filter and copies the host names out, so that cases can be compared as plain
// lists.
std::vector<std::string> hosts(const BrowserShell& b) {
  std::vector<const ServerEntry*> rows;
  read_browser_filters(b.shell, b.input.dvars, rows);
  std::vector<std::string> out;
  for (const ServerEntry* row : rows) out.push_back(row->hostname);
  return out;
}

TEST(NetSource, WholeNumbersOnly) {
  // Blanks and a plus sign are accepted, but a fraction or trailing letters make the text
  // unreadable, which means Local.
  const std::pair<const char*, BrowserSource> cases[] = {
      {"1", BrowserSource::Internet}, {" 1 ", BrowserSource::Internet}, {"+1", BrowserSource::Internet},
      {"2", BrowserSource::Favorites}, {"1.0", BrowserSource::Local},   {"01x", BrowserSource::Local},
      {"3", BrowserSource::Local},     {"-1", BrowserSource::Local},    {"", BrowserSource::Local},
  };
  for (const auto& [text, source] : cases) {
    SCOPED_TRACE(text);
    BrowserShell b;
    b.set("ui_netSource", text);
    EXPECT_EQ(net_source(b.input.dvars), source);
  }
  // A dvar that was never set reads like empty text.
  BrowserShell missing;
  EXPECT_EQ(net_source(missing.input.dvars), BrowserSource::Local);
}

TEST(ReadBrowserFilters, TheSourcesListThroughTheFilterDvars) {
  BrowserShell b;
  auto open = answered_server("open", "mp_ruins", "war");
  auto locked = answered_server("locked", "mp_ruins", "dm");
  locked.pswrd = true;
  auto silent = answered_server("silent", "mp_ruins", "sd");
  // A ping of 0 marks a server that has not answered. It is also locked and empty, so it would
  // fail the filters below if they applied to it; its presence in a result shows that they do not.
  silent.ping = 0;
  silent.pswrd = true;
  silent.clients = 0;
  b.shell.server_list.local_rows = {open, locked, silent};
  b.shell.server_list.internet_rows = {answered_server("far", "mp_yard")};
  b.set("ui_browserShowFull", "1");
  b.set("ui_browserShowEmpty", "0");

  struct Case {
    const char* password;
    const char* join;
    std::vector<std::string> shown;
  };
  // For the password dvar, a negative number shows every server, 0 or empty text only the open
  // ones, and 1 only the locked ones. The join cases keep it at -1, so there the game type alone
  // decides, and it removes the silent server too.
  const Case cases[] = {
      {"-1", "0", {"open", "locked", "silent"}},
      {"-7", "0", {"open", "locked", "silent"}},
      {"0", "0", {"open", "silent"}},  // the silent one has not answered: listed whatever the filters say
      {"", "0", {"open", "silent"}},
      {"1", "0", {"locked", "silent"}},
      {"-1", "1", {"open"}},  // the first game type, "war"
      {"-1", "2", {"locked"}},
      {"-1", "4", {"open", "locked", "silent"}},  // beyond the table: no restriction
      {"-1", "x", {"open", "locked", "silent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " / " + c.join);
    b.set("ui_browserShowPassword", c.password);
    b.set("ui_joinGameType", c.join);
    EXPECT_EQ(hosts(b), c.shown);
  }
  // The last case left the password at -1 and the join type at "x", neither of which restricts
  // anything, so only the source changes from here on.
  b.set("ui_netSource", "1");
  EXPECT_THAT(hosts(b), ElementsAre("far"));
  b.set("ui_netSource", "2");
  EXPECT_THAT(hosts(b), ElementsAre());
}

TEST(GameTypeRows, CurrentAndJoinable) {
  BrowserShell b;
  b.set("ui_netGametypeName", "sd");
  // The table starts as war, dm, sd, so "sd" is index 2.
  EXPECT_EQ(current_gametype_row(b.shell, b.input.dvars), 2u);
  b.set("ui_netGametypeName", "SD");  // byte for byte: falls back to "war"
  EXPECT_EQ(current_gametype_row(b.shell, b.input.dvars), 0u);
  b.shell.tables.game_types.erase(b.shell.tables.game_types.begin());
  EXPECT_EQ(current_gametype_row(b.shell, b.input.dvars), 0u) << "no war row: row 0";
  b.shell.tables.game_types.clear();
  EXPECT_EQ(current_gametype_row(b.shell, b.input.dvars), 0u);

  BrowserShell j;
  // Row numbers start at 1 and a fraction is cut off: "3.9" becomes 3, the third row, "sd". The
  // table has three rows, so "4" is past its end.
  const std::pair<const char*, const char*> cases[] = {{"0", nullptr}, {"1", "war"}, {"3.9", "sd"},
                                                       {"4", nullptr}, {"-2", nullptr}, {"abc", nullptr}};
  for (const auto& [text, name] : cases) {
    SCOPED_TRACE(text);
    j.set("ui_joinGameType", text);
    const GameTypeRow* row = join_gametype_row(j.shell, j.input.dvars);
    // Both sides become optional strings, so that no row can be compared with no expected name
    // without touching a null pointer.
    EXPECT_EQ(row ? std::optional<std::string>(row->name) : std::nullopt,
              name ? std::optional<std::string>(name) : std::nullopt);
  }
}

TEST(TakeServerStatus, RowsAlwaysPrintedOnlyWhenAsked) {
  BrowserShell b;
  client::serverlist::ServerStatus status;
  // The 30-character key is wider than the 24-character column and checks that it is printed
  // whole, with no blank before its value.
  status.info = {{std::string(30, 'k'), "long"}, {"short", "v"}, {"g_gametype", "dm"}};
  status.players = {{12, 48, "Alice"}, {3, 999, "Bob"}};
  status.address = v4(10, 0, 0, 5);

  take_server_status(b.shell);
  EXPECT_TRUE(b.shell.status_rows.empty()) << "no answer: nothing happens";

  // The answer is placed in the list directly, as if a query had just finished.
  b.shell.server_list.status = status;
  take_server_status(b.shell);
  EXPECT_FALSE(b.shell.status_rows.empty());
  EXPECT_FALSE(b.shell.server_list.status);
  EXPECT_TRUE(b.lines().empty()) << "an answer nobody asked for only refreshes the rows";

  // Emptied so that the later check proves the rows were built again and not left over from the
  // first answer.
  b.shell.status_rows.clear();
  b.shell.server_list.status = status;
  b.shell.status_requested = true;
  take_server_status(b.shell);
  EXPECT_FALSE(b.shell.status_requested);
  EXPECT_FALSE(b.shell.status_rows.empty());
  // "short" is padded with 19 blanks and "g_gametype" with 14, both reaching 24. The empty line
  // comes from the line break in front of "Players:".
  EXPECT_THAT(b.lines(), ElementsAre("Server settings:", std::string(30, 'k') + "long",
                                     "short" + std::string(19, ' ') + "v", "g_gametype" + std::string(14, ' ') + "dm", "",
                                     "Players:", "num: score: ping: name:", "0    12     48    Alice",
                                     "1    3      999   Bob"));
}

TEST(RefreshStamp, CivilDateInUtcWithTheLocalizedMonth) {
  BrowserShell b;
  // Only January gets a translation, so the other months show their raw keys and reveal which key
  // was chosen.
  b.localize("EXE_MONTH_ABV_JANUARY", "Jan");
  // 2026-01-05 09:07:30 UTC
  EXPECT_EQ(refresh_stamp(b.shell.ui, 1767604050), "Jan 5, 2026   9:07");
  EXPECT_EQ(refresh_stamp(b.shell.ui, 1750000000), "EXE_MONTH_ABV_JUN 15, 2025   15:06") << "June's short key";
  // A leap day at exactly midnight: the hour is printed as a single 0, the minutes with two
  // digits.
  EXPECT_EQ(refresh_stamp(b.shell.ui, 951782400), "EXE_MONTH_ABV_FEBRUARY 29, 2000   0:00");
  EXPECT_EQ(refresh_stamp(b.shell.ui, -5), "Jan 1, 1970   0:00");
}

TEST(RefreshBrowser, StartsOnceStampsTheSlotAndClearsTheSelection) {
  BrowserShell b;
  b.shell.selected_server = v4(10, 0, 0, 5);
  b.shell.server_list.local_rows = {answered_server("old", "mp_ruins")};
  const struct {
    const char* source;
    // All three texts select the local network, yet each stamps a different slot, because the slot
    // is the dvar's number clamped to 0 to 2.
    const char* slot;
  } cases[] = {{"0", "ui_lastServerRefresh_0"}, {"1.5", "ui_lastServerRefresh_1"}, {"7", "ui_lastServerRefresh_2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    b.set("ui_netSource", c.source);
    // The minute may turn while the refresh runs, so a stamp matching the time before or after the
    // call is accepted.
    const std::int64_t before = wall_seconds();
    refresh_browser(b.shell, b.input, b.shell.ui, true);
    const std::string stamp = b.dvar(c.slot);
    EXPECT_TRUE(stamp == refresh_stamp(b.shell.ui, before) || stamp == refresh_stamp(b.shell.ui, wall_seconds()))
        << stamp;
    // Each pass refreshes the same source, so the clock must move beyond the 1.5 s gap or the next
    // refresh would be refused.
    b.clock.advance(std::chrono::seconds(2));
  }
  EXPECT_FALSE(b.shell.selected_server);
  EXPECT_TRUE(b.shell.server_list.local_rows.empty()) << "the refresh flag clears the local list";
  EXPECT_FALSE(b.lan.sent_of<net::oob::GetInfo>().empty());

  // Too soon after the last refresh of the same source: nothing, the selection stays.
  b.set("ui_netSource", "0");
  // This refresh is accepted, as 2 s have passed since the loop's last one. It starts the window
  // in which the second call must do nothing.
  refresh_browser(b.shell, b.input, b.shell.ui, false);
  // A marker text that no refresh could write, so any new stamp would show.
  b.set("ui_lastServerRefresh_0", "kept");
  b.shell.selected_server = v4(10, 0, 0, 6);
  refresh_browser(b.shell, b.input, b.shell.ui, false);
  EXPECT_EQ(b.dvar("ui_lastServerRefresh_0"), "kept");
  EXPECT_EQ(b.shell.selected_server, v4(10, 0, 0, 6));
}

TEST(RefreshRunning, FreshWindowBySource) {
  BrowserShell b;
  EXPECT_FALSE(refresh_running(b.shell, BrowserSource::Local));
  // Set by hand, so the window is tested without sending a query.
  b.shell.server_list.last_refresh = client::serverlist::LastRefresh{b.clock.now(), BrowserSource::Internet};
  b.clock.advance(std::chrono::seconds(3));
  EXPECT_TRUE(refresh_running(b.shell, BrowserSource::Internet));
  EXPECT_FALSE(refresh_running(b.shell, BrowserSource::Local)) << "another source's refresh";
  b.shell.server_list.last_refresh->source = BrowserSource::Local;
  EXPECT_FALSE(refresh_running(b.shell, BrowserSource::Local)) << "3 s is stale for the local network";
  // Moving the clock back 2 s leaves 1 s since the refresh, inside the 1.5 s local window.
  b.clock.advance(std::chrono::seconds(-2));
  EXPECT_TRUE(refresh_running(b.shell, BrowserSource::Local));
}

TEST(SetCurrentMap, BothDvars) {
  BrowserShell b;
  set_current_map(b.input.dvars, 3);
  EXPECT_EQ(b.dvar("ui_currentMap"), "3");
  EXPECT_EQ(b.dvar("ui_currentNetMap"), "3");
}

TEST(ServerListFeed, FeedsTheListFeeders) {
  BrowserShell b;
  ServerListFeed feed(b.input);
  b.shell.server_list.local_rows = {answered_server("a", "mp_ruins"), answered_server("b", "mp_ruins", "dm")};
  // Set after the feed was built: the feed holds a reference to the input state, so it sees the
  // new value. Row 2 is "dm", which leaves only server "b".
  b.set("ui_joinGameType", "2");
  std::vector<const ServerEntry*> rows;
  feed.filtered_rows(b.shell, rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->hostname, "b");
}

}  // namespace
}  // namespace shell
