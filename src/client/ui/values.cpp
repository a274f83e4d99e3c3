/*
 * Turns menu input into dvar changes: a step, a cursor position or a captured key becomes new
 * text, written through the environment. A step reads the dvar, picks a rule by item type, writes
 * the text back and then runs the action script; setting a slider from the cursor writes without
 * running one. Text entry and key capture go through UiState instead, where begin_edit fills the
 * item's edit fields and finish_bind consumes bind_wait. Menu and item indices pick both the
 * definition and the live item state, so they must be valid for both.
 */
#include "client/ui/values.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "client/ui/items.h"
#include "client/ui/roles.h"
#include "client/ui/runtime.h"
#include "gsc/float_format.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace ui {
namespace zone = ::assets::zone;

namespace {

// Bounds the scan in multi_choice_index, which indexes the entries directly. The wrap count in
// multi_step is not held to it.
constexpr std::size_t kChoiceLimit = 32;

const zone::MenuItem& item_def(const UiState& ui, std::size_t menu, std::size_t item) {
  return ui.menus[menu].def->items.at(item);
}

// Null both when the variant holds another type and when it holds an empty pointer, so callers
// test once. The pointer is borrowed from the definition and must not outlive it.
template <class T>
const T* data_of(const zone::MenuItem& def) {
  const auto* data = std::get_if<std::shared_ptr<const T>>(&def.type_data);
  return data ? data->get() : nullptr;
}

// (index + step) wrapped into 0..count-1.
std::size_t wrapped(std::int64_t index, std::int64_t step, std::size_t count) {
  // C++ remainders keep the sign of the dividend, so the second addition and remainder lift
  // negatives into range: index 0, step -5, count 4 gives -1, then 3. The count must not be zero.
  const auto n = static_cast<std::int64_t>(count);
  return static_cast<std::size_t>((((index + step) % n) + n) % n);
}

std::optional<std::string> slider_step(const zone::MenuFieldData& data, std::string_view text, std::int32_t direction) {
  const float min = menu_roles::minimum(data);
  const float max = menu_roles::maximum(data);
  // Written as a negation so that a NaN bound fails it too; std::clamp needs ordered bounds.
  if (!(min <= max)) return std::nullopt;
  const float step = (max - min) / 20;
  const auto read = util::parse_float(util::trim(text));
  // Unreadable or NaN text starts from the default. Clamping comes after the step, so a value
  // outside the range is brought back within it.
  const float current = read && !std::isnan(*read) ? *read : menu_roles::default_value(data);
  const float next = std::clamp(current + static_cast<float>(direction) * step, min, max);
  return gsc::format_float(next);
}

// The direction plays no part. Text that is not a number counts as off, so "abc" becomes "1".
std::string yes_no_step(std::string_view text) {
  const auto read = util::parse_double(util::trim(text));
  return read && *read != 0 ? "0" : "1";  // NaN is not 0
}

std::string multi_step(const zone::MenuMulti& data, std::string_view text, std::int32_t direction) {
  // At least 1, so that wrapped never divides by zero.
  const std::size_t count = static_cast<std::size_t>(std::max(menu_roles::choice_count(data), 1));
  const auto current = multi_choice_index(data, text);
  // Without a match the step counts from entry 0: of four entries, -1 gives 3 and +1 gives 1.
  const std::size_t next = current ? wrapped(static_cast<std::int64_t>(*current), direction, count)
                                   : wrapped(0, direction, count);
  if (menu_roles::choices_are_texts(data) != 0) {
    const auto& texts = menu_roles::choice_texts(data);
    // The declared count can exceed the stored entries; an index past them, or a null entry,
    // writes empty text.
    return next < texts.size() && texts[next] ? *texts[next] : std::string();
  }
  const auto& values = menu_roles::choice_values(data);
  return gsc::format_float(next < values.size() ? values[next] : 0.0f);
}

}  // namespace

bool is_edit_field(std::uint32_t type) { return type == 4 || type == 9 || type == 16 || type == 17 || type == 18; }

void step_item_value(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item, std::int32_t direction) {
  const zone::MenuItem& def = item_def(ui, menu, item);
  const auto& dvar = menu_roles::dvar(def);
  if (!dvar) return;
  const std::string text = env.dvar_text(*dvar);
  std::optional<std::string> value;
  switch (def.type) {
    case kItemTypeSliderValue:
      if (const auto* data = data_of<zone::MenuFieldData>(def)) value = slider_step(*data, text, direction);
      break;
    case kItemTypeYesNo: value = yes_no_step(text); break;
    case kItemTypeMultiChoice:
      if (const auto* data = data_of<zone::MenuMulti>(def)) value = multi_step(*data, text, direction);
      break;
    case kItemTypeDvarChoice:
      // For this type the data is a dvar's name, and the environment lists the choices under it.
      if (const auto* name = std::get_if<zone::SharedText>(&def.type_data); name && *name) {
        const std::vector<std::string> choices = env.dvar_choices(**name);
        if (!choices.empty()) {
          // The index is written, not the choice's text. Unknown text counts as index 0 before the
          // step.
          value = fmt::format("{}", wrapped(static_cast<std::int64_t>(choice_index(choices, text)), direction,
                                            choices.size()));
        }
      }
      break;
    default: break;
  }
  // The write comes first, so that the action script runs with the new value in place.
  if (value) env.set_dvar(*dvar, *value);
  if (const auto& script = menu_roles::script(def, menu_roles::ItemScript::Action)) {
    menu_action(ui, env, menu, item, *script);
  }
}

