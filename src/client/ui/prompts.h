// The player's text prompts over the game: the chat line being typed after the say or team-say label, the
// console panel over the upper half of the screen with its latest lines and the "]" input line, and the
// running vote with its seconds left and the keys bound to "vote yes" and "vote no".
//
//   ui::paint::draw_chat_prompt(ui, ctx, hud, chat, console_lines, chat_position);
//   ui::draw_vote_prompt(ui, ctx, hud, vote, vote_position);
//
// Client only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "client/ui/draw.h"
#include "client/ui/state.h"
#include "util/string_hash.h"

namespace ui {

struct ScreenPosition {
  float x = 0;  // virtual units
  float y = 0;
};

struct VoteState {
  std::optional<std::string> text{};  // none while no vote runs
  std::int32_t end_time_ms = 0;
  std::int32_t server_time_ms = 0;
  std::int32_t yes = 0;
  std::int32_t no = 0;
  util::StringMap<std::string> keys_by_command{};  // command text → key name
};

// Line 1 "{vote}({seconds}):{text}", line 2 "{yes}({key}):{count}, {no}({key}):{count}"; nothing while no
// vote runs, 0 seconds once it has ended.
void draw_vote_prompt(const UiState& ui, DrawContext& ctx, const HudLookups& hud, const VoteState& vote,
                      ScreenPosition position);

namespace paint {

// A line being typed: its characters and the cursor's index among them.
struct EditLine {
  std::u32string characters{};
  std::size_t cursor = 0;
};

struct ChatClosed {};
struct ChatTyping {
  bool team = false;
  EditLine line{};
};
struct ConsoleTyping {
  EditLine line{};
};
// The shell's chat and console input.
using ChatInput = std::variant<ChatClosed, ChatTyping, ConsoleTyping>;

// The line height of the prompts in virtual units: 16 on windows up to 768 pixels high, 10 above.
float prompt_line_height(const ScreenPlacement& placement);
// The console lines that fit the panel at a line height.
std::size_t console_line_count(float line_height);
// The text before the cursor, "|" and the rest; a cursor past the end stands at the end.
std::string shown_edit_line(const EditLine& line);

// `console_lines` oldest first.
void draw_chat_prompt(const UiState& ui, DrawContext& ctx, const HudLookups& hud, const ChatInput& chat,
                      std::span<const std::string> console_lines, ScreenPosition chat_position);

}  // namespace paint
}  // namespace ui
