// Map rotation: sv_mapRotation holds the whole rotation as the operator wrote it ("gametype dm map
// mp_ruins map mp_crossroads"), sv_mapRotationCurrent what is left of the current pass. Each rotation
// takes the next map entry, applies the game type entries before it and keeps the rest of the pass.
#include <fmt/format.h>

#include "server/core/server.h"
#include "server/core/vocabulary.h"
#include "server/core/words.h"
#include "util/ascii.h"

namespace server {
namespace {

bool is_blank(std::string_view text) {
  std::string_view rest = text;
  return !next_word(rest).has_value();
}

}  // namespace

CommandResult rotate_map(Server& server) {
  const std::string rotation(cvar::get_string(server.cvars, "sv_mapRotation"));
  const std::string current(cvar::get_string(server.cvars, "sv_mapRotationCurrent"));
  print(server, fmt::format("map_rotate...\n\n\"sv_mapRotation\" is:\"{}\"\n\n\"sv_mapRotationCurrent\" is:\"{}\"\n\n",
                            rotation, current));
  const std::string running_type(cvar::get_string(server.cvars, "g_gametype"));

  std::string_view text = is_blank(current) ? std::string_view(rotation) : std::string_view(current);
  auto word = next_word(text);
  if (!word) {
    text = rotation;
    word = next_word(text);
  }
  std::string messages;
  std::optional<std::string> map_name;
  std::optional<std::string> game_type;
  while (true) {
    if (!word) {
      messages += "No map specified in sv_mapRotation - forcing map_restart.\n";
      break;
    }
    if (util::iequals(*word, "map")) {
      const auto name = next_word(text);
      if (!name) {
        messages += "No map specified after 'map' keyword in sv_mapRotation - forcing map_restart.\n";
      } else {
        messages += fmt::format("Setting map: {}.\n", *name);
        map_name = std::string(*name);
      }
      break;
    }
    if (util::iequals(*word, "gametype")) {
      const auto name = next_word(text);
      if (!name) {
        messages += "No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart.\n";
        break;
      }
      messages += fmt::format("Setting g_gametype: {}.\n", *name);
      game_type = std::string(*name);
    } else {
      messages += fmt::format("Unknown keyword '{}' in sv_mapRotation.\n", *word);
    }
    word = next_word(text);
  }
  print(server, messages);
  // A refused set leaves the pass as it was; the rotation still goes on.
  (void)cvar::set_checked(server.cvars, "sv_mapRotationCurrent", text, false);
  if (game_type) {
    if (server.vm && !util::iequals(*game_type, running_type)) server.keep_data = false;
    (void)cvar::set_checked(server.cvars, "g_gametype", *game_type, false);
  }
  if (map_name) {
    const std::string words[] = {"map", *map_name};
    return exec_command(server, words);
  }
  return map_restart(server, true);
}

}  // namespace server
