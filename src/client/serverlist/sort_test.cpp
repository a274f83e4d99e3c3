/*
 * Checks the browser filter, the reading of its dvars and the sorting of the lists. Rows come from
 * one helper with harmless defaults, and each case changes just the fields it is about. The sort
 * tests set a list's key and direction directly or through `click_column`, then compare host
 * names, which serve as the rows' identities. Small lists exercise the insertion sort and a list
 * of 300 rows the merge sort.
 */
#include "client/serverlist/sort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/serverlist/server_list.h"
#include "client/serverlist/testing/in_process_net.h"

namespace client::serverlist {
namespace {

using ::testing::ElementsAre;
using testing::v4;

// By default 4 of 16 clients and `hw` 1, so the row is neither empty nor full and passes the
// dedicated filter. Callers pick the ping, which decides both the default order and whether
// filters apply at all.
ServerEntry row(std::string name, std::int32_t ping, std::int32_t clients = 4, std::int32_t max_clients = 16) {
  ServerEntry entry;
  entry.hostname = std::move(name);
  entry.mapname = "mp_tiny";
  entry.ping = ping;
  entry.clients = clients;
  entry.max_clients = max_clients;
  entry.hw = 1;
  return entry;
}

std::vector<std::string> names(const std::vector<ServerEntry>& rows) {
  std::vector<std::string> out;
  for (const ServerEntry& r : rows) out.push_back(r.hostname);
  return out;
}

TEST(BrowserFilterTest, WhatTheMenusShow) {
  const BrowserFilter all;
  struct Case {
    std::string_view what;
    ServerEntry row;
    BrowserFilter filter;
    bool shown;
  };
  // Starts from ping 50, since a row without a positive ping would be accepted whatever the filter
  // says.
  auto with = [](auto change) {
    ServerEntry r = row("r", 50);
    change(r);
    return r;
  };
  auto filter = [](auto change) {
    BrowserFilter f;
    change(f);
    return f;
  };
  // The first case sets three filters that would reject the row, to show that ping 0 overrides
  // them. The `hw` cases probe both sides of the range 1 to 3, and the last uses values other than
  // 0 and 1 to show that -1 matches anything.
  const Case cases[] = {
      {"never answered, empty", with([](ServerEntry& r) { r.ping = 0; r.clients = 0; }),
       filter([](BrowserFilter& f) { f.show_empty = false; f.show_full = false; f.pure_only = true; }), true},
      {"empty hidden", with([](ServerEntry& r) { r.clients = 0; }), filter([](BrowserFilter& f) { f.show_empty = false; }), false},
      {"full hidden", with([](ServerEntry& r) { r.clients = 16; }), filter([](BrowserFilter& f) { f.show_full = false; }), false},
      {"0 of 0 is full", with([](ServerEntry& r) { r.clients = 0; r.max_clients = 0; }),
       filter([](BrowserFilter& f) { f.show_full = false; f.show_empty = true; }), false},
      {"hw 0 not dedicated", with([](ServerEntry& r) { r.hw = 0; }), filter([](BrowserFilter& f) { f.dedicated_only = true; }), false},
      {"hw 4 not dedicated", with([](ServerEntry& r) { r.hw = 4; }), filter([](BrowserFilter& f) { f.dedicated_only = true; }), false},
      {"hw 1 dedicated", with([](ServerEntry& r) { r.hw = 1; }), filter([](BrowserFilter& f) { f.dedicated_only = true; }), true},
      {"hw 3 dedicated", with([](ServerEntry& r) { r.hw = 3; }), filter([](BrowserFilter& f) { f.dedicated_only = true; }), true},
      {"pure only", with([](ServerEntry& r) { r.pure = false; }), filter([](BrowserFilter& f) { f.pure_only = true; }), false},
      {"password wanted", with([](ServerEntry& r) { r.pswrd = false; }), filter([](BrowserFilter& f) { f.password = 1; }), false},
      {"no password wanted", with([](ServerEntry& r) { r.pswrd = false; }), filter([](BrowserFilter& f) { f.password = 0; }), true},
      {"ff value", with([](ServerEntry& r) { r.ff = 2; }), filter([](BrowserFilter& f) { f.ff = 1; }), false},
      {"hc value", with([](ServerEntry& r) { r.hc = 1; }), filter([](BrowserFilter& f) { f.hc = 1; }), true},
      {"od value", with([](ServerEntry& r) { r.od = 1; }), filter([](BrowserFilter& f) { f.od = 0; }), false},
      {"kc flag", with([](ServerEntry& r) { r.kc = true; }), filter([](BrowserFilter& f) { f.kc = 0; }), false},
      {"pb flag", with([](ServerEntry& r) { r.pb = true; }), filter([](BrowserFilter& f) { f.pb = 1; }), true},
      {"mod flag", with([](ServerEntry& r) { r.mod = true; }), filter([](BrowserFilter& f) { f.mod = 0; }), false},
      {"every -1 hides nothing", with([](ServerEntry& r) { r.ff = 7; r.hc = 3; r.od = 9; r.pswrd = r.mod = r.kc = r.pb = true; }), all, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.filter.accepts(c.row), c.shown);
  }
}

TEST(BrowserFilterTest, FilledFromTheMenuDvars) {
  // Each text takes its own path through `dvar_number`: truncation, saturation, no number, and
  // blanks with a plus sign. `ui_browserOldSchool` is left out on purpose to cover a missing dvar.
  // The transparent `std::less<>` lets `find` take a `string_view` directly.
  const std::map<std::string, std::string, std::less<>> dvars = {
      {"ui_browserShowPassword", "1.9"}, {"ui_browserMod", "-0.5"}, {"ui_browserFriendlyfire", "9e99"},
      {"ui_browserKillcam", "x"},        {std::string(kAntiCheatFilterDvar), "-3"},
      {"ui_browserHardcore", " +2 "},    {"ui_browserShowFull", "0"}, {"ui_browserShowEmpty", "0.5"},
      {"ui_browserShowPure", "1"},       {"ui_browserShowDedicated", "bogus"}};
  const BrowserFilter f = BrowserFilter::from_dvars([&](std::string_view name) -> std::optional<std::string_view> {
    const auto it = dvars.find(name);
    if (it == dvars.end()) return std::nullopt;
    // The view points into the map's own string, which outlives the call.
    return it->second;
  });
  EXPECT_EQ(f.password, 1);
  EXPECT_EQ(f.mod, 0);
  EXPECT_EQ(f.ff, 2147483647);
  EXPECT_EQ(f.kc, 0);
  // Negative numbers pass through unchanged, and `accepts` treats any of them as no preference.
  EXPECT_EQ(f.pb, -3);
  EXPECT_EQ(f.hc, 2);
  EXPECT_EQ(f.od, 0) << "a missing dvar reads 0";
  EXPECT_FALSE(f.show_full);
  EXPECT_FALSE(f.show_empty) << "0.5 truncates to 0";
  EXPECT_TRUE(f.pure_only);
  EXPECT_FALSE(f.dedicated_only);
  // "-9e99" fits a double and is caught by the range check, while "-1e999" does not and takes the
  // error branch of `from_chars`. The minimum is written as a subtraction because 2147483648 does
  // not fit an int.
  EXPECT_EQ(dvar_number("-9e99"), -2147483647 - 1);
  EXPECT_EQ(dvar_number("-1e999"), -2147483647 - 1);
}

TEST(BrowserSort, ColumnsAscendAndDescendWithTiesInDefaultOrder) {
  ServerList list;
  // In default order already: by ping.
  list.local_rows = {row("a", 10, 4), row("b", 20, 8), row("c", 30, 4), row("d", 40, 8)};
  // With `hw` 0, 1, 2, 1 for a to d, column 1 has a tie, a largest said value and one not said.
  list.local_rows[0].hw = 0;
  list.local_rows[2].hw = 2;
  click_column(list, "4");  // clients
  EXPECT_THAT(names(list.local_rows), ElementsAre("a", "c", "b", "d"));
  // A second click on the same column reverses it: 8 clients before 4, but b still precedes d by
  // ping.
  click_column(list, "4");
  EXPECT_EQ(list.sort_direction, SortDirection::Descending);
  EXPECT_THAT(names(list.local_rows), ElementsAre("b", "d", "a", "c")) << "equal clients stay lowest ping first";
  // The list is descending now, so a third click counts as a fresh one and goes back to ascending.
  click_column(list, "4");
  EXPECT_EQ(list.sort_direction, SortDirection::Ascending);
  EXPECT_THAT(names(list.local_rows), ElementsAre("a", "c", "b", "d"));
  click_column(list, "1");  // hw: 0 counts as the largest
  EXPECT_THAT(names(list.local_rows), ElementsAre("b", "d", "c", "a"));
  // Reversed, the unsaid 0 comes first, then 2, then the two rows with 1 in ping order.
  click_column(list, "1");
  EXPECT_THAT(names(list.local_rows), ElementsAre("a", "c", "b", "d"));
  // The text reads as 0, and the new key makes the direction ascending again.
  click_column(list, "bogus");  // column 0, pswrd: all equal, default order
  EXPECT_EQ(list.sort_key, 0u);
  EXPECT_THAT(names(list.local_rows), ElementsAre("a", "b", "c", "d"));
}

TEST(BrowserSort, DefaultOrderDescendingPutsNeverAnsweredFirst) {
  ServerList list;
  // Two rows with ping 0 show that the host name breaks their tie, and that descending reverses
  // this as well.
  list.favorites = {row("x", 0), row("fast", 5), row("slow", 90), row("y", 0)};
  list.sort_key = 10;
  list.sort_direction = SortDirection::Descending;
  sort(list);
  EXPECT_THAT(names(list.favorites), ElementsAre("y", "x", "slow", "fast"));
  list.sort_direction = SortDirection::Ascending;
  sort(list);
  EXPECT_THAT(names(list.favorites), ElementsAre("fast", "slow", "x", "y"));
}

TEST(BrowserSort, CompareRowsByEachKey) {
  // Equal pings let the default order go on to the game type, and equal `hw` makes column 1 a tie.
  ServerEntry a = row("Alpha", 10), b = row("beta", 10);
  a.mapname = "mp_b";
  b.mapname = "mp_a";
  a.gametype = "dm";
  b.gametype = "war";
  b.voice = b.pure = b.mod = b.pb = b.pswrd = true;
  a.clients = 9;
  struct Case {
    std::uint32_t key;
    int ascending;
  };
  // The sign expected when ascending; in key 4, 9 clients against 4 give 1. Keys 11 and 99 lie
  // past the last column and compare equal. Key 1 is checked apart, as its tie is not negated.
  const Case cases[] = {{0, -1}, {2, -1}, {3, 1}, {4, 1}, {5, -1}, {6, -1}, {7, -1}, {8, -1}, {9, -1}, {11, 0}, {99, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(compare_rows(c.key, false, a, b), c.ascending);
    EXPECT_EQ(compare_rows(c.key, true, a, b), -c.ascending);
  }
  // Equal columns fall back to the default order in both directions: game type "dm" before "war".
  EXPECT_EQ(compare_rows(1, false, a, b), -1);
  // Still -1 when descending: only the column is reversed, never the tie-break.
  EXPECT_EQ(compare_rows(1, true, a, b), -1);
}

TEST(BrowserSort, LargeListsSortStablyWhateverTheirOrder) {
  ServerList list;
  // Clients cycle through 0 to 6, so each value is shared by many rows and the ping has to order
  // them. 37 has no factor in common with 50, so the pings run through 1 to 50 in mixed order and
  // the input breaks into many short runs.
  for (int n = 0; n < 300; ++n) list.internet_rows.push_back(row("s" + std::to_string(n), 1 + (n * 37) % 50, n % 7));
  const std::vector<ServerEntry> input = list.internet_rows;
  list.sort_key = 4;
  list.sort_direction = SortDirection::Descending;
  sort(list);
  // The standard stable sort with the same comparison serves as the reference.
  std::vector<ServerEntry> expected = input;
  std::ranges::stable_sort(expected, [](const ServerEntry& a, const ServerEntry& b) { return compare_rows(4, true, a, b) < 0; });
  EXPECT_EQ(names(list.internet_rows), names(expected));
  // Takes the early return for a list that is one single run.
  sort(list);  // already sorted: unchanged
  EXPECT_EQ(names(list.internet_rows), names(expected));
}

}  // namespace
}  // namespace client::serverlist
