/*
 * Applies what the server sends to the shell: menus open and close, dvars change, and texts go to
 * the console and to the HUD's message, chat and obituary feeds. Events arrive through
 * apply_server_event and commands through ShellMessages, and both end in the same helpers, so a
 * line looks the same either way. The entry points refresh the cached print settings first,
 * because the dvars behind them may have changed since the last message. The helpers write to a
 * HudFeeds, and ShellHudFeeds is the one that fills the shell's own hud_view.
 */
#include "client/shell/server_events.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "client/hud/fill.h"
#include "client/hud/kill_icons.h"
#include "client/hud/layout.h"
#include "client/hud/message_feeds.h"
#include "client/hud/text.h"
#include "client/input/cvar.h"
#include "client/ui/lookups.h"
#include "client/ui/script_menus.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/overloaded.h"
#include "util/saturate.h"

namespace shell {
namespace {

constexpr std::uint8_t kAxis = 1;
constexpr std::uint8_t kAllies = 2;

// A dvar read as a number: missing or unreadable text is 0.
double number_of(const input::InputState& input, std::string_view name) {
  const auto text = input::cvar::get(input.dvars, name);
  if (!text) return 0;
  return util::parse_double(util::trim(*text)).value_or(0.0);
}

// Non-zero, with not-a-number counting as on.
bool is_on(const input::InputState& input, std::string_view name) {
  const double value = number_of(input, name);
  return value != 0 || std::isnan(value);
}

// Rounds to the nearest millisecond, so 0.0016 s becomes 2. The saturating conversion matters
// because the seconds come from a dvar, and casting a double that doesn't fit an integer is
// undefined.
std::int32_t seconds_to_ms(double seconds) { return util::saturating_int(std::round(seconds * 1000)); }

// Swaps the command names marked in a text for the keys the player has bound to them. Text without
// such names comes back unchanged.
std::string with_key_texts(const Shell& shell, const input::InputState& input, std::string text) {
  const auto names = hud::find_bind_names(text);
  if (names.empty()) return text;
  util::StringMap<std::string> replacements;
  for (const std::string_view name : names) replacements.emplace(std::string(name), key_text(shell, input, name));
  return hud::expand_bind_names(text, replacements);
}

std::string localized(const Shell& shell, std::string_view text) { return hud::localize_message(shell.ui.assets, text); }

void chat_line(Shell& shell, const input::InputState& input, HudFeeds& feeds, const net::ui::event::Chat& chat) {
  // Only chat to everyone is dropped, before it reaches the console, the feed or the counter. Team
  // chat passes.
  if (!chat.team && is_on(input, "cg_teamChatsOnly")) return;
  const std::string message = hud::localize_message_clipped(shell.ui.assets, chat.text);
  hud::warn_unlocalized(shell.hud_view.stats, message);
  std::string_view colour = "^7";
  // The client number comes with the message, so it is checked against each table before use. The
  // name has a check of its own further down. An unknown client gets the neutral ^7 and an empty
  // name.
  if (chat.client < shell.player_teams.size()) {
    const std::uint8_t theirs = shell.player_teams[chat.client];
    const auto playing = [](std::uint8_t team) { return team == kAxis || team == kAllies; };
    // Relative to the viewer: ^8 for the same team, ^9 for the other. Both must be on a playing
    // team, so a spectator sees every name in ^7.
    if (playing(shell.own_team) && playing(theirs)) colour = theirs == shell.own_team ? "^8" : "^9";
  }
  std::string status;
  if (chat.tag == 1 || chat.tag == 2) {
    status = fmt::format("{}({}) ", colour, localized(shell, chat.tag == 1 ? "&GAME_DEAD" : "&GAME_SPECTATOR"));
  }
  // A name is the player's own text: its control bytes could switch the line into a localized key.
  const std::string name =
      chat.client < shell.player_names.size() ? hud::feed::strip_control(shell.player_names[chat.client]) : "";
  // The colour code appears in the status and again before the name. A team line from a teammate
  // Bob without a tag reads "(Team) ^8Bob^7: hi".
  const std::string line =
      fmt::format("{}{}{}{}^7: {}", status, chat.team ? "(Team) " : "", colour, name, message);
  print_console(shell, line);
  feeds.chat(line, shell.clock_ms);
  ++shell.hud_view.stats.chat;
}

// A text already in its final form: the console, and the game or bold message window for kinds 1 and up.
void show_message(Shell& shell, HudFeeds& feeds, std::uint8_t kind, const std::string& shown) {
  print_console(shell, shown);
  if (kind == 0) return;
  if (kind == 1) {
    // The display time of 0 has no effect in ShellHudFeeds, which reads that argument only for the
    // subtitle window. Every kind from 2 up shares the bold window.
    feeds.message(kGameMessageWindow, shown, shell.clock_ms, 0);
  } else {
    feeds.message(kBoldMessageWindow, shown, shell.clock_ms, 0);
  }
  ++shell.hud_view.stats.messages[kind == 1 ? kGameMessageWindow : kBoldMessageWindow];
}

// Gives an empty name for a number outside the table, so an obituary whose killer is no listed
// player still goes through.
std::string player_name(const Shell& shell, std::uint16_t client) {
  return client < shell.player_names.size() ? shell.player_names[client] : std::string();
}

void obituary_line(Shell& shell, HudFeeds& feeds, const net::ui::event::Obituary& obituary) {
  // ShellHudFeeds::obituary uses only `raw`; the resolved names are there for any other HudFeeds.
  feeds.obituary({.attacker = player_name(shell, obituary.killer),
                  .victim = player_name(shell, obituary.victim),
                  .weapon = obituary.weapon,
                  .mean = obituary.mean,
                  .headshot = obituary.headshot,
                  .raw = obituary},
                 shell.clock_ms);
  ++shell.hud_view.stats.obituaries;
}

}  // namespace

// Collects the label of each key bound to the command, ignoring case, and lets binding_text join
// them. If that gives nothing, the unbound text is followed by the command in brackets, as in
// "(+frag)".
std::string key_text(const Shell& shell, const input::InputState& input, std::string_view command) {
  std::vector<std::string> labels;
  for (const auto& [key, bound] : input.binds) {
    if (util::iequals(bound, command)) labels.push_back(hud::fill::key_label(key));
  }
  if (auto text = ui::binding_text(shell.ui, labels)) return std::move(*text);
  return fmt::format("{}({})", ui::key_display_name(shell.ui.assets, "KEY_UNBOUND"), command);
}

void refresh_print_settings(Shell& shell, const input::InputState& input) {
  shell.hud_layout = hud::layout::hud_settings(input.dvars);
  // cg_centertime counts only while sv_cheats is on: 2.5 then gives 2500 ms, and a missing value
  // gives 0. Otherwise the fixed time applies.
  shell.centre_print_ms =
      is_on(input, "sv_cheats") ? seconds_to_ms(number_of(input, "cg_centertime")) : kCentrePrintMs;
  shell.no_print = is_on(input, "cl_noprint");
}

void print_message(Shell& shell, const input::InputState& input, HudFeeds& feeds, std::uint8_t kind,
                   std::string_view text) {
  refresh_print_settings(shell, input);
  // Localization comes first because the localized text may itself name bound commands, which are
  // then replaced.
  const std::string shown = with_key_texts(shell, input, localized(shell, text));
  hud::warn_unlocalized(shell.hud_view.stats, shown);
  show_message(shell, feeds, kind, shown);
}

void apply_server_event(Shell& shell, input::InputState& input, ui::UiEnv& env, HudFeeds& feeds,
                        const net::ui::UiEvent& event) {
  // Runs before the event is handled, so a dvar set by this event reaches the cached settings at
  // the next refresh.
  refresh_print_settings(shell, input);
  namespace ev = net::ui::event;
  // There is no catch-all handler, so a new kind of event won't compile until it is given one
  // here. A change of scores needs no work at this point.
  std::visit(util::Overloaded{
                 [&](const ev::Map&) {
                   shell.ui.pending_script_menu.reset();
                   // The menus close as the map changes under them, not as a player's choice.
                   shell.ui.active = false;
                   ui::close_all_menus(shell.ui, env);
                   shell.ui.active = true;
                 },
                 [&](const ev::SetDvar& set) {
                   input::cvar::set_from_server(input.dvars, set.name, set.value, input.is_read_only);
                 },
                 [&](const ev::OpenMenu& open) { ui::apply_server_command(shell.ui, env, open); },
                 [&](const ev::CloseMenu& close) { ui::apply_server_command(shell.ui, env, close); },
                 [&](const ev::CloseIngameMenu& close) { ui::apply_server_command(shell.ui, env, close); },
                 [&](const ev::Print& print) {
                   print_message(shell, input, feeds, static_cast<std::uint8_t>(print.kind), print.text);
                 },
                 [&](const ev::Announce& announce) { print_message(shell, input, feeds, 2, announce.text); },
                 [&](const ev::Chat& chat) { chat_line(shell, input, feeds, chat); },
                 [&](const ev::Obituary& obituary) { obituary_line(shell, feeds, obituary); },
                 [&](const ev::ScoresChanged&) {},
             },
             event);
}

void show_subtitle(Shell& shell, const input::InputState& input, HudFeeds& feeds, std::string_view text,
                   std::uint32_t display_ms) {
  refresh_print_settings(shell, input);
  // Capped to what a signed 32-bit time can hold. The longer of the given and minimum times wins:
  // 1500 ms with a minimum of 3 s shows for 3000 ms. As the given time is never negative, a
  // negative minimum does no harm to the cast.
  const std::int64_t given = std::min<std::int64_t>(display_ms, std::numeric_limits<std::int32_t>::max());
  const std::int64_t minimum = seconds_to_ms(number_of(input, "cg_subtitleMinTime"));
  const auto shown_ms = static_cast<std::uint32_t>(std::max(given, minimum));
  feeds.message(kSubtitleWindow, localized(shell, text), shell.clock_ms, shown_ms);
}

void print_renames(Shell& shell, const input::InputState& input, HudFeeds& feeds) {
  refresh_print_settings(shell, input);
  // Takes the list and leaves an empty one behind, so each rename is printed once.
  for (const auto& [old_name, new_name] : std::exchange(shell.renames, {})) {
    std::string word = localized(shell, "&CGAME_PLAYERRENAMES");
    // Getting the key back means there is no translation, and the English words stand in: "Bob^7
    // renamed to Rob".
    if (word == "CGAME_PLAYERRENAMES") word = "renamed to";
    // Shown as it is: a player's name is no localization key and names no bound keys.
    show_message(shell, feeds, 1, fmt::format("{}^7 {} {}", old_name, word, new_name));
  }
}

void ShellHudFeeds::message(std::uint32_t window, std::string_view text, std::int32_t clock_ms,
                            std::uint32_t display_ms) {
  hud::feed::MessageFeeds& feeds = shell_.hud_view.feeds;
  // Only subtitles carry their own duration. For the other windows display_ms is ignored.
  if (window == kSubtitleWindow) {
    hud::feed::push_text_for(feeds, window, text, clock_ms,
                             static_cast<std::int32_t>(std::min<std::uint32_t>(display_ms, 2147483647u)));
  } else {
    hud::feed::push_text(feeds, window, text, clock_ms);
  }
}

void ShellHudFeeds::chat(std::string_view line, std::int32_t clock_ms) {
  hud::feed::push_chat(shell_.hud_view.feeds, line, clock_ms);
}

void ShellHudFeeds::obituary(const ObituaryLine& line, std::int32_t clock_ms) {
  hud::feed::add_obituary(shell_.hud_view.feeds, line.raw, shell_.hud_view, shell_.ui.assets, clock_ms);
}

ShellMessages::ShellMessages(Shell& shell, const input::InputState& input, const content::ContentRegistry& content)
    : shell_(shell), input_(input), content_(content), feeds_(shell) {}

void ShellMessages::print(const net::ui::command::Print& print) {
  print_message(shell_, input_, feeds_, static_cast<std::uint8_t>(print.kind), print.text);
}

void ShellMessages::chat(const net::ui::command::Chat& chat) {
  refresh_print_settings(shell_, input_);
  // Passes the command to the helper that takes the event type, so the two must remain
  // interchangeable.
  chat_line(shell_, input_, feeds_, chat);
}

void ShellMessages::obituaries(std::span<const net::ui::command::Obituary> obituaries) {
  refresh_print_settings(shell_, input_);
  weapons_.clear();
  for (const net::ui::command::Obituary& obituary : obituaries) weapons_.emplace_back(obituary.weapon);
  // The icons for the whole batch are resolved before the first line is added, since add_obituary
  // is handed the hud_view that holds them. The weapon list is a reused member and must be cleared
  // first, or weapons of an earlier batch would be looked up again.
  hud::fill::kill_icon(weapons_, content_, shell_.hud_view.kill_icons);
  for (const net::ui::command::Obituary& obituary : obituaries) obituary_line(shell_, feeds_, obituary);
}

}  // namespace shell
