// What the menu system asks of the shell and of the drawing layer. The shell implements UiEnv; the menu
// routines reach the game state, dvars, key binds, the console path, sounds, the server's script menus, the
// shell's uiScripts, list feeders and owner-draw keys through it and nothing else. The font measures stand
// in for the drawing layer's until it provides its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/font.h"
#include "client/ui/expr/value.h"  // MenuValue

namespace ui {

struct UiState;

// Who wrote the console text a menu hands on: a menu of the mod's zone may have come by download, so the
// console path runs its text with fewer rights.
enum class TextOrigin : std::uint8_t { Stock, Mod };

// The operations keep the shell's order; the two that draw (feed windows and owner-draw items) are left
// to the painters' interface. Game-state queries change nothing.
class UiEnv {
 public:
  virtual ~UiEnv() = default;
  // Menus with the static flag 0x10000000 hide while a shell shock runs, those with 0x20000000 while the
  // scope overlay shows.
  virtual bool shell_shocked() const = 0;
  virtual bool scope_shown() const = 0;
  virtual bool scoreboard_shown() const = 0;
  virtual bool in_killcam() const = 0;
  // The local player's value of a kind 0 to 8: team key, other team's key, dead, clip ammunition, night
  // vision, score, deaths, kills, ping.
  virtual MenuValue player_value(std::uint8_t kind) const = 0;
  virtual bool hud_flag() const = 0;
  // A team's text key when `name` is set, else its score; team 0 the player's own, 1 the other side, 2
  // allies, 3 axis.
  virtual MenuValue team_value(std::uint8_t team, bool name) const = 0;
  // 0 outside the stats table, which holds `stat_count` entries.
  virtual std::int32_t stat_value(std::int32_t index) const = 0;
  virtual std::int64_t stat_count() const = 0;
  virtual std::int32_t time_left() const = 0;
  // Whether message feed 0 to 3 still shows a line.
  virtual bool feed_live(std::int32_t feed) const = 0;
  virtual std::string gametype_text() const = 0;
  virtual std::string gametype_name() const = 0;
  virtual std::string score_limit_text() const = 0;
  // The score of player row `row` (from 1), 0 outside the list.
  virtual std::int32_t player_list_value(std::int32_t row) const = 0;
  virtual bool following() const = 0;
  // The first key bound to the command, "KEY_UNBOUND" without one.
  virtual std::string key_for_command(std::string_view command) const = 0;
  // Every key bound to the command, as bind names in upper case.
  virtual std::vector<std::string> keys_for_command(std::string_view command) const = 0;
  // The flag byte of HUD action slot 1 to 4; the caller keeps to that range.
  virtual bool slot_flag(std::int32_t slot) const = 0;
  // The fade alpha of HUD element 0 dpad, 1 weapon, 2 compass, 3 scoreboard.
  virtual float hud_fade(std::uint8_t element) const = 0;
  virtual bool intermission() const = 0;
  virtual std::int32_t reserved_zero() const = 0;
  // The dvar's text, empty when there is no such dvar.
  virtual std::string dvar_text(std::string_view name) const = 0;
  // The input host's guarded write for menus, which may refuse it.
  virtual void set_dvar(std::string_view name, std::string_view value) = 0;
  // Runs the console text now, or queues it behind a pending wait.
  virtual void run_command_text(std::string_view text, TextOrigin origin) = 0;
  virtual void play_sound(std::string_view name) = 0;
  // The looping menu sounds of the painted frame: those not running start, those no longer listed stop.
  virtual void set_loop_sounds(std::span<const std::string> names) = 0;
  // Queues an answer to a menu the server opened.
  virtual void menu_response(std::string_view menu, std::string_view response) = 0;
  // The shell's handler of a uiScript; false when it has none of that name.
  virtual bool menu_action(UiState& ui, std::string_view name, std::span<const std::string> args) = 0;
  // The values a dvar offers (display modes, refresh rates); none for most dvars.
  virtual std::vector<std::string> dvar_choices(std::string_view name) const = 0;
  // Binds the key to the command, or unbinds it when the command is empty. The shell runs it as one
  // "bind" or "unbind" line with the key and the command each quoted (quotes, backslashes and line feeds
  // escaped), so a key name a menu passes on can never add commands of its own.
  virtual void bind_key(std::string_view key, std::string_view command) = 0;
  // Non-zero while the client is in a game: the application's byte, not the shell's menu context.
  virtual std::uint8_t in_game() const = 0;
  // The UI clock in milliseconds.
  virtual std::int32_t clock_ms() const = 0;
  // The rows a list feeder has now; 0 for a feeder the shell does not serve.
  virtual std::int32_t feeder_rows(std::int32_t feeder) const = 0;
  // A cell's text, empty for none (a row or column out of range included).
  virtual std::string feeder_item_text(std::int32_t feeder, std::uint32_t row, std::uint32_t column) const = 0;
  virtual void feeder_select(std::int32_t feeder, std::int32_t row) = 0;
  // A cell's image name, empty for none.
  virtual std::string feeder_item_image(std::int32_t feeder, std::uint32_t row, std::uint32_t column) const = 0;
  // A cell's icon name, none for a cell without one.
  virtual std::optional<std::string_view> feeder_item_icon(std::int32_t feeder, std::uint32_t row,
                                                           std::uint32_t column) const = 0;
  // The shell's key handling of an owner-draw item; true when it took the key.
  virtual bool owner_draw_key(UiState& ui, std::int32_t owner_draw, std::uint32_t key) = 0;
};

namespace env {

// Whether menus hold the screen: at least one is open and the open ones are not the scoreboard's. Menu
// expressions, the visibility of menus hidden under open menus and the HUD all ask this one question.
bool menus_active(const UiState& ui);

}  // namespace env

namespace paint {

// The text's width in pixels at the text scale: the sum of its glyphs' advances (a character the font
// lacks adds nothing).
float text_width(const ::assets::zone::Font& font, std::string_view text, float text_scale);
// The font's line height in pixels at the text scale.
float text_height(const ::assets::zone::Font& font, float text_scale);

}  // namespace paint
}  // namespace ui
