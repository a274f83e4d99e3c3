// Where the game frame hands the server's messages meant for the player's eyes: printed texts, chat lines and
// the obituaries of the kill feed. The shell, which sits above the game state, fills it in with its print
// paths; the game frame only passes the server's commands on as they arrived, oldest first.
//
//   shell::ShellMessages messages(shell, input, registry);   // the shell's side
//   netplay::live::GameParts parts{..., .messages = &messages};
#pragma once

#include <span>

#include "net/server_command.h"

namespace netplay {

class HudMessages {
 public:
  virtual ~HudMessages() = default;
  virtual void print(const net::ui::command::Print& print) = 0;
  virtual void chat(const net::ui::command::Chat& chat) = 0;
  // One frame's obituaries at once, so that their weapons' icons are looked up together.
  virtual void obituaries(std::span<const net::ui::command::Obituary> obituaries) = 0;
};

}  // namespace netplay
