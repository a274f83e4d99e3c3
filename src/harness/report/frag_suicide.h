// The one script error the stock game scripts raise by themselves: a player killed by his own frag leaves
// the missions script's kill check reading a member that the stock damage callback sets only for damage
// from someone else. Stages whose bots play excuse it, once for each frag suicide the game rules counted;
// their checks and the log check's allow-list know it by these two texts.
#pragma once

#include <string_view>

namespace harness {

// The error's message, as the script machine words it.
inline constexpr std::string_view kFragSuicideError = "cannot cast undefined to bool";
// Where it is raised: the script, its function and the line.
inline constexpr std::string_view kFragSuicideSite = "maps\\mp\\gametypes\\_missions::ch_kills line 545";

}  // namespace harness
