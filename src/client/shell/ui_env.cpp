/*
 * Answers the menu system's questions from the shell's game view, stats, tables and dvars, and
 * carries out what menus ask for. Dvar writes and command text go straight to the input code,
 * while sounds and menu responses are appended to the shell's request list in call order. Feeders,
 * menu actions and owner-draw keys are handed to free functions that receive this environment.
 * Drawing a feed window also adds to the line counts in the shell's HUD stats. Queries given an
 * index, row or slot out of range answer with zero or false.
 */
#include "client/shell/ui_env.h"

#include <chrono>
#include <tuple>

#include <fmt/format.h>

#include "client/input/cvar.h"
#include "client/input/dvar_commands.h"
#include "client/netplay/remote.h"
#include "client/shell/command.h"
#include "client/shell/feeders.h"
#include "client/shell/menu_words.h"
#include "client/shell/owner_draw.h"
#include "client/hud/message_feeds.h"
#include "client/ownerdraw/dispatch.h"
#include "client/ownerdraw/settings.h"
#include "client/ui/roles.h"
#include "client/shell/tables_view.h"
#include "net/ui_text.h"
#include "util/ascii.h"

namespace shell {
namespace {

// The opposing side: allies and axis swap, any other side is its own.
std::string_view other_side(std::string_view team) {
  if (team == "axis") return "allies";
  if (team == "allies") return "axis";
  return team;
}

// Matches the name byte for byte and returns null when the table has no such row. The pointer
// leads into the shell's own table, so it must not be kept across a change to that table.
const GameTypeRow* current_gametype(const Shell& shell, std::string_view name) {
  for (const GameTypeRow& row : shell.tables.game_types) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// A signed decimal of digits only, in the 32-bit range.
std::optional<std::int32_t> strict_int(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Rejects both empty text and a lone sign.
  if (at == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
    // Checked after every digit, so a long run of digits stops here before the 64-bit value can
    // overflow. 2147483648 itself is let through because "-2147483648" is valid; the check after
    // negation then refuses it when positive.
    if (value > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = util::to_upper(c);
  return out;
}

}  // namespace

std::int32_t clock_ms(const Shell& shell) {
  const auto since = shell.clock->now() - shell.start_instant;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto sub_ms = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count() / 1'000'000;
  // Both parts are truncated, so 1.2345 s gives 1 * 1000 + 234 = 1234. The multiplication is done
  // unsigned because it must be free to wrap: after about 24.8 days the result turns negative, so
  // compare two readings by their difference.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds.count()) * 1000u + static_cast<std::uint32_t>(sub_ms));
}

std::string_view team_key(std::string_view team) {
  if (team == "allies") return "TEAM_ALLIES";
  if (team == "axis") return "TEAM_AXIS";
  if (team == "spectator") return "TEAM_SPECTATOR";
  return "TEAM_FREE";
}

std::optional<PlayerRow> player_row(const net::ui::ScoreRow& row, const net::ui::GameState& state) {
  const auto info = net::ui::client_info(state, row.client);
  // A score row whose client has no info gives no player row, so the caller can end up with fewer
  // rows than the scoreboard sent.
  if (!info) return std::nullopt;
  PlayerRow out;
  out.name = info->name;
  out.status_icon = std::string(net::ui::material_name(state, row.status_icon));
  // The score must stay first: player_list_value returns the front value of a row.
  out.values = {row.score, row.ping, row.deaths, row.kills, row.assists};
  out.client = row.client;
  out.rank = info->rank;
  out.prestige = info->prestige;
  return out;
}

ui::MenuValue ShellUiEnv::player_value(std::uint8_t kind) const {
  const GameView& g = shell_.game;
  switch (kind) {
    case 1:
      // A player on neither side gets "TEAM_FREE" here, because the empty text matches no team.
      // This differs from other_side, which would give a spectator "spectator" back.
      return ui::Text(team_key(g.team == "allies" ? "axis" : g.team == "axis" ? "allies" : ""));
    case 2:
      return std::int32_t{g.dead ? 1 : 0};
    case 3:
      return g.clip_ammo;
    case 4:
      return std::int32_t{g.night_vision ? 1 : 0};
    case 5:
      return g.score;
    case 6:
      return g.deaths;
    case 7:
      return g.kills;
    case 8:
      return g.ping;
    default:  // 0, and anything past the table
      return ui::Text(team_key(g.team));
  }
}

ui::MenuValue ShellUiEnv::team_value(std::uint8_t team, bool name) const {
  const std::string_view own = shell_.game.team;
  // Team 1 is the opposing side, 2 allies, 3 axis, and any other number the player's own. For a
  // player on axis, team 1 without name gives the allies' score.
  const std::string_view side = team == 1 ? other_side(own) : team == 2 ? "allies" : team == 3 ? "axis" : own;
  if (name) return ui::Text(team_key(side));
  if (side == "allies") return shell_.game.allies_score;
  if (side == "axis") return shell_.game.axis_score;
  // Sides without a score, such as spectators, read as 0.
  return std::int32_t{0};
}

std::int32_t ShellUiEnv::stat_value(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= shell_.stats.size()) return 0;
  return shell_.stats[static_cast<std::size_t>(index)];
}

// A window is live while at least one of its lines expires strictly after the HUD time. At HUD
// time 5000, an expiry of 5000 is over and 5001 still counts.
bool ShellUiEnv::feed_live(std::int32_t feed) const {
  if (feed < 0 || feed >= static_cast<std::int32_t>(kFeedCount)) return false;
  for (const std::int32_t expiry : shell_.game.feed_expiry[static_cast<std::size_t>(feed)]) {
    if (expiry > shell_.game.hud_time) return true;
  }
  return false;
}

std::string ShellUiEnv::gametype_name() const {
  // The running game's type wins; the dvar answers only while the game view has none.
  if (!shell_.game.gametype.empty()) return shell_.game.gametype;
  return input::cvar::text_or_empty(input_.dvars, "g_gametype");
}

std::string ShellUiEnv::gametype_text() const {
  const GameTypeRow* row = current_gametype(shell_, gametype_name());
  return row ? row->display_name : std::string();
}

std::string ShellUiEnv::score_limit_text() const {
  const GameTypeRow* row = current_gametype(shell_, gametype_name());
  if (!row) return {};
  const std::string limit = input::cvar::text_or_empty(input_.dvars, "ui_scorelimit");
  const auto number = strict_int(limit);
  // The score text is used only for a limit that is a whole number of at least 1. "10" qualifies,
  // while "", "0" and "10x" fall back to the plain objectives. The dvar's text is passed on, not
  // the parsed number, so "+10" keeps its sign.
  if (number && *number >= 1 && !row->objectives_score.empty()) {
    return netplay::replace_placeholder(row->objectives_score, limit);
  }
  return row->objectives;
}

std::int32_t ShellUiEnv::player_list_value(std::int32_t row) const {
  const auto& rows = shell_.game.player_rows;
  // Rows count from 1, so row 1 is the first element and 0 is out of range.
  if (row < 1 || static_cast<std::size_t>(row) > rows.size()) return 0;
  const PlayerRow& r = rows[static_cast<std::size_t>(row - 1)];
  return r.values.empty() ? 0 : r.values.front();
}

// The whole binding has to equal the command apart from case, so a key bound to several commands
// on one line is not found under one of them. With no match the list is empty, whereas
// key_for_command returns "KEY_UNBOUND".
std::vector<std::string> ShellUiEnv::keys_for_command(std::string_view command) const {
  std::vector<std::string> keys;
  for (const auto& [key, bound] : input_.binds) {
    if (util::iequals(bound, command)) keys.push_back(upper(key));
  }
  return keys;
}

std::string ShellUiEnv::key_for_command(std::string_view command) const {
  for (const auto& [key, bound] : input_.binds) {
    if (util::iequals(bound, command)) return upper(key);
  }
  return "KEY_UNBOUND";
}

bool ShellUiEnv::slot_flag(std::int32_t slot) const {
  // Slots are numbered 1 to 4 and stored from 0.
  if (slot < 1 || slot > 4) return false;
  return shell_.game.slot_flags[static_cast<std::size_t>(slot - 1)] != 0;
}

float ShellUiEnv::hud_fade(std::uint8_t element) const {
  return ownerdraw::menu_fade(shell_.hud_state, input_.dvars, element);
}

std::string ShellUiEnv::dvar_text(std::string_view name) const { return input::cvar::text_or_empty(input_.dvars, name); }

void ShellUiEnv::set_dvar(std::string_view name, std::string_view value) {
  // The temporary view holds a reference to the shell and lives only until this statement ends, so
  // the callee must not keep it.
  input::menu_set_dvar(input_, TablesView(shell_), name, value);
}

void ShellUiEnv::run_command_text(std::string_view text, ui::TextOrigin origin) {
  // The shell:: prefix is needed, since the bare name would find this member and not the free
  // function. Text from any origin but Mod runs as ordinary menu text.
  shell::run_command_text(shell_, input_, text,
                          origin == ui::TextOrigin::Mod ? input::CommandOrigin::ModMenu : input::CommandOrigin::Menu);
}

void ShellUiEnv::play_sound(std::string_view name) {
  // Only queued here, with the name copied because the view may not outlive the call.
  shell_.requests.emplace_back(request::PlayLocalSound{std::string(name)});
}

// Compares the wanted names with those already looping and queues only the differences. With a and
// b looping and b and c wanted, it queues a start for c and a stop for a, and b plays on
// undisturbed.
void ShellUiEnv::set_loop_sounds(std::span<const std::string> names) {
  const auto listed = [](std::span<const std::string> list, std::string_view name) {
    for (const std::string& entry : list) {
      if (entry == name) return true;
    }
    return false;
  };
  // Starts first, then stops: a swapped name plays its successor before the old one ends.
  for (const std::string& name : names) {
    if (!listed(shell_.loop_sounds, name)) shell_.requests.emplace_back(request::PlayMenuSound{name});
  }
  for (const std::string& name : shell_.loop_sounds) {
    if (!listed(names, name)) shell_.requests.emplace_back(request::StopMenuSound{name});
  }
  // Has to come last: both loops above compare against the previous list, and replacing it earlier
  // would leave nothing to start or stop.
  shell_.loop_sounds.assign(names.begin(), names.end());
}

void ShellUiEnv::menu_response(std::string_view menu, std::string_view response) {
  shell_.requests.emplace_back(request::MenuResponse{std::string(menu), std::string(response)});
}

bool ShellUiEnv::menu_action(ui::UiState& ui, std::string_view name, std::span<const std::string> args) {
  return shell::menu_action(*this, ui, name, args);
}

std::vector<std::string> ShellUiEnv::dvar_choices(std::string_view name) const {
  return input::cvar::choices(name, TablesView(shell_));
}

// An empty command removes the key's binding instead of binding it to nothing.
void ShellUiEnv::bind_key(std::string_view key, std::string_view command) {
  // Both quoted: a key name or command a menu passes on can never add commands of its own.
  std::string line = command.empty() ? "unbind " : "bind ";
  // The quoted text is appended to the line, so the space after either verb is what separates it
  // from the key.
  net::ui::quote(key, line);
  if (!command.empty()) {
    line.push_back(' ');
    net::ui::quote(command, line);
  }
  input::exec_command_text(input_, line, std::nullopt, false);
}

std::int32_t ShellUiEnv::feeder_rows(std::int32_t feeder) const {
  return static_cast<std::int32_t>(shell::feeder_rows(*this, feeder));
}

std::string ShellUiEnv::feeder_item_text(std::int32_t feeder, std::uint32_t row, std::uint32_t column) const {
  return shell::feeder_item_text(*this, feeder, row, column);
}

void ShellUiEnv::feeder_select(std::int32_t feeder, std::int32_t row) { shell::feeder_select(*this, feeder, row); }

std::string ShellUiEnv::feeder_item_image(std::int32_t feeder, std::uint32_t row, std::uint32_t column) const {
  return shell::feeder_item_image(*this, feeder, row, column);
}

// Unlike the text and image answers, the icon is a view, valid only as long as the text it points
// into.
std::optional<std::string_view> ShellUiEnv::feeder_item_icon(std::int32_t feeder, std::uint32_t row,
                                                             std::uint32_t column) const {
  return shell::feeder_item_icon(*this, feeder, row, column);
}

void ShellUiEnv::draw_feed_window(const ui::UiState& ui, ui::DrawContext& ctx, const ::assets::zone::MenuItem& item,
                                  const ui::UiRect& rect, const ui::Rgba& colour) {
  const auto feed = static_cast<std::int32_t>(ui::menu_roles::feed_number(item));
  // Only the two low bits of the alignment are passed on, so a text_align of 6 arrives as 2.
  const hud::feed::FeedItem placement{.font_id = static_cast<std::uint32_t>(item.font),
                                      .text_scale = item.text_scale,
                                      .text_style = item.text_style,
                                      .text_align = item.text_align & 3,
                                      .window_mode = static_cast<std::int32_t>(ui::menu_roles::feed_mode(item)),
                                      .align_x = rect.align_x,
                                      .align_y = rect.align_y};
  // Stored for every feed number, even one outside the counted windows. The HUD time is the same
  // clock feed_live compares expiries with.
  last_feed_count_ = hud::feed::draw(shell_.hud_view.feeds, feed, ui, ctx, placement,
                                     {rect.x, rect.y, rect.w, rect.h}, colour, shell_.game.hud_time);
  // Ties the array's size to kFeedCount, so the range check below also protects the index into
  // window_lines.
  static_assert(kFeedCount == std::tuple_size_v<decltype(hud::HudStats::window_lines)>);
  if (feed >= 0 && feed < static_cast<std::int32_t>(kFeedCount)) {
    // Adds to the running count and never resets it, so a window drawn twice counts its lines
    // twice.
    auto& count = shell_.hud_view.stats.window_lines[static_cast<std::size_t>(feed)];
    count = static_cast<std::uint32_t>(count + last_feed_count_);
  }
}

void ShellUiEnv::owner_draw(const ui::UiState& ui, ui::DrawContext& ctx, const ::assets::zone::MenuItem& item,
                            const ui::PixelRect& rect, const ui::Rgba& colour, std::string_view) {
  // The HUD's painter is offered the item first, inside the shell's own items.
  const ownerdraw::DrawEnv hud{shell_.hud_state, input_.dvars, *this, shell_.hud_view.objectives};
  // The HUD environment is a local passed by address, so it must be used only during this call.
  info_text(*this, ui, ctx, item, rect, colour, {.hud = &hud, .feeds = &shell_.hud_view.feeds});
}

bool ShellUiEnv::owner_draw_key(ui::UiState& ui, std::int32_t owner_draw, std::uint32_t key) {
  return shell::owner_draw_key(*this, ui, owner_draw, key);
}

}  // namespace shell
