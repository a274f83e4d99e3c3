/*
 * Connects the browser menus' dvars to the shell's server list. net_source picks which of three
 * lists is meant; read_browser_filters narrows that list for display, and refresh_browser queries
 * it and stamps the time. Status answers take a separate path: take_server_status polls the list,
 * consumes a finished answer and turns it into panel rows, with console output on request. The
 * dvars are read again on each call, so a menu change takes effect at the next one.
 */
#include "client/shell/browser.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "client/input/cvar.h"
#include "client/ownerdraw/dispatch.h"
#include "client/serverlist/sort.h"
#include "client/serverlist/status_panel.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace shell {
namespace {

namespace serverlist = client::serverlist;

// June's key is the short one: the game's own table names it so.
constexpr std::array<std::string_view, 12> kMonthKeys = {
    "EXE_MONTH_ABV_JANUARY", "EXE_MONTH_ABV_FEBRUARY", "EXE_MONTH_ABV_MARCH",     "EXE_MONTH_ABV_APRIL",
    "EXE_MONTH_ABV_MAY",     "EXE_MONTH_ABV_JUN",      "EXE_MONTH_ABV_JULY",      "EXE_MONTH_ABV_AUGUST",
    "EXE_MONTH_ABV_SEPTEMBER", "EXE_MONTH_ABV_OCTOBER", "EXE_MONTH_ABV_NOVEMBER", "EXE_MONTH_ABV_DECEMBER",
};

// Returns a reference, not a copy, because read_browser_filters hands out pointers to these
// entries.
const std::vector<serverlist::ServerEntry>& source_rows(const serverlist::ServerList& list,
                                                        serverlist::BrowserSource source) {
  switch (source) {
    case serverlist::BrowserSource::Internet:
      return list.internet_rows;
    case serverlist::BrowserSource::Favorites:
      return list.favorites;
    case serverlist::BrowserSource::Local:
      break;
  }
  return list.local_rows;
}

std::int32_t dvar_number(const input::DvarTable& dvars, std::string_view name) {
  return serverlist::dvar_number(input::cvar::get(dvars, name));
}

// Prints the reply's own keys and values, not the display names the panel shows. The widths only
// pad: a key of 24 characters or more is followed directly by its value.
void print_status(Shell& shell, const serverlist::ServerStatus& status) {
  print_console(shell, "Server settings:");
  for (const net::InfoPair& pair : status.info) print_console(shell, fmt::format("{:<24}{}", pair.key, pair.value));
  print_console(shell, "\nPlayers:");
  print_console(shell, "num: score: ping: name:");
  for (std::size_t number = 0; number < status.players.size(); ++number) {
    const net::StatusPlayer& player = status.players[number];
    print_console(shell, fmt::format("{:<2}   {:<3}    {:<3}   {}", number, player.score, player.ping, player.name));
  }
}

}  // namespace

serverlist::BrowserSource net_source(const input::DvarTable& dvars) {
  // The whole trimmed text must be a number. "1.0" gives an empty optional, which equals neither 1
  // nor 2 and so falls through to Local.
  const auto number = util::parse_decimal<std::int32_t>(util::trim(input::cvar::text_or_empty(dvars, "ui_netSource")));
  if (number == 1) return serverlist::BrowserSource::Internet;
  if (number == 2) return serverlist::BrowserSource::Favorites;
  return serverlist::BrowserSource::Local;
}

// The pointers in out refer to entries inside the shell's list, so they must not be kept once that
// list changes.
void read_browser_filters(const Shell& shell, const input::DvarTable& dvars,
                          std::vector<const serverlist::ServerEntry*>& out) {
  out.clear();
  const GameTypeRow* restriction = join_gametype_row(shell, dvars);
  const serverlist::BrowserFilter filter = serverlist::BrowserFilter::from_dvars(
      [&dvars](std::string_view name) { return input::cvar::get(dvars, name); });
  for (const serverlist::ServerEntry& entry : source_rows(shell.server_list, net_source(dvars))) {
    // This test comes before the filter and also hides servers that have not answered yet, which
    // the filter itself would let through. The comparison is case-sensitive.
    if (restriction && entry.gametype != restriction->name) continue;
    if (filter.accepts(entry)) out.push_back(&entry);
  }
}

