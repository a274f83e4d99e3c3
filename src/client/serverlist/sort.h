// What the join menus show of a list and in which order: the filter of the player's browser settings, which
// only decides what is shown (rows are never removed), and the order of the column the player clicked,
// which `poll` applies to all three lists every frame once a column is chosen. The sort is stable and
// near-linear on a list that is already in order, which it is on every frame but the first after a change.
//
//   const BrowserFilter filter = BrowserFilter::from_dvars(read_dvar);
//   for (const ServerEntry& row : list.local_rows) if (filter.accepts(row)) show(row);
//   serverlist::click_column(list, column_text);  // the menus' sort action
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "client/serverlist/browser_socket.h"

namespace client::serverlist {

struct ServerList;

// The menus' dvar that chooses the anti-cheat filter. Its name is the game menus' own: this one stands in
// until the menus that set it are read.
inline constexpr std::string_view kAntiCheatFilterDvar = "ui_browserAntiCheat";

// A dvar's text by name, or nothing when there is no such dvar.
using DvarText = std::function<std::optional<std::string_view>(std::string_view name)>;

struct BrowserFilter {
  // Negative: any; otherwise the row's value must equal it.
  std::int32_t password = -1;
  std::int32_t mod = -1;
  std::int32_t ff = -1;
  std::int32_t kc = -1;
  std::int32_t pb = -1;
  std::int32_t hc = -1;
  std::int32_t od = -1;
  bool show_full = true;
  bool show_empty = true;
  bool pure_only = false;
  bool dedicated_only = false;

  // From the ui_browser dvars, read as the menus write numbers.
  static BrowserFilter from_dvars(const DvarText& dvar);
  bool accepts(const ServerEntry& row) const;
};

// A dvar's number: a decimal truncated toward zero and saturated to 32 bits; 0 when it is none.
std::int32_t dvar_number(std::optional<std::string_view> text);

// -1, 0 or 1 by the column `key` (0 to 10); ties fall back to the default order, never reversed.
int compare_rows(std::uint32_t key, bool descending, const ServerEntry& a, const ServerEntry& b);

// The three lists in the chosen order; nothing while no column is chosen.
void sort(ServerList& list);

// The menus' sort action with the clicked column's text: the same column again turns ascending into
// descending, anything else sorts ascending; the lists are sorted at once.
void click_column(ServerList& list, std::optional<std::string_view> column_text);

}  // namespace client::serverlist
