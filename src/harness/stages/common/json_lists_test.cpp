// The driver's debug notation: the text forms its failure texts quote values in.
#include "harness/stages/common/json_lists.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace harness::stages {
namespace {

// Json(3) and Json(3.0) must stay apart in the text, as Number(3) and Number(3.0). The NUL string
// is built with an explicit length, because a plain literal would end before its first byte. The
// last object is given "b" first and expects "a\n" first, since the library sorts keys.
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

// Comparing texts rather than doubles matters here: -0.0 equals 0.0 as a number, and NaN equals
// nothing, not even itself.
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
  // Entry 0 has one letter too many, entry 1 differs in case and entry 2 is a bare string, so none
  // of them may match. Entries 3 and 4 both carry the exact name, and the earlier one must win.
  const Json steps = Json::parse(R"([
    {"step": "shot=homes", "ok": true},
    {"step": "Shot=home", "ok": true},
    "shot=home",
    {"step": "shot=home", "ok": true, "lit_fraction": 0.4},
    {"step": "shot=home", "ok": false}
  ])");
  // Compares addresses, so it also proves that the result is the record inside `steps` and not a
  // copy.
  EXPECT_EQ(first_step_named(steps, "shot=home"), &steps[3]);
  EXPECT_EQ(first_step_named(Json::array(), "shot=home"), nullptr);
  EXPECT_EQ(first_step_named(Json::object(), "shot=home"), nullptr);
}

// Every reader of a count takes the same values: a parsed number is unsigned, one built in code signed.
TEST(CountRule, ANonNegativeIntegerOfEitherKindElseNone) {
  using Json = nlohmann::json;
  struct Case {
    Json value;
    std::optional<std::uint64_t> count;
  };
  // The largest 64-bit value fits only the unsigned kind, so it catches a reader that goes through
  // a signed number. 3.0 is refused although it is whole, because the kind the value is stored as
  // decides.
  const Case cases[] = {
      {Json(std::uint64_t{7}), 7},
      {Json(std::int64_t{7}), 7},
      {Json(0), 0},
      {Json::parse("18446744073709551615"), std::numeric_limits<std::uint64_t>::max()},
      {Json(-1), std::nullopt},
      {Json(2.5), std::nullopt},
      {Json(3.0), std::nullopt},
      {Json("3"), std::nullopt},
      {Json(true), std::nullopt},
      {Json(), std::nullopt},
      {Json::array({1}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(whole_count(&c.value), c.count);
    EXPECT_EQ(count_or_zero(&c.value), c.count.value_or(0));
    EXPECT_EQ(is_positive_count(&c.value), c.count.value_or(0) > 0);
  }
  // A null pointer stands for a member that was not found.
  EXPECT_EQ(whole_count(nullptr), std::nullopt);
  EXPECT_EQ(count_or_zero(nullptr), 0u);
  EXPECT_FALSE(is_positive_count(nullptr));
}

// orvik's control host answers a ping with "frame"; a program that says "frames" is read first.
TEST(PingFrames, FramesElseFrameElseNone) {
  using Json = nlohmann::json;
  struct Case {
    std::string_view reply;
    std::uint64_t frames;
  };
  // With both members present the 5 of "frames" wins over the 9 of "frame". The -2 and the text
  // "5" are found but are no counts, so they give 0 just as a missing member does, and an array
  // has no members to find.
  const Case cases[] = {
      {R"({"ok": true, "frames": 5})", 5},
      {R"({"ok": true, "frame": 5})", 5},
      {R"({"frames": 5, "frame": 9})", 5},
      {R"({"ok": true})", 0},
      {R"({"frame": -2})", 0},
      {R"({"frame": "5"})", 0},
      {R"([5])", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(ping_frame_count(Json::parse(c.reply)), c.frames);
  }
}

}  // namespace
}  // namespace harness::stages
