/*
 * Checks how item values change, with a recording environment holding the dvars, key binds and
 * sounds. The step tests go through stepped, which builds a one-item menu, takes one step and
 * returns the last dvar write, handing the environment back when asked. The items carry an action
 * script that plays a sound, so a recorded "stepped" proves that the script ran. The other tests
 * call the functions directly on prepared states or data, several of them over tables of cases.
 */
#include "client/ui/values.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/ui/keys.h"
#include "client/ui/roles.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"

namespace ui {
namespace {

using testing::ChoiceSpec;
using testing::ItemSpec;
using testing::MenuSpec;
using testing::RecordingEnv;
using Strings = std::vector<std::string>;

// The rect gives the slider test its geometry: x 100 and width 200. Passing none for the dvar
// still leaves the action script in place, which the test of items without a dvar relies on.
ItemSpec value_item(std::uint32_t type, std::optional<std::string> dvar = "ui_value") {
  ItemSpec s{.name = "value", .type = type,
             .window = {.rect = {.x = 100, .y = 100, .w = 200, .h = 20}, .initial_flags = kItemShown}};
  s.dvar = std::move(dvar);
  s.scripts[static_cast<std::size_t>(menu_roles::ItemScript::Action)] = "play stepped";
  return s;
}

// One menu with one item, so the tests address it as menu 0, item 0.
UiState state_with(const ItemSpec& item) {
  return testing::state_of({MenuSpec{.name = "options", .window = {.rect = {.x = 0, .y = 0, .w = 640, .h = 480}}, .items = {item}}});
}

// The dvar's text after one step from `before`; none when nothing was written.
std::optional<std::string> stepped(const ItemSpec& item, const std::string& before, std::int32_t direction,
                                   RecordingEnv* seen = nullptr) {
  UiState ui = state_with(item);
  RecordingEnv env;
  env.dvars["ui_value"] = before;
  // Choices are listed for r_mode alone, so an item naming another dvar finds none.
  env.choices["r_mode"] = {"640x480", "800x600", "1024x768", "1280x720", "1920x1080"};
  step_item_value(ui, env, 0, 0, direction);
  // Copied out before the early return, so that callers can inspect the sounds even when nothing
  // was written.
  if (seen) *seen = env;
  if (env.dvar_writes.empty()) return std::nullopt;
  return env.dvar_writes.back().second;
}

// A range of 0 to 1 makes one notch 0.05. Reversed and NaN ranges must produce no write at all,
// not a clamped value.
TEST(StepItemValue, SlidersMoveByATwentiethClampedAndFallBackToTheirDefault) {
  ItemSpec unit = value_item(kItemTypeSliderValue);
  unit.min_max = std::array<float, 2>{0, 1};
  unit.default_value = 0.5f;
  ItemSpec reversed = unit;
  reversed.min_max = std::array<float, 2>{1, 0};
  ItemSpec not_a_number = unit;
  not_a_number.min_max = std::array<float, 2>{0, std::numeric_limits<float>::quiet_NaN()};
  struct Case {
    const ItemSpec* item;
    std::string before;
    std::int32_t direction;
    std::optional<std::string> after;
  };
  // "loud" and the empty text start from the default 0.5, giving 0.55 and 0.45; four notches at
  // once from 0.5 give 0.7.
  const Case cases[] = {
      {&unit, "0.97", 1, "1"},       // clamped at the maximum
      {&unit, " 0.2 ", 1, "0.25"},   // trimmed
      {&unit, "0.02", -1, "0"},      // clamped at the minimum
      {&unit, "loud", 1, "0.55"},    // a word steps from the default
      {&unit, "", -1, "0.45"},
      {&unit, "0.5", 4, "0.7"},
      {&reversed, "0.5", 1, std::nullopt},  // no defined range: left alone
      {&not_a_number, "0.5", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    RecordingEnv env;
    // This call fills env, so it must come before the check of the sounds.
    EXPECT_EQ(stepped(*c.item, c.before, c.direction, &env), c.after);
    EXPECT_EQ(env.sounds, Strings{"stepped"});  // the action script runs either way
  }
}

// Zero, words and empty text count as off and turn on. NaN counts as on, because it compares
// unequal to zero.
TEST(StepItemValue, YesNoFlipsOnlyANonZeroNumber) {
  struct Case {
    std::string before;
    std::string after;
  };
  const Case cases[] = {{"0.0", "1"}, {"abc", "1"}, {"", "1"}, {"2", "0"}, {" 1 ", "0"}, {"-0.5", "0"}, {"nan", "0"}};
  for (const Case& c : cases) EXPECT_EQ(stepped(value_item(kItemTypeYesNo), c.before, 1), c.after) << c.before;
}

TEST(StepItemValue, MultipleChoicesWrapAndStartFromTheDirectionWithoutAMatch) {
  ItemSpec words = value_item(kItemTypeMultiChoice);
  // Labels and texts differ in case, so the expected values also show that the text is written and
  // not the label.
  words.choices = ChoiceSpec{.labels = {"Off", "Low", "High", "Max"}, .texts = {"off", "low", "high", "max"}};
  ItemSpec numbers = value_item(kItemTypeMultiChoice);
  // With write_texts off the entries are numbers, matched with a tolerance: 0.50001 finds 0.5 and
  // steps on to 1.
  numbers.choices = ChoiceSpec{.labels = {"A", "B", "C"}, .values = {0, 0.5f, 1}, .write_texts = false};
  ItemSpec short_list = value_item(kItemTypeMultiChoice);
  // Declares three entries but gives one text, so stepping by 2 from "a" lands on index 2, which
  // has no text.
  short_list.choices = ChoiceSpec{.labels = {"A", "B"}, .texts = {"a"}, .count = 3};
  struct Case {
    const ItemSpec* item;
    std::string before;
    std::int32_t direction;
    std::string after;
  };
  // From "off", -5 over four entries leaves a remainder of -1, which wraps to entry 3, "max". The
  // number 7 matches nothing, so -1 steps back from entry 0 to the last, 1.
  const Case cases[] = {
      {&words, "unknown", -1, "max"},  // no match: index -1 wrapped to entry 3
      {&words, "unknown", 1, "low"},
      {&words, "HIGH", 1, "max"},      // ASCII case ignored
      {&words, "max", 1, "off"},
      {&words, "off", -5, "max"},
      {&numbers, "0.50001", 1, "1"},
      {&numbers, "1", 1, "0"},
      {&numbers, "7", -1, "1"},
      {&short_list, "a", 2, ""},       // past the texts given: empty
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stepped(*c.item, c.before, c.direction), c.after) << c.before << " " << c.direction;
  }
}

TEST(StepItemValue, DvarChoicesWriteTheIndexAndNeedChoices) {
  ItemSpec modes = value_item(kItemTypeDvarChoice);
  modes.choice_dvar = "r_mode";
  ItemSpec none = value_item(kItemTypeDvarChoice);
  none.choice_dvar = "r_other";
  // Index 4 is the last of five choices, so one step wraps to 0.
  EXPECT_EQ(stepped(modes, "4", 1), "0");
  EXPECT_EQ(stepped(modes, "800X600", 1), "2");  // a choice's own text, case ignored
  // Unknown text counts as index 0, and one step back from there is 4.
  EXPECT_EQ(stepped(modes, "bogus", -1), "4");
  RecordingEnv env;
  // Without choices there is no count to wrap over, so the dvar keeps its value, yet the script
  // still runs.
  EXPECT_EQ(stepped(none, "1", 1, &env), std::nullopt);
  EXPECT_EQ(env.sounds, Strings{"stepped"});
}

TEST(StepItemValue, AnItemWithoutADvarDoesNothingAtAll) {
  // Type 1 has no stepping rule of its own. Running it beside the others shows that a missing dvar
  // ends the step before the type or the script matters.
  for (const std::uint32_t type : {kItemTypeSliderValue, kItemTypeYesNo, kItemTypeMultiChoice, 1u}) {
    RecordingEnv env;
    EXPECT_EQ(stepped(value_item(type, std::nullopt), "1", 1, &env), std::nullopt);
    EXPECT_FALSE(env.changed_anything()) << type;
  }
  RecordingEnv env;
  EXPECT_EQ(stepped(value_item(1), "1", 1, &env), std::nullopt);  // other types only run the script
  EXPECT_EQ(env.sounds, Strings{"stepped"});
}

// The range 2 to 12 is spread over 84 units: cursor 148 is 42 past the bar's start at 106, half
// way, so 7. Centred, the bar starts at 100 + 52 + 6 = 158, and cursor 179 is a quarter along, so
// 4.5.
TEST(SliderFromCursor, MapsTheCursorAlongTheBarClamped) {
  struct Case {
    std::int32_t align;
    float cursor_x;
    std::string value;
  };
  // Bar from x + 6 to x + 90 (x = 100, or 204 right-aligned: the 104 units the bar leaves over).
  const Case cases[] = {{0, 96, "2"}, {0, 106, "2"}, {0, 148, "7"}, {0, 190, "12"}, {0, 500, "12"}, {2, 231, "4.5"},
                        {1, 179, "4.5"}};
  for (const Case& c : cases) {
    ItemSpec slider = value_item(kItemTypeSliderValue);
    slider.min_max = std::array<float, 2>{2, 12};
    slider.text_align = c.align;
    UiState ui = state_with(slider);
    RecordingEnv env;
    // The y lies within the item's rect, but only x enters the value.
    ui.cursor = {c.cursor_x, 110};
    slider_from_cursor(ui, env, 0, 0);
    ASSERT_EQ(env.dvar_writes.size(), 1u);
    EXPECT_EQ(env.dvar_writes[0].second, c.value) << c.align << " " << c.cursor_x;
    EXPECT_TRUE(env.sounds.empty());  // no script runs
  }
}

TEST(BeginEdit, StartsAtTheEndOfTheDvarInCharacters) {
  ItemSpec first = value_item(4);
  ItemSpec second = value_item(4, "ui_name");
  UiState ui = testing::state_of({MenuSpec{.name = "m", .items = {first, second}}});
  RecordingEnv env;
  env.dvars["ui_name"] = "Zoë^2x";
  // Starts with the other field editing and overwrite off, so the checks below fail if begin_edit
  // leaves either as it was.
  ui.menus[0].items[0].editing = 1;
  ui.edit_overwrite = 0;
  begin_edit(ui, env, 0, 1);
  const ItemState& state = ui.menus[0].items[1];
  EXPECT_EQ(state.edit_text, "Zoë^2x");
  // The "ë" takes two bytes in UTF-8, so a count of bytes would give 7.
  EXPECT_EQ(state.edit_cursor, 6u);
  EXPECT_EQ(state.edit_scroll, 0u);
  EXPECT_EQ(state.editing, 1);
  EXPECT_EQ(ui.menus[0].items[0].editing, 0);
  EXPECT_EQ(ui.edit_overwrite, 1);
}

TEST(FinishBind, ACommandKeepsAtMostTwoKeysAndBackspaceUnbinds) {
  ItemSpec bind = value_item(kItemTypeBind, "+attack");
  UiState ui = state_with(bind);
  RecordingEnv env;
  EXPECT_FALSE(finish_bind(ui, env, "F"));  // nothing waits
  EXPECT_TRUE(env.bind_calls.empty());

  // CTRL's command differs in case yet must count as a second key of +attack; otherwise F would
  // join MOUSE1 instead of replacing both. G belongs to another command and has to survive.
  env.binds = {{"MOUSE1", "+attack"}, {"CTRL", "+ATTACK"}, {"G", "+frag"}};
  // Activating the bind item sets bind_wait, and each captured key clears it, so this is repeated
  // before every capture.
  activate_item(ui, env, 0, 0, true);
  ASSERT_TRUE(ui.bind_wait);
  EXPECT_TRUE(finish_bind(ui, env, "F"));
  EXPECT_FALSE(ui.bind_wait);
  EXPECT_EQ(env.keys_for_command("+attack"), Strings{"F"});  // the third key replaced both
  EXPECT_EQ(env.binds.at("G"), "+frag");

  activate_item(ui, env, 0, 0, true);
  EXPECT_TRUE(finish_bind(ui, env, "MOUSE2"));
  EXPECT_EQ(env.keys_for_command("+attack"), (Strings{"F", "MOUSE2"}));  // a second key joins the first

  activate_item(ui, env, 0, 0, true);
  // Cleared after the activation, so that the list compared below holds just the unbinding calls:
  // one per key, each with an empty command.
  env.bind_calls.clear();
  EXPECT_TRUE(finish_bind(ui, env, "backspace"));
  EXPECT_TRUE(env.keys_for_command("+attack").empty());
  EXPECT_EQ(env.bind_calls, (std::vector<std::pair<std::string, std::string>>{{"F", ""}, {"MOUSE2", ""}}));

  ItemSpec no_command = value_item(kItemTypeBind, std::nullopt);
  UiState other = state_with(no_command);
  // Set by hand, so the test does not depend on how activation treats an item without a command.
  other.bind_wait = std::pair{std::size_t{0}, std::size_t{0}};
  env.bind_calls.clear();
  // The key is still consumed, but no bind call may follow, since an empty command would unbind
  // the key.
  EXPECT_TRUE(finish_bind(other, env, "F"));
  EXPECT_TRUE(env.bind_calls.empty());
}

TEST(ChoiceIndex, NumbersBelowTheCountThenTextsThenZero) {
  const Strings choices = {"Low", "Medium", "High"};
  struct Case {
    std::string text;
    std::size_t index;
  };
  // "3" equals the count, so it is no index and matches no text either. "+2" reads as 2, while a
  // lone "+" has no digits. The long run of nines exceeds 64 bits and must not wrap to a low
  // index.
  const Case cases[] = {{" 1 ", 1}, {"high", 2}, {"3", 0}, {"-1", 0}, {"+2", 2}, {"", 0}, {"+", 0},
                        {"99999999999999999999999", 0}, {"medium", 1}};
  for (const Case& c : cases) EXPECT_EQ(choice_index(choices, c.text), c.index) << c.text;
}

TEST(MultiChoiceIndex, NumbersWithinATenThousandthAndAtMost32Texts) {
  ::assets::zone::MenuMulti numbers;
  // Entry 0 keeps its initial value, which the " 0 " case below matches.
  menu_roles::choice_count(numbers) = 3;
  menu_roles::choice_values(numbers)[1] = 0.5f;
  menu_roles::choice_values(numbers)[2] = 1;
  EXPECT_EQ(multi_choice_index(numbers, "0.50001"), 1u);
  EXPECT_EQ(multi_choice_index(numbers, " 0 "), 0u);
  // Off by 0.0002, twice the tolerance.
  EXPECT_EQ(multi_choice_index(numbers, "0.5002"), std::nullopt);
  EXPECT_EQ(multi_choice_index(numbers, "abc"), std::nullopt);

  ::assets::zone::MenuMulti texts;
  menu_roles::choices_are_texts(texts) = 1;
  // Declares 40 entries while 32 are filled. The scan stops at 32, so "V31" finds the last entry
  // it can reach.
  menu_roles::choice_count(texts) = 40;
  for (std::size_t i = 0; i < 32; ++i) {
    menu_roles::choice_texts(texts)[i] = std::make_shared<const std::string>("v" + std::to_string(i));
  }
  EXPECT_EQ(multi_choice_index(texts, "V31"), 31u);
  EXPECT_EQ(multi_choice_index(texts, " v1"), std::nullopt);  // texts are not trimmed
  // A count of zero gives no match even though the texts are still there.
  menu_roles::choice_count(texts) = 0;
  EXPECT_EQ(multi_choice_index(texts, "v1"), std::nullopt);
}

TEST(StepOverChar, StepsOverColourCodesAroundOneCharacter) {
  struct Case {
    std::u32string text;
    std::size_t from;
    std::size_t to;
  };
  // In "^1^2" the codes run to the end with no character between them, so the result is the end. A
  // caret followed by a letter or by nothing counts as a character, and position 7 of a
  // two-character text comes back as 2.
  const Case cases[] = {{U"a^1b", 0, 3}, {U"a^1b", 1, 4}, {U"a^x", 0, 1}, {U"ab^", 2, 3}, {U"ab", 2, 2}, {U"ab", 7, 2},
                        {U"^1^2", 0, 4}};
  for (const Case& c : cases) EXPECT_EQ(step_over_char(c.text, c.from), c.to) << c.from;
}

}  // namespace
}  // namespace ui
