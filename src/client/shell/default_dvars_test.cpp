/*
 * Checks how registering the defaults treats a table that already holds some dvars, and how the
 * mouse pitch flag is derived from another setting. Both tests put chosen dvars into a fresh table
 * before register_default_dvars runs, then read the outcome back through the cvar functions.
 */
#include "client/shell/default_dvars.h"

#include <optional>
#include <span>
#include <string>

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(DefaultDvars, OnlyMissingNamesGetTheirDefault) {
  input::DvarTable dvars = input::cvar::new_table();
  input::cvar::set(dvars, "cg_chatTime", "500", false);        // set before, not archived
  input::cvar::set(dvars, "ui_netGametypeName", "sd", false);  // set before
  register_default_dvars(dvars);
  EXPECT_EQ(input::cvar::get(dvars, "cg_chatTime"), "500");
  EXPECT_EQ(input::cvar::get(dvars, "ui_netGametypeName"), "sd");
  EXPECT_EQ(input::cvar::get(dvars, "r_clear"), "dev-only blink");
  EXPECT_EQ(input::cvar::get(dvars, "ui_mod_logo"), "");
  EXPECT_EQ(input::cvar::get(dvars, "cg_ScoresPing_BgColor"), "0.25 0.25 0.25 0.5");
  // Rows of the archived list are created archived, the others not.
  const auto archived = [&](std::string_view name) {
    const input::ClientDvar* dvar = input::cvar::find(dvars, name);
    return dvar ? std::optional<bool>(dvar->archived) : std::nullopt;
  };
  EXPECT_EQ(archived("cg_hudVotePosition"), true);
  EXPECT_EQ(archived("cl_masters"), true);
  EXPECT_EQ(archived("r_clearColor2"), false);
  EXPECT_EQ(archived("cg_chatTime"), false);  // it existed: its flags stay
  // The optional returned by get is what is tested here, so a row whose default is empty still has
  // to exist after the call.
  for (const auto& rows : {std::span<const DefaultDvar>(kPlainDefaultDvars), std::span<const DefaultDvar>(kArchivedDefaultDvars)}) {
    for (const DefaultDvar& row : rows) EXPECT_TRUE(input::cvar::get(dvars, row.name)) << row.name;
  }
}

TEST(DefaultDvars, MousePitchFollowsTheSignOfMPitch) {
  struct Case {
    std::optional<std::string_view> m_pitch;
    std::string_view ui_mouse_pitch;
  };
  // Only a number below zero gives "1": "0" itself, a missing dvar and text that is no number,
  // such as "down", end at "0".
  const Case cases[] = {{"-0.022", "1"}, {"0.022", "0"}, {"0", "0"}, {std::nullopt, "0"}, {"down", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_pitch.value_or("(missing)"));
    input::DvarTable dvars = input::cvar::new_table();
    // Erased so that the nullopt case starts without m_pitch, whatever a new table contains.
    dvars.erase("m_pitch");
    if (c.m_pitch) input::cvar::set(dvars, "m_pitch", *c.m_pitch, true);
    // An existing value is overwritten either way.
    input::cvar::set(dvars, "ui_mousePitch", c.ui_mouse_pitch == "1" ? "0" : "1", true);
    register_default_dvars(dvars);
    EXPECT_EQ(input::cvar::get(dvars, "ui_mousePitch"), c.ui_mouse_pitch);
  }
}

}  // namespace
}  // namespace shell
