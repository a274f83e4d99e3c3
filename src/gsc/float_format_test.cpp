/*
 * Checks format_float against a table of exact texts, covering both zeros, rounding, NaN and the
 * change between fixed and exponent form.
 */
#include "gsc/float_format.h"

#include <limits>
#include <string_view>

#include <gtest/gtest.h>

namespace gsc {
namespace {

TEST(HostFloatText, FormatFloat) {
  struct Case {
    float value;
    std::string_view text;
  };
  const Case cases[] = {
      {0.0f, "0"}, {-0.0f, "0"}, {0.5f, "0.5"}, {999999.0f, "999999"}, {100000.0f, "100000"},
      {123456.7f, "123457"}, {1000000.0f, "1e+06"}, {1234567.0f, "1.23457e+06"}, {0.1f, "0.1"},
      {0.0001f, "0.0001"}, {0.00001f, "1e-05"}, {0.000001f, "1e-06"}, {-2.5e-7f, "-2.5e-07"}, {2.5f, "2.5"},
      {-1.25f, "-1.25"}, {1.0f / 3.0f, "0.333333"}, {std::numeric_limits<float>::quiet_NaN(), "NaN"}, {3.0e38f, "3e+38"},
  };
  for (const Case& c : cases) {
    // Names the expected text in a failure, since all the cases share one assertion.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_float(c.value), c.text);
  }
}

}  // namespace
}  // namespace gsc
