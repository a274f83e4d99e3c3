// The shell's print paths and the server's UI events: every console line, game message, bold message, chat
// line and kill-feed entry the player sees passes through here, and so do the settings and menu requests a
// server sends. The HUD's message windows and feeds are reached through `HudFeeds`; what passes is counted
// in the HUD view's statistics.
//
//   shell::apply_server_event(shell, input, env, feeds, event);
//   shell::ShellMessages messages(shell, input, registry);   // the game frame's messages sink
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/state.h"
#include "client/netplay/hud_messages.h"
#include "client/shell/shell.h"
#include "client/ui/env.h"
#include "content/registry.h"
#include "net/game_state.h"
#include "net/server_command.h"

namespace shell {

inline constexpr std::uint32_t kGameMessageWindow = 0;
inline constexpr std::uint32_t kBoldMessageWindow = 1;
inline constexpr std::uint32_t kSubtitleWindow = 2;
inline constexpr std::int32_t kCentrePrintMs = 3000;

// One kill-feed entry: the client numbers of the server's obituary turned into names, and the obituary
// itself, which the kill feed needs for the weapon's icon, the name colours and the centre message.
struct ObituaryLine {
  std::string attacker;
  std::string victim;
  std::string weapon;
  std::string mean;
  bool headshot = false;
  net::ui::command::Obituary raw{};
  bool operator==(const ObituaryLine&) const = default;
};

// Where the HUD's message windows, chat feed and kill feed take their lines, stamped with the shell's clock.
class HudFeeds {
 public:
  virtual ~HudFeeds() = default;
  // `display_ms` is the subtitle's time; the other windows keep their own.
  virtual void message(std::uint32_t window, std::string_view text, std::int32_t clock_ms,
                       std::uint32_t display_ms) = 0;
  virtual void chat(std::string_view line, std::int32_t clock_ms) = 0;
  virtual void obituary(const ObituaryLine& line, std::int32_t clock_ms) = 0;
};

// The HUD's message windows, chat and kill feed of the shell's own HUD view. The kill feed takes the
// server's obituary with the view's names, teams and kill icons (hud::feed::add_obituary).
class ShellHudFeeds final : public HudFeeds {
 public:
  explicit ShellHudFeeds(Shell& shell) : shell_(shell) {}
  void message(std::uint32_t window, std::string_view text, std::int32_t clock_ms, std::uint32_t display_ms) override;
  void chat(std::string_view line, std::int32_t clock_ms) override;
  void obituary(const ObituaryLine& line, std::int32_t clock_ms) override;

 private:
  Shell& shell_;
};

// The print settings read from the dvars before every print: the HUD layout, the centre-print time
// (`cg_centertime` is honoured only while `sv_cheats` is on) and the no-print flag.
void refresh_print_settings(Shell& shell, const input::InputState& input);

// The display text of the keys bound to a command: one key, the first two joined by the localized
// "KEY_OR", or the localized "KEY_UNBOUND" followed by the command in parentheses.
std::string key_text(const Shell& shell, const input::InputState& input, std::string_view command);

// Kind 0: the console only; 1: also the game message window; any other: also the bold message window.
// The text is localized and its "[{command}]" pieces name the keys bound to the command.
void print_message(Shell& shell, const input::InputState& input, HudFeeds& feeds, std::uint8_t kind,
                   std::string_view text);

// Handles one server UI event. A `SetDvar` goes through the server's setting rule only
// (`input::cvar::set_from_server`); an `Obituary`'s client numbers become the players' names.
void apply_server_event(Shell& shell, input::InputState& input, ui::UiEnv& env, HudFeeds& feeds,
                        const net::ui::UiEvent& event);

// A subtitle: at least `cg_subtitleMinTime` seconds, at most 2,147,483,647 ms; it never reaches the console.
void show_subtitle(Shell& shell, const input::InputState& input, HudFeeds& feeds, std::string_view text,
                   std::uint32_t display_ms);

// The renames the game state collected, printed as game messages and emptied.
void print_renames(Shell& shell, const input::InputState& input, HudFeeds& feeds);

// The game frame's printed texts, chat lines and obituaries, in the server's order, through the same print
// paths into the shell's own HUD view; a frame's obituary weapons get their kill icons looked up together.
class ShellMessages final : public netplay::HudMessages {
 public:
  ShellMessages(Shell& shell, const input::InputState& input, const content::ContentRegistry& content);
  void print(const net::ui::command::Print& print) override;
  void chat(const net::ui::command::Chat& chat) override;
  void obituaries(std::span<const net::ui::command::Obituary> obituaries) override;

 private:
  Shell& shell_;
  const input::InputState& input_;
  const content::ContentRegistry& content_;
  ShellHudFeeds feeds_;
  std::vector<std::optional<std::string>> weapons_;  // the frame's obituary weapons, their room kept
};

}  // namespace shell
