/*
 * Checks the conversions between the expression language's values and plain text, integers, floats
 * and truth, and the shared storage behind Text. Most tests are tables of input and expected
 * result that dwell on the edges: saturation, NaN, infinities, empty text and cuts inside a
 * character. No menu state is needed, since the functions are called directly.
 */
#include "client/ui/expr/value.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "client/ui/expr/testing/fake_env.h"

namespace ui::expr {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SharedText, CopiesShareAndOutliveTheOriginal) {
  Text copy;
  {
    const Text original(std::string(100, 'x'));
    copy = original;
    const Text again(copy);
    // Comparing the data pointers proves sharing; comparing contents would also pass if each copy
    // had its own buffer.
    EXPECT_EQ(again.view().data(), original.view().data());
  }
  // Both original and again are gone by now, so copy has to keep the storage alive by itself.
  EXPECT_EQ(copy.view(), std::string(100, 'x'));
  const Text& same = copy;
  copy = same;  // assigning a text to itself keeps it
  EXPECT_EQ(copy.view().size(), 100u);
  Text moved(std::move(copy));
  EXPECT_EQ(moved.view().size(), 100u);
  EXPECT_TRUE(Text().empty());
  EXPECT_TRUE(Text("").empty());
}

TEST(TextToInt, DigitsAfterAnOptionalSignSaturated) {
  // The lowest int32 is written as -2147483647 - 1 because 2147483648 does not fit an int. The
  // white space literal is split before the 8, or the hex escape would swallow it as another
  // digit. In "- 3" the sign does not touch a digit, so the result is 0.
  const std::pair<std::string_view, std::int32_t> cases[] = {
      {" 42 ", 42},           {"12abc", 12},         {"-7", -7},       {"+5", 5},
      {"-", 0},               {"", 0},               {"abc", 0},       {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1}, {"-99999999999", -2147483647 - 1}, {"1.9", 1},
      {"\xE3\x80\x80" "8\xC2\xA0", 8},  // Unicode white space at both ends
      {"- 3", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(text_to_int(text), value) << text;
}

TEST(TextToFloat, TheLongestLeadingNumber) {
  // An exponent without digits is left out, so "1e+" reads as 1, and "0x10" stops at the x after
  // reading 0.
  const std::pair<std::string_view, double> cases[] = {
      {"  -1.5e2x", -150}, {"+.5", 0.5}, {"12abc", 12}, {"1e", 1},      {"1e+", 1},  {"2.", 2},
      {"abc", 0},          {".", 0},     {"-", 0},      {"", 0},        {"inf", 0},  {"nan", 0},
      {"1e999", HUGE_VAL}, {"-1e999", -HUGE_VAL},       {"1e-999", 0},  {"0x10", 0}, {"1E3", 1000},
      {"2.5.1", 2.5},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(text_to_float(text), value) << text;
}

TEST(ValueText, SixDecimalsForFloats) {
  EXPECT_EQ(value_text(std::int32_t{-12}), "-12");
  EXPECT_EQ(value_text(1.5f), "1.500000");
  EXPECT_EQ(value_text(-0.25f), "-0.250000");
  EXPECT_EQ(value_text(Text("as is")), "as is");
}

TEST(ValueInt, FloatsTruncateAndSaturate) {
  EXPECT_EQ(value_int(2.9f), 2);
  EXPECT_EQ(value_int(-2.9f), -2);
  // 3e9 lies above the int32 range, where a plain cast would be undefined behaviour.
  EXPECT_EQ(value_int(3e9f), 2147483647);
  EXPECT_EQ(value_int(-kInf), -2147483647 - 1);
  EXPECT_EQ(value_int(kNaN), 0);
  EXPECT_EQ(value_int(Text(" 17x")), 17);
}

TEST(StringValue, CutAtAWholeCharacterWithin255Bytes) {
  // The text has 254 + 2 = 256 bytes; keeping 255 would leave half a character, so the result
  // drops to 254.
  const std::string split = std::string(254, 'a') + "\xC3\xA9";  // é straddles byte 255
  EXPECT_EQ(std::get<Text>(string_value(split)).view(), std::string(254, 'a'));
  EXPECT_EQ(std::get<Text>(string_value(std::string(300, 'b'))).view().size(), 255u);
}

TEST(Narrow, PastTheFloatRangeIsInfinity) {
  EXPECT_EQ(narrow(1e300), kInf);
  EXPECT_EQ(narrow(-1e300), -kInf);
  EXPECT_EQ(narrow(0.5), 0.5f);
}

TEST(FloatText, SixSignificantDigitsWithAnExponentOutsideMinusFourToFive) {
  // Rounding comes before the choice of form: 999999.5 rounds to 1000000 and takes an exponent,
  // while 99999.96 rounds to 100000 and stays plain.
  const std::pair<float, std::string_view> cases[] = {
      {0.1f, "0.1"},         {100, "100"},         {1234567, "1.23457e+06"}, {1e-5f, "1e-05"},
      {-2.5f, "-2.5"},       {123456, "123456"},   {999999.5f, "1e+06"},     {0.0001f, "0.0001"},
      {1e20f, "1e+20"},      {0, "0"},             {-0.0f, "-0"},            {kNaN, "nan"},
      {kInf, "inf"},         {-kInf, "-inf"},      {0.3333333f, "0.333333"}, {99999.96f, "100000"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(float_text(value), text) << text;
}

TEST(LocalValues, EachKindReadsAsTextNumberIntegerAndTruth) {
  struct Case {
    std::optional<LocalValue> value;
    std::string text;
    float number;
    std::int32_t integer;
    bool truth;
  };
  // A float is true when it is not zero, even if its integer is 0, but a text goes by its integer:
  // 0.5f is true and " 0.5" is false.
  const Case cases[] = {
      {std::nullopt, "", 0, 0, false},
      {LocalValue{std::int32_t{-5}}, "-5", -5, -5, true},
      {LocalValue{0.5f}, "0.5", 0.5f, 0, true},
      {LocalValue{-0.0f}, "-0", 0, 0, false},
      {LocalValue{3e9f}, "3e+09", 3e9f, 2147483647, true},
      {LocalValue{kNaN}, "nan", kNaN, 0, true},
      {LocalValue{std::string("12abc")}, "12abc", 12, 12, true},
      {LocalValue{std::string(" 0.5")}, " 0.5", 0.5f, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(local_text(c.value), c.text);
    const float number = local_number(c.value);
    // NaN never equals itself, so EXPECT_EQ would fail on a correct result.
    if (std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(number));
    } else {
      EXPECT_EQ(number, c.number);
    }
    EXPECT_EQ(local_int(c.value), c.integer);
    EXPECT_EQ(local_bool(c.value), c.truth);
  }
}

TEST(TrimNumber, OnlyAfterAPoint) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1.500", "1.5"}, {"2.000", "2"}, {"100", "100"}, {"0.0", "0"}, {"1.", "1"}, {"", ""}, {"0.05", "0.05"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_number_text(in), out) << in;
}

}  // namespace
}  // namespace ui::expr
