#include "client/hud/team_display.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "client/hud/layout.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace ui {
namespace {

constexpr std::array<std::string_view, 4> kTeamWords = {"Free", "Axis", "Allies", "Spectator"};

std::string text_of(const input::DvarTable& dvars, std::string_view name) {
  const auto text = input::cvar::get(dvars, name);
  return text ? std::string(*text) : std::string();
}

// The first three pieces that read as numbers; words between them are skipped.
void read_colour(const input::DvarTable& dvars, std::string_view name, std::array<float, 3>& colour) {
  const auto text = input::cvar::get(dvars, name);
  if (!text) return;
  std::array<float, 3> found{};
  std::size_t count = 0;
  for (const std::string_view piece : util::split_white_space(*text)) {
    if (count == found.size()) break;
    if (const auto value = util::parse_float(piece)) found[count++] = *value;
  }
  if (count == found.size()) colour = found;
}

}  // namespace

void read_team_dvars(hud::scores::TeamDisplaySettings& settings, const input::DvarTable& dvars) {
  hud::scores::TeamDisplay& teams = settings.teams;
  for (std::size_t i = 0; i < kTeamWords.size(); ++i) {
    teams.icons[i] = text_of(dvars, std::string("g_TeamIcon_").append(kTeamWords[i]));
  }
  teams.names = {"", text_of(dvars, "g_TeamName_Axis"), text_of(dvars, "g_TeamName_Allies"), "CGAME_SPECTATORS"};
  for (std::size_t i = 0; i < kTeamWords.size(); ++i) {
    read_colour(dvars, std::string("g_ScoresColor_").append(kTeamWords[i]), teams.colours[i]);
  }
  settings.layout = hud::layout::scoreboard_settings(dvars);
  read_colour(dvars, "cg_scoreboardMyColor", teams.own_colour);
}

}  // namespace ui
