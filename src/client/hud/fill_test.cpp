/*
 * Table-driven checks of the text helpers: the bindable-key test, the key label and the
 * comma-separated line splitter. Each case pairs a literal input with its exact result, so no game
 * state or HUD view is needed.
 */
#include "client/hud/fill.h"

#include <gtest/gtest.h>

namespace hud::fill {
namespace {

// The cases the bind commands' own tests leave open.
TEST(KeyNames, EdgesOfTheKeyNameTest) {
  struct Case {
    std::string_view text;
    bool is_key;
  };
  // In the "0x" cases two bytes must follow, whatever they are: "0xzz" and the two-byte "é" pass,
  // one or three digits do not.
  const Case cases[] = {
      {"W", true},          {"w", true},          {"\xC3\xA9", true},     {"", false},
      {"0xAB", true},       {"0x\xC3\xA9", true}, {"0xzz", true},         {"0x1", false},
      {"0x123", false},     {"MOUSE4", true},     {"mouse", false},       {"mousex", false},
      {"mouse12", true},    {"aux3", true},       {"aux", false},         {"12345", true},
      {"PAD_A", true},      {"Pad_Dpad_Up", true}, {"pad_zz", false},     {"pad_", false},
      {"KP_END", true},     {"kp_star", true},    {"MWheelUp", true},     {"command", true},
      {"space", true},      {"spacebar", false},  {"f12", true},          {"12a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_key_name(c.text), c.is_key);
  }
}

TEST(KeyNames, LabelsNameTheLocalizationKey) {
  struct Case {
    std::string_view name;
    std::string_view label;
  };
  // The "é" is two bytes but one character, so it comes back without "KEY_" and with its bytes
  // unchanged.
  const Case cases[] = {
      {"space", "KEY_SPACE"},   {"pad_a", "PAD_A"},       {"PAD_A", "KEY_PAD_A"},  // "pad_" is looked for as given
      {"f", "F"},               {"kp_end", "KEY_KP_END"}, {"\xC3\xA9", "\xC3\xA9"},
      {"mouse1", "KEY_MOUSE1"}, {"", "KEY_"},             {"pad_dpad_up", "PAD_DPAD_UP"},
      {";", ";"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key_label(c.name), c.label);
  }
}

TEST(CsvLine, SplitsQuotedFields) {
  struct Case {
    std::string_view line;
    std::vector<std::string> fields;
  };
  // The no-break space and the ideographic space count as white space and are trimmed. The literal
  // with the first of them is split in two because the hex escape would otherwise take in the "a"
  // after it.
  const Case cases[] = {
      {"", {""}},
      {"a,", {"a", ""}},
      {"a, \"b, c\" ,d", {"a", "b, c", "d"}},
      {"x\"y\"z", {"xyz"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {" a ,\" b \", c", {"a", "b", "c"}},             // spaces that stood inside quotes go too
      {"\"open, never closed", {"open, never closed"}},  // an unclosed quote runs to the end
      {",,", {"", "", ""}},
      {"\xC2\xA0" "a\xE3\x80\x80,b", {"a", "b"}},
      {"r_mode,1024x768,\"\"", {"r_mode", "1024x768", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(split_csv_line(c.line), c.fields);
  }
}

}  // namespace
}  // namespace hud::fill