void slider_from_cursor(UiState& ui, UiEnv& env, std::size_t menu, std::size_t item) {
  const zone::MenuItem& def = item_def(ui, menu, item);
  const auto& dvar = menu_roles::dvar(def);
  const auto* data = data_of<zone::MenuFieldData>(def);
  if (!dvar || !data) return;
  const UiRect& r = ui.menus[menu].items[item].rect;
  float x = r.x + def.text_align_x;
  // The bar takes 84 units with 6 on each side, 96 in all; what the item has left over shifts it
  // for centred or right alignment.
  const float spare = r.w - 96;
  switch (def.text_align & 3) {
    case 1: x += spare * 0.5f; break;
    case 2: x += spare; break;
    default: break;
  }
  // Only the horizontal extent is used, hence the zero y and height.
  const PixelRect bar = place_rect(ui.placement, x + 6, 0, 84, 0, r.align_x, r.align_y);
  // The floor of 1 on the width keeps a collapsed bar from dividing by zero.
  const float fraction = std::clamp((ui.cursor[0] - bar.x) / std::max(bar.w, 1.0f), 0.0f, 1.0f);
  const float min = menu_roles::minimum(*data);
  const float max = menu_roles::maximum(*data);
  env.set_dvar(*dvar, gsc::format_float(min + fraction * (max - min)));
}

void begin_edit(UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item) {
  const auto& dvar = menu_roles::dvar(item_def(ui, menu, item));
  std::string text = dvar ? env.dvar_text(*dvar) : std::string();
  // Clears the flag on each item of this menu, so that one field at a time takes text.
  for (ItemState& other : ui.menus[menu].items) other.editing = 0;
  std::string repaired;
  std::string_view rest = util::as_utf8(text, repaired);
  // The cursor counts characters, not bytes, and the parts of a colour code count like other text.
  std::uint64_t chars = 0;
  while (!rest.empty()) {
    rest.remove_prefix(util::decode_one(rest).length);
    ++chars;
  }
  ItemState& state = ui.menus[menu].items[item];
  state.edit_cursor = chars;
  state.edit_scroll = 0;
  // Moved only after the count, since rest may view this string's bytes.
  state.edit_text = std::move(text);
  state.editing = 1;
  ui.edit_overwrite = 1;
}

bool finish_bind(UiState& ui, UiEnv& env, std::string_view key) {
  if (!ui.bind_wait) return false;
  // The pair is copied, so the reset cannot disturb it. The wait ends whatever the key or the
  // item's command, so no path below leaves the menu capturing keys.
  const auto [menu, item] = *ui.bind_wait;
  ui.bind_wait.reset();
  const auto& command = menu_roles::dvar(item_def(ui, menu, item));
  // An empty command would make the bind an unbind.
  if (!command || command->empty()) return true;
  const std::vector<std::string> keys = env.keys_for_command(*command);
  if (key == "backspace") {
    for (const std::string& bound : keys) env.bind_key(bound, {});
    return true;
  }
  // With two keys bound, both are released even if the pressed key is one of them, which leaves
  // just the new key.
  if (keys.size() >= 2) {
    for (const std::string& bound : keys) env.bind_key(bound, {});
  }
  env.bind_key(key, *command);
  return true;
}

std::size_t choice_index(std::span<const std::string> choices, std::string_view text) {
  std::string repaired;
  const std::string_view trimmed = util::trim_unicode(util::as_utf8(text, repaired));
  std::string_view digits = trimmed;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // One leading plus is accepted but no minus: "-1" and a lone "+" go on to the text comparison.
  if (!digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t value = 0;
    bool overflow = false;
    for (const char c : digits) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying, because unsigned arithmetic would wrap silently and could yield
      // a small, valid-looking index.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        overflow = true;
        break;
      }
      value = value * 10 + digit;
    }
    // A number at or past the count may still be a choice's own text, so it falls through to the
    // comparison.
    if (!overflow && value < choices.size()) return static_cast<std::size_t>(value);
  }
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].size() == trimmed.size() && util::iequals(choices[i], trimmed)) return i;
  }
  return 0;
}

std::optional<std::size_t> multi_choice_index(const zone::MenuMulti& data, std::string_view text) {
  const std::int32_t declared = menu_roles::choice_count(data);
  if (declared <= 0) return std::nullopt;
  const std::size_t count = std::min(static_cast<std::size_t>(declared), kChoiceLimit);
  if (menu_roles::choices_are_texts(data) != 0) {
    const auto& texts = menu_roles::choice_texts(data);
    for (std::size_t i = 0; i < count; ++i) {
      if (texts[i] && texts[i]->size() == text.size() && util::iequals(*texts[i], text)) return i;
    }
    return std::nullopt;
  }
  // Unreadable text becomes NaN, which fails the comparison below for each entry, so nothing
  // matches.
  const float wanted = util::parse_float(util::trim(text)).value_or(std::numeric_limits<float>::quiet_NaN());
  const auto& values = menu_roles::choice_values(data);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::fabs(values[i] - wanted) < 0.0001f) return i;
  }
  return std::nullopt;
}

std::size_t step_over_char(std::u32string_view text, std::size_t position) {
  const std::size_t end = text.size();
  // A caret without a digit after it is an ordinary character.
  const auto colour_at = [&](std::size_t p) { return p + 1 < end && text[p] == U'^' && text[p + 1] >= U'0' && text[p + 1] <= U'9'; };
  while (colour_at(position)) position += 2;
  if (position >= end) return end;
  // Codes after the character are passed as well: in "a^1b", position 0 goes to 3 and 1 goes to 4.
  std::size_t next = position + 1;
  while (colour_at(next)) next += 2;
  return std::min(next, end);
}

}  // namespace ui
