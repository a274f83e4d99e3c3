/*
 * Turns a clicked column into an order for the three row lists and decides which rows a filter
 * lets through. `click_column` stores key and direction in the `ServerList` and calls `sort`,
 * which wraps `compare_rows` in one strict less and runs the same merge sort over each list,
 * reusing the list's scratch buffer. The filter is independent of this: `from_dvars` reads
 * settings through `dvar_number`, and `accepts` judges one row without changing it.
 */
#include "client/serverlist/sort.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "client/serverlist/server_list.h"
#include "util/ascii.h"
#include "util/unicode/lowercase.h"

namespace client::serverlist {
namespace {

// Up to this many rows an insertion sort is the quicker one.
constexpr std::size_t kInsertionRows = 20;

// `compare` promises only the sign of its result, so it is reduced to -1, 0 or 1, which
// `compare_rows` can negate without overflow.
int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_bytes(std::string_view a, std::string_view b) { return sign(a.compare(b)); }

// `hw` 0 (not said) sorts after every other value.
int compare_hw(std::uint32_t a, std::uint32_t b) {
  if (a == b) return 0;
  if (a == 0) return 1;
  if (b == 0) return -1;
  return a < b ? -1 : 1;
}

// Ascending order of one column, 0 on a tie; `compare_rows` adds the direction and the tie-break.
// For the flags, false sorts before true.
int compare_column(std::uint32_t key, const ServerEntry& a, const ServerEntry& b) {
  switch (key) {
    case 0: return three_way(a.pswrd, b.pswrd);
    case 1: return compare_hw(a.hw, b.hw);
    case 2: return util::compare_unicode_lower(a.hostname, b.hostname);
    case 3: return compare_bytes(a.mapname, b.mapname);
    case 4: return three_way(a.clients, b.clients);
    case 5: return compare_bytes(a.gametype, b.gametype);
    case 6: return three_way(a.voice, b.voice);
    case 7: return three_way(a.pure, b.pure);
    case 8: return three_way(a.mod, b.mod);
    case 9: return three_way(a.pb, b.pb);
    default: return 0;
  }
}

bool passes(std::int32_t wanted, std::int32_t value) { return wanted < 0 || wanted == value; }

bool readable_true(std::optional<std::string_view> text) { return text && dvar_number(text) != 0; }

// A natural merge sort: runs already in order are found in one pass and merged pairwise, so a sorted list
// costs one comparison a row. Stable: of equal rows, the earlier stays first.
template <class Less>
void stable_sort_rows(std::vector<ServerEntry>& rows, std::vector<ServerEntry>& scratch, const Less& less) {
  const std::size_t count = rows.size();
  if (count < 2) return;
  if (count <= kInsertionRows) {
    for (std::size_t i = 1; i < count; ++i) {
      // Strict less: a row equal to its predecessor stays put, which keeps the sort stable.
      if (!less(rows[i], rows[i - 1])) continue;
      ServerEntry moving = std::move(rows[i]);
      std::size_t j = i;
      for (; j > 0 && less(moving, rows[j - 1]); --j) rows[j] = std::move(rows[j - 1]);
      rows[j] = std::move(moving);
    }
    return;
  }
  // A list in order (every frame's but the first after a change) is left alone, and costs nothing more.
  std::size_t first_break = 1;
  while (first_break < count && !less(rows[first_break], rows[first_break - 1])) ++first_break;
  if (first_break == count) return;
  // Start index of each run in order; a run ends where the next one starts, or at `count`. Pings
  // 10 20 15 30 5 would give starts 0, 2, 4.
  std::vector<std::size_t> starts = {0, first_break};
  for (std::size_t i = first_break + 1; i < count; ++i) {
    if (less(rows[i], rows[i - 1])) starts.push_back(i);
  }
  // The buffer only grows, so later sorts of lists no longer than it allocate no rows. What it
  // holds between sorts is of no use.
  if (scratch.size() < count) scratch.resize(count);
  std::vector<ServerEntry>* from = &rows;
  std::vector<ServerEntry>* to = &scratch;
  // Each pass merges neighbouring runs from one buffer into the other, about halving their number:
  // starts 0, 5, 9 become 0, 9, then 0.
  while (starts.size() > 1) {
    std::vector<std::size_t> merged;
    merged.reserve(starts.size() / 2 + 1);
    for (std::size_t r = 0; r < starts.size(); r += 2) {
      const std::size_t begin = starts[r];
      // A last run without a partner gets `middle` and `end` both equal to `count`. It is still
      // moved across, since the next pass reads from the other buffer.
      const std::size_t middle = r + 1 < starts.size() ? starts[r + 1] : count;
      const std::size_t end = r + 2 < starts.size() ? starts[r + 2] : count;
      merged.push_back(begin);
      // On equal rows the left run's row is taken, as the right one goes first only when strictly
      // less.
      std::size_t a = begin, b = middle, out = begin;
      while (a < middle && b < end) (*to)[out++] = std::move(less((*from)[b], (*from)[a]) ? (*from)[b++] : (*from)[a++]);
      while (a < middle) (*to)[out++] = std::move((*from)[a++]);
      while (b < end) (*to)[out++] = std::move((*from)[b++]);
    }
    starts = std::move(merged);
    std::swap(from, to);
  }
  // After an odd number of passes the sorted rows sit in the scratch buffer and must be moved
  // back.
  if (from != &rows) {
    for (std::size_t i = 0; i < count; ++i) rows[i] = std::move((*from)[i]);
  }
}

}  // namespace

int ServerEntry::default_order(const ServerEntry& a, const ServerEntry& b) {
  // Ping 0 sorts after every other ping, so it can't pass for the fastest.
  if ((a.ping == 0) != (b.ping == 0)) return a.ping == 0 ? 1 : -1;
  if (a.ping != b.ping) return a.ping < b.ping ? -1 : 1;
  if (const int order = compare_bytes(a.gametype, b.gametype); order != 0) return order;
  return util::compare_unicode_lower(a.hostname, b.hostname);
}

int compare_rows(std::uint32_t key, bool descending, const ServerEntry& a, const ServerEntry& b) {
  // Swapping the arguments reverses the whole default order, its tie-breaks and the place of ping
  // 0 included.
  if (key == 10) return descending ? ServerEntry::default_order(b, a) : ServerEntry::default_order(a, b);
  // All rows are equal under an unknown key, so the stable sort leaves the lists as they are.
  if (key > 10) return 0;
  const int order = compare_column(key, a, b);
  if (order != 0) return descending ? -order : order;
  return ServerEntry::default_order(a, b);
}

std::int32_t dvar_number(std::optional<std::string_view> text) {
  if (!text) return 0;
  std::string_view trimmed = util::trim(*text);
  // `from_chars` takes no leading plus, so one is dropped. "+-5" keeps its plus and so reads as 0.
  if (trimmed.size() > 1 && trimmed[0] == '+' && trimmed[1] != '-') trimmed.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Out of a double's range: the sign says which end it saturates to.
    return trimmed.starts_with('-') ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
  }
  // Trailing text makes the whole value 0: "12abc" is not 12.
  if (error != std::errc{} || end != trimmed.data() + trimmed.size() || std::isnan(value)) return 0;
  value = std::trunc(value);
  // The range is checked before the cast, because converting a double that doesn't fit is
  // undefined. Infinity ends here too.
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Every field is overwritten, so a missing dvar gives 0 or false and not the member's default: a
// missing number means "must be 0", not "any".
BrowserFilter BrowserFilter::from_dvars(const DvarText& dvar) {
  BrowserFilter filter;
  filter.password = dvar_number(dvar("ui_browserShowPassword"));
  filter.mod = dvar_number(dvar("ui_browserMod"));
  filter.ff = dvar_number(dvar("ui_browserFriendlyfire"));
  filter.kc = dvar_number(dvar("ui_browserKillcam"));
  filter.pb = dvar_number(dvar(kAntiCheatFilterDvar));
  filter.hc = dvar_number(dvar("ui_browserHardcore"));
  filter.od = dvar_number(dvar("ui_browserOldSchool"));
  filter.show_full = readable_true(dvar("ui_browserShowFull"));
  filter.show_empty = readable_true(dvar("ui_browserShowEmpty"));
  filter.pure_only = readable_true(dvar("ui_browserShowPure"));
  filter.dedicated_only = readable_true(dvar("ui_browserShowDedicated"));
  return filter;
}

bool BrowserFilter::accepts(const ServerEntry& row) const {
  // Without a positive ping no filter applies, and the row is shown.
  if (row.ping <= 0) return true;
  if (row.clients == 0 && !show_empty) return false;
  if (!show_full && row.clients == row.max_clients) return false;
  if (!passes(password, row.pswrd ? 1 : 0)) return false;
  if (pure_only && !row.pure) return false;
  // Accepts `hw` 1 to 3: the unsigned subtraction wraps 0 to the largest value, which fails the
  // test.
  if (dedicated_only && !(row.hw - 1u < 3u)) return false;
  // Flags become 0 or 1 to compare with the wanted number, while `ff`, `hc` and `od` are compared
  // as they are.
  return passes(mod, row.mod ? 1 : 0) && passes(ff, row.ff) && passes(kc, row.kc ? 1 : 0) && passes(pb, row.pb ? 1 : 0) &&
         passes(hc, row.hc) && passes(od, row.od);
}

void sort(ServerList& list) {
  if (list.sort_direction == SortDirection::None) return;
  const bool descending = list.sort_direction == SortDirection::Descending;
  const std::uint32_t key = list.sort_key;
  const auto less = [key, descending](const ServerEntry& a, const ServerEntry& b) {
    return compare_rows(key, descending, a, b) < 0;
  };
  stable_sort_rows(list.local_rows, list.sort_scratch, less);
  stable_sort_rows(list.favorites, list.sort_scratch, less);
  stable_sort_rows(list.internet_rows, list.sort_scratch, less);
}

void click_column(ServerList& list, std::optional<std::string_view> column_text) {
  const std::int32_t number = dvar_number(column_text);
  // Numbers below 1 become column 0; a negative one would otherwise wrap to a huge key.
  const std::uint32_t column = number < 1 ? 0 : static_cast<std::uint32_t>(number);
  // Must be worked out before the two fields are overwritten below.
  const bool again = list.sort_direction == SortDirection::Ascending && list.sort_key == column;
  list.sort_key = column;
  list.sort_direction = again ? SortDirection::Descending : SortDirection::Ascending;
  sort(list);
}

}  // namespace client::serverlist
