/*
 * Each handler localizes a server message and pushes it into the view's feeds, stamped with the
 * view's clock. Names, teams and the clock are read from the view at that moment, so a line shows
 * whatever the latest fill put there.
 */
#include "client/hud/game_messages.h"

#include "client/hud/kill_icons.h"
#include "client/hud/message_feeds.h"
#include "client/hud/text.h"

namespace hud::feed {
namespace {

constexpr std::uint8_t kAxis = 1;
constexpr std::uint8_t kAllies = 2;

bool playing(std::uint8_t team) { return team == kAxis || team == kAllies; }

}  // namespace

void GameMessages::print(const net::ui::command::Print& print) {
  // Leaves before localizing, so console prints never reach the warning count either.
  if (print.kind == net::ui::PrintKind::Console) return;
  const std::string shown = localize_message(strings_, print.text);
  warn_unlocalized(view_.stats, shown);
  const std::uint32_t window = print.kind == net::ui::PrintKind::Normal ? kGameMessageWindow : kBoldMessageWindow;
  push_text(view_.feeds, window, shown, view_.clock_ms);
}

void GameMessages::chat(const net::ui::command::Chat& chat) {
  const std::string message = localize_message_clipped(strings_, chat.text);
  warn_unlocalized(view_.stats, message);
  // The speaker's name in the colours of the kill feed: a teammate's or an enemy's while both play on sides.
  std::string_view colour = "^7";
  // The bounds check covers client numbers outside the table. With the own team 2, a speaker of
  // team 2 gets "^8" and one of team 1 "^9"; anyone else keeps "^7".
  if (chat.client < view_.client_teams.size() && playing(view_.own_team)) {
    const std::uint8_t theirs = view_.client_teams[chat.client];
    if (playing(theirs)) colour = theirs == view_.own_team ? "^8" : "^9";
  }
  const std::string name =
      chat.client < view_.client_names.size() ? strip_control(view_.client_names[chat.client]) : std::string();
  std::string line;
  if (chat.team) line += "(Team) ";
  line += colour;
  line += name;
  line += "^7: ";
  line += message;
  push_chat(view_.feeds, line, view_.clock_ms);
}

void GameMessages::obituaries(std::span<const net::ui::command::Obituary> obituaries) {
  // Clearing keeps the list's capacity for the next frame.
  weapons_.clear();
  for (const net::ui::command::Obituary& obituary : obituaries) weapons_.emplace_back(obituary.weapon);
  fill::kill_icon(weapons_, content_, view_.kill_icons);
  for (const net::ui::command::Obituary& obituary : obituaries) {
    add_obituary(view_.feeds, obituary, view_, strings_, view_.clock_ms);
  }
}

}  // namespace hud::feed
