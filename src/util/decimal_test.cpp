#include "util/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace util {
namespace {

TEST(Decimal, SignsDigitsAndRange) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> as_i32;
    std::optional<std::uint8_t> as_u8;
  };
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
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal<std::int32_t>(c.text), c.as_i32);
    EXPECT_EQ(parse_decimal<std::uint8_t>(c.text), c.as_u8);
  }
}

}  // namespace
}  // namespace util