std::size_t current_gametype_row(const Shell& shell, const input::DvarTable& dvars) {
  const auto& rows = shell.tables.game_types;
  const std::string name = input::cvar::text_or_empty(dvars, "ui_netGametypeName");
  for (std::size_t at = 0; at < rows.size(); ++at) {
    if (rows[at].name == name) return at;
  }
  // A second pass, so that an exact match further down the table beats an earlier "war" row.
  for (std::size_t at = 0; at < rows.size(); ++at) {
    if (rows[at].name == "war") return at;
  }
  // Also the result for an empty table, so a caller must check the table's size before indexing
  // with it.
  return 0;
}

const GameTypeRow* join_gametype_row(const Shell& shell, const input::DvarTable& dvars) {
  const std::int32_t number = dvar_number(dvars, "ui_joinGameType");
  // Testing for less than 1 first keeps a negative number from becoming a huge index in the cast.
  if (number < 1 || static_cast<std::size_t>(number) > shell.tables.game_types.size()) return nullptr;
  return &shell.tables.game_types[static_cast<std::size_t>(number - 1)];
}

void take_server_status(Shell& shell) {
  serverlist::poll(shell.server_list);
  if (!shell.server_list.status) return;
  // Taking the answer out of the list means it is handled once; the next call returns early until
  // another arrives.
  const serverlist::ServerStatus status = *std::exchange(shell.server_list.status, std::nullopt);
  // Cleared only when an answer is there, so a console request stays pending across calls that
  // find nothing.
  const bool print = std::exchange(shell.status_requested, false);
  shell.status_rows = serverlist::status_rows(
      status, [&shell](std::string_view name) { return gametype_display_name(shell.tables, name); },
      [&shell](std::string_view name) { return map_display_name(shell.tables, name); });
  if (print) print_status(shell, status);
}

std::string refresh_stamp(const ui::UiState& ui, std::int64_t unix_seconds) {
  using namespace std::chrono;
  // Clamping to 0 makes -5 print as the first minute of 1970.
  const sys_seconds instant{seconds(std::max<std::int64_t>(unix_seconds, 0))};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  // What remains after whole days is the time of day: 1767604050 is 20458 days and 32850 seconds,
  // which prints as 9:07, the seconds dropped.
  const hh_mm_ss time{instant - day};
  // Months count from 1 and the table from 0. Without a translation the key itself is printed.
  const std::string month = ownerdraw::localize_or_key(ui, kMonthKeys[static_cast<unsigned>(date.month()) - 1]);
  return fmt::format("{} {}, {}   {}:{:02}", month, static_cast<unsigned>(date.day()), static_cast<int>(date.year()),
                     time.hours().count(), time.minutes().count());
}

std::int64_t wall_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void refresh_browser(Shell& shell, input::InputState& input, const ui::UiState& ui, bool refresh) {
  const serverlist::BrowserSource source = net_source(input.dvars);
  // A refused refresh returns here, leaving the selection and the earlier stamp as they were.
  if (!serverlist::refresh(shell.server_list, source, refresh, input::cvar::text_or_empty(input.dvars, "cl_masters"))) {
    return;
  }
  shell.selected_server.reset();
  // The slot comes from the number reading of the dvar, not from source, so the two can differ:
  // "1.5" queries the local network but stamps slot 1, and "7" is clamped to slot 2.
  const std::int32_t slot = std::clamp(dvar_number(input.dvars, "ui_netSource"), 0, 2);
  input::cvar::set(input.dvars, fmt::format("ui_lastServerRefresh_{}", slot), refresh_stamp(ui, wall_seconds()), false);
}

bool refresh_running(const Shell& shell, serverlist::BrowserSource source) {
  const serverlist::ServerList& list = shell.server_list;
  if (!list.last_refresh || list.last_refresh->source != source) return false;
  // Both gaps are converted to nanoseconds to give the conditional one type.
  const auto gap = source == serverlist::BrowserSource::Internet
                       ? std::chrono::nanoseconds(serverlist::kInternetRefreshGap)
                       : std::chrono::nanoseconds(serverlist::kRefreshGap);
  // The window is half open: once exactly the gap has passed, the refresh no longer counts as
  // running.
  return list.seams.clock->now() - list.last_refresh->at < gap;
}

void set_current_map(input::DvarTable& dvars, std::size_t index) {
  const std::string text = fmt::format("{}", index);
  input::cvar::set(dvars, "ui_currentMap", text, false);
  input::cvar::set(dvars, "ui_currentNetMap", text, false);
}

}  // namespace shell
