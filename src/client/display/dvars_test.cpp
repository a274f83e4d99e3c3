#include "client/display/dvars.h"

#include <array>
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
    EXPECT_EQ(cvar::read_colour(dvars, "r_clearColor"), c.out);
  }
}

}  // namespace
}  // namespace display
