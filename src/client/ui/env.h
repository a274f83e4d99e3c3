// What the menu system asks of the shell and of the drawing layer. The shell implements UiEnv; the menu
// routines reach dvars, the console path, sounds, the server's script menus and the shell's uiScripts
// through it and nothing else. The font measures stand in for the drawing layer's until it provides its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "assets/zone/font.h"

namespace ui {

struct UiState;

// Who wrote the console text a menu hands on: a menu of the mod's zone may have come by download, so the
// console path runs its text with fewer rights.
enum class TextOrigin : std::uint8_t { Stock, Mod };

class UiEnv {
 public:
  virtual ~UiEnv() = default;
  // Two flags of the HUD state; menus with the static flags 0x10000000 and 0x20000000 hide while they hold.
  virtual bool game_flag_a() const = 0;
  virtual bool game_flag_b() const = 0;
  // The dvar's text, empty when there is no such dvar.
  virtual std::string dvar_text(std::string_view name) const = 0;
  // The input host's guarded write for menus, which may refuse it.
  virtual void set_dvar(std::string_view name, std::string_view value) = 0;
  // Runs the console text now, or queues it behind a pending wait.
  virtual void exec_text(std::string_view text, TextOrigin origin) = 0;
  virtual void play_sound(std::string_view name) = 0;
  // Queues an answer to a menu the server opened.
  virtual void script_menu_response(std::string_view menu, std::string_view response) = 0;
  // The shell's handler of a uiScript; false when it has none of that name.
  virtual bool ui_script(UiState& ui, std::string_view name, std::span<const std::string> args) = 0;
  // Non-zero while the client is in a game.
  virtual std::uint8_t in_game() const = 0;
  virtual std::int32_t time_ms() const = 0;
  // The rows a list feeder has now; 0 for a feeder the shell does not serve.
  virtual std::int32_t feeder_rows(std::int32_t feeder) const = 0;
  virtual void feeder_select(std::int32_t feeder, std::int32_t row) = 0;
};

namespace paint {

// The text's width in pixels at the text scale: the sum of its glyphs' advances (a character the font
// lacks adds nothing).
float text_width(const ::assets::zone::Font& font, std::string_view text, float text_scale);
// The font's line height in pixels at the text scale.
float text_height(const ::assets::zone::Font& font, float text_scale);

}  // namespace paint
}  // namespace ui
