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

// By team: free, axis, allies, spectator. The names are whole so that a frame's read builds none.
constexpr std::array<std::string_view, 4> kIconDvars = {"g_TeamIcon_Free", "g_TeamIcon_Axis", "g_TeamIcon_Allies",
                                                        "g_TeamIcon_Spectator"};
constexpr std::array<std::string_view, 4> kColourDvars = {"g_ScoresColor_Free", "g_ScoresColor_Axis",
                                                          "g_ScoresColor_Allies", "g_ScoresColor_Spectator"};

// Into the text's own storage, which a steady dvar then reuses.
void assign_text(std::string& out, const input::DvarTable& dvars, std::string_view name) {
  const auto text = input::cvar::get(dvars, name);
  out.assign(text ? *text : std::string_view());
}

// The first three pieces that read as numbers; words between them are skipped.
void read_colour(const input::DvarTable& dvars, std::string_view name, std::array<float, 3>& colour) {
  const auto text = input::cvar::get(dvars, name);
  if (!text) return;
  std::array<float, 3> found{};
  std::size_t count = 0;
  std::size_t at = 0;
  while (count < found.size()) {
    const auto piece = util::next_word(*text, at);
    if (!piece) break;
    if (const auto value = util::parse_float(*piece)) found[count++] = *value;
  }
  if (count == found.size()) colour = found;
}

}  // namespace

void read_team_dvars(hud::scores::TeamDisplaySettings& settings, const input::DvarTable& dvars) {
  hud::scores::TeamDisplay& teams = settings.teams;
  for (std::size_t i = 0; i < kIconDvars.size(); ++i) assign_text(teams.icons[i], dvars, kIconDvars[i]);
  teams.names[0].clear();
  assign_text(teams.names[1], dvars, "g_TeamName_Axis");
  assign_text(teams.names[2], dvars, "g_TeamName_Allies");
  teams.names[3].assign("CGAME_SPECTATORS");
  for (std::size_t i = 0; i < kColourDvars.size(); ++i) read_colour(dvars, kColourDvars[i], teams.colours[i]);
  settings.layout = hud::layout::scoreboard_settings(dvars);
  read_colour(dvars, "cg_scoreboardMyColor", teams.own_colour);
}

}  // namespace ui
