/*
 * Checks both argument readers against good, bad and missing words, including what a failed filter
 * name adds to the caller's lines.
 */
#include "client/sound/eq_args.h"

#include <gtest/gtest.h>

namespace sound {
namespace {

TEST(EqArgs, FilterTypesByNameWithHelpForOthers) {
  struct Case {
    std::string_view text;
    std::optional<audio::FilterKind> kind;
  };
  // The name is matched in any ASCII case but not trimmed: "bell " with its space is refused,
  // whereas float_arg accepts " 2.5 ".
  const Case cases[] = {
      {"lowpass", audio::FilterKind::Lowpass},     {"HighPass", audio::FilterKind::Highpass},
      {"lowshelf", audio::FilterKind::Lowshelf},   {"HIGHSHELF", audio::FilterKind::Highshelf},
      {"bell", audio::FilterKind::Bell},           {"", std::nullopt},
      {"notch", std::nullopt},                     {"bell ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A line already present shows that the help is appended and that a good name leaves the list
    // alone.
    std::vector<std::string> lines = {"earlier"};
    EXPECT_EQ(parse_eq_type(c.text, lines), c.kind);
    if (c.kind) {
      EXPECT_EQ(lines, std::vector<std::string>{"earlier"});
    } else {
      EXPECT_EQ(lines, (std::vector<std::string>{
                           "earlier",
                           "invalid eq type string '" + std::string(c.text) + "', it must be one of the following strings:",
                           "  lowpass", "  highpass", "  lowshelf", "  highshelf", "  bell"}));
    }
  }
}

TEST(EqArgs, FloatArgumentsAreZeroWhenMissingOrNoNumber) {
  // Index 0 holds the command's name, as in a real call, so the arguments count from 1.
  const std::vector<std::string> args = {"snd_setEqGain", " 2.5 ", "loud", "-3", ""};
  EXPECT_EQ(float_arg(args, 1), 2.5f);
  EXPECT_EQ(float_arg(args, 2), 0.0f);
  EXPECT_EQ(float_arg(args, 3), -3.0f);
  EXPECT_EQ(float_arg(args, 4), 0.0f);
  EXPECT_EQ(float_arg(args, 5), 0.0f);  // fewer arguments than the command reads
  EXPECT_EQ(float_arg({}, 0), 0.0f);
}

}  // namespace
}  // namespace sound
