#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gsc/ops.h"

namespace gsc {
namespace {

TEST(ScriptText, FloatText) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float f;
    std::string_view text;
  };
  const Case cases[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::quiet_NaN(), "nan"},
      {inf, "inf"},
      {-inf, "-inf"},
      {1.0f, "1"},
      {0.5f, "0.5"},
      {-2.5f, "-2.5"},
      {100.0f, "100"},
      {0.1f, "0.1"},  // the float is slightly above 0.1
      {1.0f / 3.0f, "0.333333"},
      {2.0f / 3.0f, "0.666667"},
      {123456.0f, "123456"},
      {100000.0f, "100000"},
      {999999.0f, "999999"},
      {999999.9f, "1.00000e+06"},  // rounds up to the next power of ten: scientific
      {1000000.0f, "1.00000e+06"},
      {1234567.0f, "1.23457e+06"},
      {1e10f, "1.00000e+10"},
      {-1e10f, "-1.00000e+10"},
      {0.0001f, "0.0001"},
      {0.00001f, "1.00000e-05"},
      {0.000099999f, "9.99990e-05"},
      {0.00012345678f, "0.000123457"},
      {1e-40f, "9.99995e-41"},  // subnormal
      {3.4028235e38f, "3.40282e+38"},
      {16777217.0f, "1.67772e+07"},
      {1.5f, "1.5"},
      {12.25f, "12.25"},
      {-0.000123f, "-0.000123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ops::float_text(c.f), c.text);
  }
}

TEST(ScriptText, PrintText) {
  struct Case {
    Value v;
    std::string_view text;
  };
  const Case cases[] = {
      {Value(), "undefined"},
      {Value::make_int(-5), "-5"},
      {Value::make_int(-2147483647 - 1), "-2147483648"},
      {Value::make_float(0.5f), "0.5"},
      {value::new_string("Hello \"x\""), "Hello \"x\""},
      {Value::make_text(ValueKind::LocalizedString, value::make_text("MP_SCORE")), "MP_SCORE"},
      {Value::make_vector(1.5f, 2, 3), "(1.5, 2, 3)"},
      {Value::make_vector(-0.0f, 1e-5f, 1e6f), "(-0, 1.00000e-05, 1.00000e+06)"},
      {value::new_array(), "array"},
      {value::new_object(0, 0), "entity"},
      {value::new_object(0, 4), "object"},
      {value::new_object(0, 6), "object"},
      {Value::make_function(2), "function"},
      {Value::make_text(ValueKind::Animation, value::make_text("pb_run")), "animation"},
      {Value::make_text(ValueKind::AnimTree, value::make_text("mp")), "animtree"},
      {Value::make_reference(RefTarget{}), "reference"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(value::print_text(c.v), c.text);
  }
  EXPECT_EQ(value::vector_text(0.1f, -2, 100000), "(0.1, -2, 100000)");
}

}  // namespace
}  // namespace gsc
