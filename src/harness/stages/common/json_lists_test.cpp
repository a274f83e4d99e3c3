// The driver's debug notation: the text forms its failure texts quote values in.
#include "harness/stages/common/json_lists.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace harness::stages {
namespace {

TEST(DebugNotation, ValuesAsTheJsonLibrarysStructure) {
  using Json = nlohmann::json;
  struct Case {
    Json value;
    std::string_view text;
  };
  const Case cases[] = {
      {Json(), "Null"},
      {Json(false), "Bool(false)"},
      {Json(3), "Number(3)"},
      {Json(-3), "Number(-3)"},
      {Json(3.0), "Number(3.0)"},
      {Json(0.5), "Number(0.5)"},
      {Json(1e21), "Number(1e21)"},
      {Json(std::nan("")), "Number(NaN)"},
      {Json("a\"b\\"), R"(String("a\"b\\"))"},
      {Json("\x01"), R"(String("\u{1}"))"},
      {Json(std::string("\0", 1)), R"(String("\0"))"},
      {Json::array({1, "x", Json::array()}), R"(Array [Number(1), String("x"), Array []])"},
      {Json{{"b", 2.5}, {"a\n", nullptr}}, R"(Object {"a\n": Null, "b": Number(2.5)})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(debug_text(c.value), c.text);
  }
}

TEST(DebugNotation, AFloatAlwaysShowsAFraction) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {5.0, "5.0"},
      {4.999, "4.999"},
      {-0.0, "-0.0"},
      {1e21, "1e21"},
      {1.5e-7, "1.5e-7"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(debug_number(c.value), c.text);
  }
}

// A step record is found by its exact step name, first one first; entries that are no record are passed over.
TEST(StepRecords, TheFirstRecordOfThatName) {
  using Json = nlohmann::json;
  const Json steps = Json::parse(R"([
    {"step": "shot=homes", "ok": true},
    {"step": "Shot=home", "ok": true},
    "shot=home",
    {"step": "shot=home", "ok": true, "lit_fraction": 0.4},
    {"step": "shot=home", "ok": false}
  ])");
  EXPECT_EQ(first_step_named(steps, "shot=home"), &steps[3]);
  EXPECT_EQ(first_step_named(Json::array(), "shot=home"), nullptr);
  EXPECT_EQ(first_step_named(Json::object(), "shot=home"), nullptr);
}

}  // namespace
}  // namespace harness::stages
