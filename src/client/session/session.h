// Two decisions of the client's game session. A map name that differs from the current one only in
// letter case is the same level, so the per-frame driver does not reload it; a game started on one map of
// a list rotates through the others in list order and comes back to that map last.
//
//   if (session::level_changes(current, arrived)) start_load(arrived);
//   set("sv_mapRotation", session::rotation_text("dm", maps, "mp_b"));  // ... map mp_c ... map mp_b
//
// Client only.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace session {

// False when the names are equal ignoring ASCII case.
bool level_changes(std::string_view current, std::string_view next);

// "gametype <type> map <M>" for every other map of the list, beginning after the current one and wrapping
// round, then for the current map, joined by single blanks. Every copy of the current map in the list is
// left out (ASCII case ignored); a current map missing from the list starts the rotation at the top.
std::string rotation_text(std::string_view gametype, std::span<const std::string> maps, std::string_view current);

}  // namespace session
