/*
 * Checks the number readers and writers against tables of words and values. The reader tables mix
 * accepted words with near misses, because a word must be consumed whole or give nullopt. The
 * writer tables concentrate on where the layout changes, and the double one also reads each text
 * back. NaN is tested outside the loops where values are compared, since it equals nothing, itself
 * included.
 */
#include "util/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace util {
namespace {

TEST(Decimal, SignsDigitsAndRange) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> as_i32;
    std::optional<std::uint8_t> as_u8;
  };
  // Each word is read as both types, which shows where they part: "256" fits only the wider one,
  // and "-0" is refused for the unsigned type because of its sign, though its value would fit. One
  // past the largest value, as in "2147483648", gives nullopt instead of wrapping. Leading zeros
  // do not mean octal, so "007" is 7.
  const Case cases[] = {
      {"0", 0, 0},
      {"+7", 7, 7},
      {"-7", -7, std::nullopt},
      {"-0", 0, std::nullopt},
      {"255", 255, 255},
      {"256", 256, std::nullopt},
      {"2147483647", 2147483647, std::nullopt},
      {"2147483648", std::nullopt, std::nullopt},
      {"-2147483648", INT32_MIN, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"--1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1x", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"007", 7, 7},
  };
  for (const Case& c : cases) {
    // Names the word in a failure message, which would otherwise show only the two results.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal<std::int32_t>(c.text), c.as_i32);
    EXPECT_EQ(parse_decimal<std::uint8_t>(c.text), c.as_u8);
  }
}

TEST(Decimal, ListingIntegersTakeHexAndWrapLikeUnsigned) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
  };
  // "0xffffffff" stays 4294967295 because the result has 64 bits, while sixteen f digits fill all
  // of them and give -1. "18446744073709551616" is 2^64, one more than the unsigned magnitude can
  // hold, so it is refused and not wrapped to 0. "1f" fails because hex digits need the prefix.
  const Case cases[] = {
      {"12", 12},  {"-7", -7},         {"+3", 3},         {"0x1F", 31},             {"-0x10", -16},
      {"0xffffffff", 0xffffffff},      {"0xffffffffffffffff", -1}, {"0", 0},    {"0x", std::nullopt},
      {"", std::nullopt}, {"-", std::nullopt}, {"--1", std::nullopt}, {"0x-1", std::nullopt}, {"1f", std::nullopt},
      {"0x1g", std::nullopt}, {"18446744073709551616", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_listing_integer(c.text), c.value);
  }
}

TEST(Decimal, ShortestFloatsWithoutExponent) {
  struct Case {
    float value;
    std::string_view text;
  };
  // Floats near 123456789 lie 8 apart, so the literal is stored as 123456792. The eight digits
  // 12345679 are enough to identify it, and the layout pads them with one zero to 123456790.
  const Case cases[] = {
      {0.0f, "0"},         {2500.0f, "2500"},         {0.5f, "0.5"},     {-60.5f, "-60.5"},
      {1e-7f, "0.0000001"}, {3e9f, "3000000000"},     {0.1f, "0.1"},
      // Past 2^24 a float's exact digits are not its shortest ones.
      {1e16f, "10000000000000000"}, {123456789.0f, "123456790"}, {-3.4028235e38f, "-340282350000000000000000000000000000000"},
      {1.4e-45f, "0.000000000000000000000000000000000000000000001"}, {-0.0f, "-0"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortest_decimal(c.value), c.text) << c.text;
  EXPECT_EQ(shortest_decimal(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(shortest_decimal(-std::numeric_limits<float>::infinity()), "-inf");
}

TEST(Decimal, FloatsReadWholeWords) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string_view text;
    std::optional<float> value;
  };
  // The last two words are out of range and also have trailing text: the range error must not hide
  // the extra character and let them through as infinity or zero.
  const Case cases[] = {
      {"10", 10.0f},   {"-2.5", -2.5f}, {"+.5", 0.5f},  {"5.", 5.0f},      {"1e3", 1000.0f}, {"1E-2", 0.01f},
      {"inf", kInf},   {"-Infinity", -kInf}, {"1e40", kInf}, {"-1e-50", -0.0f}, {"", std::nullopt},
      {"+", std::nullopt}, {"--1", std::nullopt}, {"1e", std::nullopt}, {"0x10", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt}, {"abc", std::nullopt}, {"1e40 ", std::nullopt}, {"1e-50x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Exact comparison works here because the parser and the compiler's literal both round to the
    // nearest float.
    EXPECT_EQ(parse_float(c.text), c.value);
  }
  const auto nan = parse_float("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(Decimal, DoublesReadWholeWordsBeyondTheFloatRange) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  // 1e300 would be infinite as a float but is finite here. 1e400 lies above the largest double,
  // about 1.8e308, and 1e-400 below half the smallest one, so they read as infinity and zero.
  const Case cases[] = {
      {"1e12", 1e12},    {"-3.9", -3.9},     {"1e300", 1e300},  {"1e400", kInf},        {"-1e-400", -0.0},
      {"INF", kInf},     {"+.5", 0.5},       {"", std::nullopt}, {"-+1", std::nullopt}, {"1e", std::nullopt},
      {"7.9 ", std::nullopt}, {"yes", std::nullopt}, {"1e400 ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_double(c.text), c.value);
  }
  const auto nan = parse_double("nan");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(Decimal, ShortestDoublesRoundTrip) {
  struct Case {
    double value;
    std::string_view text;
  };
  // The plain form ends at both sides of the table: 0.00001 has a point position of -4 and stays
  // plain, 0.000001 has -5 and takes an exponent. At the other end 1234567890123456 has 16 digits
  // before the point and stays plain, while 1e16 would need 17.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {250.0, "250"},
      {0.1, "0.1"},
      {16.6667, "16.6667"},
      {123456.789, "123456.789"},
      {0.001234, "0.001234"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000"},
      {1234567890123456.0, "1234567890123456"},
      {1e16, "1e16"},
      {1.8446744073709552e19, "1.8446744073709552e19"},
      {-2.5e300, "-2.5e300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = shortest_double(c.value);
    EXPECT_EQ(text, c.text);
    // strtod is a reader independent of this module, so the shortened digits are shown to lose
    // nothing.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value);
  }
  // Kept out of the table because NaN would fail the loop's round-trip comparison.
  EXPECT_EQ(shortest_double(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(shortest_double(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
}  // namespace util
