// The values menu items stand for, kept in the dvar an item names: stepping a slider, yes/no, multiple
// choice or dvar choice by one notch, setting a slider from the cursor, starting an edit field's text
// entry, and completing a bind item's key capture. Values are read and written only through UiEnv;
// numbers are written as the script host writes floats, so menus and scripts store one form.
//
//   ui::step_item_value(ui, env, menu, item, +1);   // the right arrow on a choice item
//   if (ui::finish_bind(ui, env, "F")) return;      // a key while a bind item waits
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assets/zone/menu.h"
#include "client/ui/env.h"
#include "client/ui/state.h"

namespace ui {

inline constexpr std::uint32_t kItemTypeSliderValue = 10;
inline constexpr std::uint32_t kItemTypeYesNo = 11;
inline constexpr std::uint32_t kItemTypeMultiChoice = 12;
inline constexpr std::uint32_t kItemTypeDvarChoice = 13;
inline constexpr std::uint32_t kItemTypeBind = 14;

bool is_edit_field(std::uint32_t type);  // 4, 9, 16, 17 and 18

// Moves the item's value by `direction` notches (a slider by a twentieth of its range, clamped; the
// choices wrapping around), then runs the item's action script whether or not a value was written. An
// item without a dvar does nothing at all; a slider whose minimum exceeds its maximum, or has NaN for
// either, keeps its value.
void step_item_value(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, std::int32_t direction);
// Sets a slider's value from where the cursor lies along its bar.
void slider_from_cursor(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item);
// Starts the text entry of an edit item from its dvar, with the cursor at the end and overwrite on.
void begin_edit(UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item);
// Binds the key to the waiting bind item's command: a command keeps at most two keys, so a third replaces
// both, and "backspace" unbinds them all. False when no bind item waits.
bool finish_bind(UiState& ui, UiEnv& env, std::string_view key);

// Which of the choices a dvar's text stands for: the trimmed text as an index below the count, else the
// first choice equal to it ignoring ASCII case, else 0.
std::size_t choice_index(std::span<const std::string> choices, std::string_view text);
// Which entry of a multiple choice (at most 32 looked at) a dvar's text matches: a text entry equal to it
// ignoring ASCII case, or a number within 0.0001 of it; none when nothing matches.
std::optional<std::size_t> multi_choice_index(const ::assets::zone::MenuMulti& data, std::string_view text);
// The position after the character at `position` of an edit text, stepping over the colour codes ("^"
// and a digit) before and after it; never past the end.
std::size_t step_over_char(std::u32string_view text, std::size_t position);

}  // namespace ui
