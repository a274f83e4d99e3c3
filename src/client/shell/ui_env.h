// The shell's answers to the menu system: ShellUiEnv, made for one call into the menus over the shell and
// the client's input state (the dvar and bind tables), with the UiState lent beside it. Game-view queries
// read the shell's GameView; writes go to the dvar table, the command path or the shell's request list;
// the list feeders are in feeders.h. It also draws the two item kinds the painter leaves to the shell:
// message-feed windows (the HUD's feed painter over the shell's feeds) and owner-draw items (the HUD's
// owner-draws first, then the shell's own).
//
//   shell::ShellUiEnv env(shell, input);
//   ui::menu_open(shell.ui, env, "main");
//
// Client only; main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/state.h"
#include "client/shell/shell.h"
#include "client/ui/env.h"
#include "client/ui/paint/paint.h"

namespace shell {

struct FrameFields;

// Milliseconds since the shell was made: whole seconds times 1000 plus the sub-second milliseconds, in
// wrapping 32-bit arithmetic.
std::int32_t clock_ms(const Shell& shell);

// "TEAM_ALLIES", "TEAM_AXIS", "TEAM_SPECTATOR", else "TEAM_FREE"; the team text compared byte for byte.
std::string_view team_key(std::string_view team);

class ShellUiEnv final : public ui::UiEnv, public ui::paint::ItemDrawer {
 public:
  // `frame`, when given, takes the map-list selection the owner-draw keys leave for the frame update.
  ShellUiEnv(Shell& shell, input::InputState& input, FrameFields* frame = nullptr)
      : shell_(shell), input_(input), frame_(frame) {}

  bool shell_shocked() const override { return shell_.game.shell_shocked; }
  bool scope_shown() const override { return shell_.game.scope_overlay.has_value(); }
  bool scoreboard_shown() const override { return shell_.game.scoreboard_shown; }
  bool in_killcam() const override { return shell_.game.killcam; }
  ui::MenuValue player_value(std::uint8_t kind) const override;
  bool hud_flag() const override { return shell_.game.hud_flag != 0; }
  ui::MenuValue team_value(std::uint8_t team, bool name) const override;
  std::int32_t stat_value(std::int32_t index) const override;
  std::int64_t stat_count() const override { return static_cast<std::int64_t>(shell_.stats.size()); }
  std::int32_t time_left() const override { return shell_.game.time_left; }
  bool feed_live(std::int32_t feed) const override;
  std::string gametype_text() const override;
  std::string gametype_name() const override;
  std::string score_limit_text() const override;
  std::int32_t player_list_value(std::int32_t row) const override;
  bool following() const override { return shell_.game.following.has_value(); }
  std::string key_for_command(std::string_view command) const override;
  std::vector<std::string> keys_for_command(std::string_view command) const override;
  bool slot_flag(std::int32_t slot) const override;
  float hud_fade(std::uint8_t element) const override;
  bool intermission() const override { return shell_.game.intermission; }
  std::int32_t reserved_zero() const override { return 0; }
  std::string dvar_text(std::string_view name) const override;
  void set_dvar(std::string_view name, std::string_view value) override;
  void run_command_text(std::string_view text, ui::TextOrigin origin) override;
  void play_sound(std::string_view name) override;
  void set_loop_sounds(std::span<const std::string> names) override;
  void menu_response(std::string_view menu, std::string_view response) override;
  bool menu_action(ui::UiState& ui, std::string_view name, std::span<const std::string> args) override;
  std::vector<std::string> dvar_choices(std::string_view name) const override;
  void bind_key(std::string_view key, std::string_view command) override;
  std::uint8_t in_game() const override { return shell_.menu_context; }
  std::int32_t clock_ms() const override { return shell::clock_ms(shell_); }
  std::int32_t feeder_rows(std::int32_t feeder) const override;
  std::string feeder_item_text(std::int32_t feeder, std::uint32_t row, std::uint32_t column) const override;
  void feeder_select(std::int32_t feeder, std::int32_t row) override;
  std::string feeder_item_image(std::int32_t feeder, std::uint32_t row, std::uint32_t column) const override;
  std::optional<std::string_view> feeder_item_icon(std::int32_t feeder, std::uint32_t row,
                                                   std::uint32_t column) const override;
  bool owner_draw_key(ui::UiState& ui, std::int32_t owner_draw, std::uint32_t key) override;

  // The item's feed number names the window; a window 0 to 3 adds what it drew to the shell's count.
  void draw_feed_window(const ui::UiState& ui, ui::DrawContext& ctx, const ::assets::zone::MenuItem& item,
                        const ui::UiRect& rect, const ui::Rgba& colour) override;
  // The item text is not used: every owner-draw item draws from the game and the shell.
  void owner_draw(const ui::UiState& ui, ui::DrawContext& ctx, const ::assets::zone::MenuItem& item,
                  const ui::PixelRect& rect, const ui::Rgba& colour, std::string_view text) override;
  // What draw_feed_window's last call drew, for its callers' counts.
  std::uint32_t last_feed_count() const { return last_feed_count_; }

  Shell& shell() const { return shell_; }
  input::InputState& input() const { return input_; }
  FrameFields* frame() const { return frame_; }

 private:
  Shell& shell_;
  input::InputState& input_;
  FrameFields* frame_ = nullptr;
  std::uint32_t last_feed_count_ = 0;
};

}  // namespace shell
