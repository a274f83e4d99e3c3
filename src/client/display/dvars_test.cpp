/*
 * Checks the dvar readers against tables of text and expected value, each case on a fresh
 * FakeDvars so that no value leaks into the next. The cases centre on the fallbacks: what a
 * missing dvar, an empty text, a bad word or a number out of range turns into.
 */
#include "client/display/dvars.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "client/display/testing/fake_dvars.h"

namespace display {
namespace {

using testing::FakeDvars;
using Vec3 = std::array<float, 3>;

TEST(DvarReaders, ReadVec3KeepsTheDefaultOfEachBadWord) {
  struct Case {
    std::optional<std::string_view> text;
    Vec3 out;
  };
  const Vec3 defaults{1.1f, 1.05f, 0.85f};
  const Case cases[] = {
      {std::nullopt, defaults},
      {"", defaults},
      {"0.5 0.25 2", {0.5f, 0.25f, 2.0f}},
      {"0.5 inf 2", {0.5f, 1.05f, 2.0f}},
      {"nan -inf x", defaults},
      {"  3\t4", {3.0f, 4.0f, 0.85f}},
      {"1 2 3 4", {1.0f, 2.0f, 3.0f}},
      {"-7", {-7.0f, 1.05f, 0.85f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.value_or("(missing)")));
    FakeDvars dvars;
    // Stored in mixed case and read back in lower case, so the case-blind name lookup is covered
    // too. A case without text stores nothing and tests the missing dvar.
    if (c.text) dvars.values["r_filmTweakLightTint"] = std::string(*c.text);
    EXPECT_EQ(cvar::read_vec3(dvars, "r_filmtweaklighttint", defaults), c.out);
  }
}

TEST(DvarReaders, ReadColourHoldsEachWordAndZeroesTheRest) {
  struct Case {
    std::optional<std::string_view> text;
    Vec3 out;
  };
  const Case cases[] = {
      {std::nullopt, {0, 0, 0}},
      {"", {0, 0, 0}},
      {"2 -1 0.25", {1.0f, 0.0f, 0.25f}},
      {"0.5 x inf", {0.5f, 0.0f, 0.0f}},
      {"0.1 0.2 0.3 1", {0.1f, 0.2f, 0.3f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.value_or("(missing)")));
    FakeDvars dvars;
    if (c.text) dvars.values["r_clearColor"] = std::string(*c.text);
    // The arrays compare exactly, so "0.1" must parse to the same float as the literal 0.1f.
    EXPECT_EQ(cvar::read_colour(dvars, "r_clearColor"), c.out);
  }
}

TEST(DisplayDvars, WindowCoordinatesAreSignedDecimalsHeldToTheDesktop) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> value;
  };
  // 2147483647 is the largest value that still parses, and so is clamped; one more no longer fits
  // and gives none.
  const Case cases[] = {
      {"40", 40},          {" -12 ", -12},       {"+12", 12},          {"-5000", -4096},
      {"5000", 4096},      {"2147483647", 4096}, {"2147483648", std::nullopt},
      {"+", std::nullopt}, {"-", std::nullopt},  {"12px", std::nullopt}, {"1.5", std::nullopt},
      {"", std::nullopt},  {"+-3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const testing::FakeDvars dvars{{"vid_xpos", c.text}};
    EXPECT_EQ(dvar_coordinate(dvars, "VID_XPOS"), c.value);
  }
  // A table without the dvar gives none, as the empty text does above.
  EXPECT_EQ(dvar_coordinate(testing::FakeDvars{}, "vid_xpos"), std::nullopt);
}

}  // namespace
}  // namespace display
