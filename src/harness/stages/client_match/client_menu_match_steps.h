// The check steps of the client-menu-match stage: the profile stat written in one run and read in the next,
// and the match's scoreboard and map rotation. Each body answers nothing or its failure note; the stage runs
// it under its step name with control::check_step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "harness/control/session.h"
#include "util/error.h"

namespace harness::client_menu_match {

inline constexpr std::string_view kProfileStat = "2301";
inline constexpr std::string_view kProfileStatValue = "77";

// "profile dev fixture": writes the stat with the shell's statset.
util::Result<void> profile_dev_fixture(control::ControlSession& session);
// "profile stat readback": copies the stat into harness_profile_stat, which must read "77" exactly.
util::Result<void> profile_stat_readback(control::ControlSession& session);
// "end-of-match scoreboard": the scoreboard within 240 s, then a second of play and the capture "scoreboard".
util::Result<void> end_of_match_scoreboard_step(control::ControlSession& session);
// "map rotation": a level load past `baseline` within 120 s onto another "mp_" map than `first_map`; its name.
util::Result<std::string> map_rotation_step(control::ControlSession& session, std::uint64_t baseline,
                                            std::string_view first_map);

}  // namespace harness::client_menu_match
