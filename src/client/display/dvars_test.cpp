#include "client/display/dvars.h"

#include <gtest/gtest.h>

#include "client/display/testing/fake_dvars.h"

namespace display {
namespace {

TEST(DisplayDvars, WindowCoordinatesAreSignedDecimalsHeldToTheDesktop) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> value;
  };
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
  EXPECT_EQ(dvar_coordinate(testing::FakeDvars{}, "vid_xpos"), std::nullopt);
}

}  // namespace
}  // namespace display
