/*
 * Holds the table of log events that stages are expected to cause, and has the compiler check its
 * shape. Patterns that depend on texts shared with the report code are put together at compile
 * time in fixed buffers, and the rows keep views of those buffers; the other patterns are plain
 * literals. A walk over the finished table then stops the build if a row is malformed or the
 * microphone row has moved. Both accessors hand out the same static array, one of them without its
 * last row, so an index into the shorter span names the same row in the full one.
 */
#include <array>
#include <cstddef>
#include <string_view>

#include "harness/logcheck/logcheck.h"
#include "harness/report/frag_suicide.h"

namespace harness::logcheck {
namespace {

// A pattern built from shared texts when the list is compiled.
struct Pattern {
  // The characters live inside the object, so a finished Pattern can be a constexpr variable; a
  // string that had allocated could not outlast the compile-time evaluation. Just the first `size`
  // characters count, the rest stay zero.
  std::array<char, 128> text{};
  std::size_t size = 0;

  // The room is checked before each write, so a text of exactly 128 characters fits and the 129th
  // reaches the throw. The patterns here are built in constant evaluation, where reaching a throw
  // is a compile error, so a text that is too long stops the build instead of being cut short and
  // matching more than intended.
  constexpr void add(std::string_view part) {
    for (const char c : part) {
      if (size == text.size()) throw "a pattern longer than its buffer";
      text[size++] = c;
    }
  }
  // The view points into this object, so the Pattern has to outlive it. The rows can keep such
  // views because the patterns they use are constants at namespace scope.
  constexpr std::string_view view() const { return {text.data(), size}; }
};

// Puts nothing between the parts: blanks and colons have to be in the arguments. With the error
// text from the tests the result is `script runtime error: cannot cast undefined to bool seen=`.
consteval Pattern joined(std::string_view head, std::string_view middle, std::string_view tail) {
  Pattern out;
  out.add(head);
  out.add(middle);
  out.add(tail);
  return out;
}

// A field as the log writer writes it: name=, then the value in quotes with its quotes and backslashes
// escaped.
consteval Pattern field(std::string_view name, std::string_view value) {
  Pattern out;
  out.add(name);
  out.add("=\"");
  for (const char c : value) {
    // The escaping below covers quotes and backslashes alone, so a value with, say, a tab would
    // give a pattern that differs from the written line. The throw turns that into a build error.
    if (c < 0x20 || c == 0x7f) throw "a control character the writer escapes otherwise";
    // The backslash goes in before the character it escapes: a value `mp\x` becomes `mp\\x` in the
    // pattern. An escaped character takes two of the 128 places.
    if (c == '"' || c == '\\') out.add("\\");
    // A view of the loop's own copy of the character is enough, as add() copies it before the next
    // turn.
    out.add(std::string_view(&c, 1));
  }
  // The closing quote makes the pattern cover the value to its end, so a value that merely starts
  // with the same text does not match.
  out.add("\"");
  return out;
}

// The trailing ` seen=` requires the error text to be followed directly by that field, so a longer
// message that begins with the same words is not allowed. The number after it is left open.
constexpr Pattern kFragSuicideRuntime = joined("script runtime error: ", kFragSuicideError, " seen=");
constexpr Pattern kFragSuicideAt = field("at", kFragSuicideSite);
// The listen server's line carries the error as a quoted field and not in its message, so row 29
// needs this second form of the same text.
constexpr Pattern kFragSuicideCause = field("cause", kFragSuicideError);

// Each row names the texts an expected event holds, the stages where it is expected and why. Field values
// in patterns carry the quotes (and a doubled backslash for each backslash) the log writer gives them.
constexpr std::array<AllowEntry, kAllowRowCount> kAllowList = {{
    // 0
    AllowEntry{10, {"orvik::ui::assets", "localized string is missing", "key=\"\""},
               {"client-ui", "client-objective", "client-hardpoint"},
               "the team and class menus title the map from mp/mapsTable.csv by `mapname`: with no map (client-ui) or a synthetic test map the table does not list (client-objective, client-hardpoint) the title is the bare `@` stock shows too (#372)"},
    // 1
    AllowEntry{2, {"orvik::input", "a menu's dvar write was refused", "cvar=\"monkeytoy\""},
               {"client-frontend"},
               "client-frontend clicks Enable Console to check a menu cannot move monkeytoy off its one value (#372)"},
    // 2
    AllowEntry{16, {"server::netsv", "packet from an address with no client"},
               {},
               "a client's packet before it connected or after the server dropped it"},
    // 3
    AllowEntry{20, {"server::client", "usercmd time out of range; clamped"},
               {},
               "a client that stalled (map load, window stall) catches its clock up"},
    // 4
    AllowEntry{2, {"vision file missing", "vision/does_not_exist.vision"},
               {"client-hud"},
               "client-hud names a vision set with no file to check the vision/default.vision fallback (#401)"},
    // 5
    AllowEntry{2, {"net::connect", "Server is full"},
               {"net-hardening"},
               "net-hardening fills the server to check the refusal"},
    // 6
    AllowEntry{2, {"server::server", "rcon", "a bad password"},
               {"net-rcon"},
               "net-rcon sends a wrong password on purpose"},
    // 7
    AllowEntry{2, {"server::server", "rcon", "dropped by the throttle"},
               {"net-rcon"},
               "net-rcon floods rcon to check the throttle"},
    // 8
    AllowEntry{2, {"net::connect", "You are banned from this server"},
               {"net-rcon"},
               "net-rcon bans a client and reconnects it"},
    // 9
    AllowEntry{9, {"server::netsv", "usercmd queue full"},
               {"net-rcon"},
               "net-rcon holds a client's packets back while it is kicked"},
    // 10
    AllowEntry{3, {"net::client", "dropped by the server", "Player kicked"},
               {"net-rcon", "net-vote", "client-error"},
               "net-rcon, net-vote and client-error kick a client on purpose"},
    // 11
    AllowEntry{3, {"orvik::app", "map not found", "nosuchmap"},
               {"client-error"},
               "client-error types map and devmap of a map the install lacks"},
    // 12
    AllowEntry{2, {"cannot join", "127.0.0.1:28999 did not answer"},
               {"client-error"},
               "client-error joins an address nothing listens on"},
    // 13
    AllowEntry{2, {"cannot join", "127.0.0.1:28998 did not answer"},
               {"client-commands"},
               "client-commands checks `connect <server> reconnect` against an address nothing listens on (#365)"},
    // 14
    AllowEntry{2, {"net::client", "connection attempt timed out"},
               {"client-error"},
               "client-error joins a server that answers getinfo but never the connect"},
    // 15
    AllowEntry{3, {"orvik::app", "connection lost"},
               {"client-error"},
               "client-error has a connect time out and a player kicked on purpose"},
    // 16
    AllowEntry{2, {"server::server", "unknown client command", "frobnicate"},
               {"net-vote"},
               "net-vote sends an unknown client command to check the answer"},
    // 17
    AllowEntry{2, {"server::cvar", "cvar set refused", "rcon_ranged"},
               {"net-rcon"},
               "net-rcon sets a `dvar_int` dvar out of its range to check that it is refused (#479)"},
    // 18
    AllowEntry{2, {"orvik::console", "unknown command", "zz_unknown_at_front"},
               {"client-commands"},
               "client-commands types an unknown word at the front end to check `Unknown command`"},
    // 19
    AllowEntry{1, {"orvik::console", "unknown command", "command=\"devgui\""},
               {"client-commands"},
               "client-commands types `devgui` to assert the normal unknown-command path: no retail 2.4 registration was recovered (#528)"},
    // 20
    AllowEntry{3, {"orvik::console", "unknown command", "+zz_"},
               {"client-commands"},
               "client-commands types and binds a `+word` that is no button to check `Unknown command` (#365)"},
    // 21
    AllowEntry{3, {"orvik::console", "stock command not implemented", "issue=527"},
               {"client-commands"},
               "client-commands runs two stock renderer commands we do not implement (r_smc_flush, r_smc_stats; #527) to check the not-implemented warning and the error channel"},
    // 22
    AllowEntry{2, {"orvik::console", "stock command not implemented", "issue=581"},
               {"client-commands"},
               "client-commands runs `imagelist all`, whose generated renderer images this build cannot list yet (#581)"},
    // 23
    AllowEntry{2, {"server::server", "unknown client command", "zz_unknown_in_match"},
               {"client-commands"},
               "client-commands types an unknown word in a match to check the server's answer"},
    // 24
    AllowEntry{9, {"server::netsv", "file request refused: banned or over budget"},
               {"web-download"},
               "web-download exceeds the download budget on purpose"},
    // 25
    AllowEntry{2, {"orvik::display", "exclusive fullscreen is not available on Wayland"},
               {"client-gfx"},
               "client-gfx asks for exclusive fullscreen; Wayland has none, borderless is used"},
    // 26
    AllowEntry{2, {"render::gpu", "graphics device lost"},
               {"client-gfx"},
               "client-gfx destroys the device to check recovery"},
    // 27
    AllowEntry{2, {"orvik::app", "recovering from the lost graphics device"},
               {"client-gfx"},
               "client-gfx destroys the device to check recovery"},
    // 28
    AllowEntry{4, {"server::server", kFragSuicideRuntime.view(), kFragSuicideAt.view()},
               {"client-match", "client-gfx"},
               "a player their own frag killed: the stock _missions::ch_kills reads explosiveInfo[\"suicideGrenadeKill\"], which the stock damage callback sets only for damage from someone else (#539); client-match and client-gfx (whose bots play on its listen servers, #557) fail unless the server counted a frag suicide for each such error"},
    // 29
    AllowEntry{4, {"orvik::listen", "script error on the listen server", kFragSuicideCause.view(), kFragSuicideAt.view()},
               {"client-match", "client-gfx"},
               "the listen server's log line for the same stock frag-suicide error (#539, #557)"},
    // 30
    AllowEntry{6, {"orvik::voice", "microphone cannot be opened"},
               {"client-hud", "client-frontend"},
               "client-hud holds +talk and shows the record meter, and client-frontend opens Options > Voice Chat (the record meter), on a host with no capture device and no test microphone (#488)"},
}};

// Guards what row_matches() relies on: it stops at the first empty pattern, so a pattern behind a
// gap would be ignored and the row would allow more than it says.
constexpr bool rows_are_well_formed() {
  for (const AllowEntry& row : kAllowList) {
    // A row with an empty first pattern would match any event in its stages. This also catches a
    // table with fewer rows than kAllowRowCount, because the array fills up with empty rows; too
    // many rows do not compile at all.
    if (row.patterns[0].empty() || row.reason.empty()) return false;
    // Starts at 1 to compare each slot with the one before it: {"a", "", "b", ""} is refused at i
    // = 2, while {"a", "b", "", ""} passes.
    for (std::size_t i = 1; i < row.patterns.size(); ++i) {
      if (row.patterns[i - 1].empty() && !row.patterns[i].empty()) return false;
    }
  }
  // Ties the constant to the table. A row inserted ahead of the microphone row shifts it to
  // another index, and the build stops until kMicrophoneRow and kAllowRowCount are raised too.
  return kAllowList[kMicrophoneRow].patterns[0] == "orvik::voice";
}
static_assert(rows_are_well_formed(), "every row has a pattern and a reason, used slots first, the microphone row last");

}  // namespace

// The table has static storage, so the span and the texts in its rows stay valid as long as the
// program runs.
std::span<const AllowEntry, kAllowRowCount> allow_list() { return kAllowList; }

// Takes the rows before index 30, that is 0 to 29. This works as a cut at the end because the
// microphone row is last; with that row elsewhere, the general rows behind it would be lost.
std::span<const AllowEntry> general_rows() { return std::span<const AllowEntry>(kAllowList).first(kMicrophoneRow); }

}  // namespace harness::logcheck
