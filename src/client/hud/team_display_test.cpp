/*
 * Runs read_team_dvars on a small dvar table over settings that already hold values, to tell what
 * a refresh keeps from what it replaces.
 */
#include "client/hud/team_display.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

using Rgb = std::array<float, 3>;

TEST(ReadTeamDvars, ColoursNeedThreeNumbers) {
  hud::scores::TeamDisplaySettings s;
  // Each team starts with a different colour, so a value kept or written in the wrong slot would
  // show.
  s.teams.colours = {Rgb{0.1f, 0.1f, 0.1f}, Rgb{0.2f, 0.2f, 0.2f}, Rgb{0.3f, 0.3f, 0.3f}, Rgb{0.4f, 0.4f, 0.4f}};
  input::DvarTable dvars;
  input::cvar::set(dvars, "g_ScoresColor_Free", "1 0.5", false);               // two numbers: kept
  input::cvar::set(dvars, "g_ScoresColor_Axis", "1 red 0.5 0.25", false);      // a word between numbers
  input::cvar::set(dvars, "g_ScoresColor_Allies", " 0 1\t0 7 8", false);       // extra numbers ignored
  input::cvar::set(dvars, "cg_scoreboardMyColor", "0.25 0.5 0.75", false);
  read_team_dvars(s, dvars);
  // The numbers 1 and 0.5 are dropped together; a short dvar does not overwrite part of the old
  // colour.
  EXPECT_EQ(s.teams.colours[0], (Rgb{0.1f, 0.1f, 0.1f}));
  EXPECT_EQ(s.teams.colours[1], (Rgb{1, 0.5f, 0.25f}));
  EXPECT_EQ(s.teams.colours[2], (Rgb{0, 1, 0}));
  EXPECT_EQ(s.teams.colours[3], (Rgb{0.4f, 0.4f, 0.4f}));  // no dvar
  EXPECT_EQ(s.teams.own_colour, (Rgb{0.25f, 0.5f, 0.75f}));
}

TEST(ReadTeamDvars, IconsAndNamesReplacedEachRefresh) {
  hud::scores::TeamDisplaySettings s;
  // Old texts with no dvar behind them must come out empty.
  s.teams.icons[2] = "old";
  s.teams.names[0] = "old";
  input::DvarTable dvars;
  input::cvar::set(dvars, "g_TeamIcon_Axis", "faction_axis", false);
  input::cvar::set(dvars, "g_TeamName_Allies", "MPUI_MARINES", false);
  // The first team's name is cleared without reading this dvar, and the fourth is a fixed text.
  input::cvar::set(dvars, "g_TeamName_Free", "ignored", false);
  read_team_dvars(s, dvars);
  EXPECT_EQ(s.teams.icons, (std::array<std::string, 4>{"", "faction_axis", "", ""}));
  EXPECT_EQ(s.teams.names, (std::array<std::string, 4>{"", "", "MPUI_MARINES", "CGAME_SPECTATORS"}));
}

}  // namespace
}  // namespace ui
