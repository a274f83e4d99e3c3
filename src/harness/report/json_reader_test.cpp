/*
 * Checks the reader by the exact text of its faults and the kind of each value it returns. Short
 * documents go through StageReport::from_json when a record's rules matter, and through read_any
 * when any JSON will do; one test peeks at a bare Cursor. Places are compared to the column, so a
 * change in how events are recorded or counted shows here.
 */
#include "harness/report/json_reader.h"

#include <string>

#include <gtest/gtest.h>

#include "harness/report/stage_report.h"

namespace harness::json {
namespace {

using Json = nlohmann::json;

util::Result<Json> any(std::string_view text) { return read_document<Json>(text, read_any); }

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonReader, FaultsSayWhereInTheDocument) {
  struct Case {
    std::string text;
    std::string error;
  };
  // A place is the last byte of the token at fault: in the first case two spaces and the six bytes
  // of the repeated key give column 8. In the third the digit is byte 10, and that is the place
  // given even though a number ends only when the comma after it is seen.
  const Case cases[] = {
      {"{\n  \"name\": \"a\",\n  \"name\": \"b\"\n}", "duplicate field `name` at line 3 column 8"},
      {"{\n  \"name\": \"a\",\n  \"status\": \"passed\",\n  \"wall_ms\": true}",
       "invalid type: boolean `true`, expected f64 at line 4 column 17"},
      // A wrong value is found before the syntax error that follows it, as a reader working through the text
      // finds it.
      {R"({"name": 5, )", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"name": "a" "status"})",
       "syntax error while parsing object - unexpected string literal; expected '}' at line 1 column 21"},
      {R"({"name": "a", "status": "passed", "wall_ms": 1e400})",
       "number overflow parsing '1e400' at line 1 column 50"},
      {"{\"name\": \"\xff\"}",
       "syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xff' at line 1 column 11"},
      {"{\"name\": \"a\", \"status\": \"passed\"}  \n  {\"x\": 1}", "trailing characters at line 2 column 3"},
      {R"({"name": "a", "status": "passed"}x)", "trailing characters at line 1 column 34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = StageReport::from_json(c.text);
    // ASSERT leaves the whole test, so a document that is wrongly accepted never reaches
    // read.error() below.
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, c.error);
  }
}

TEST(JsonReader, NestingStopsAt128Levels) {
  EXPECT_TRUE(any(nested(128)).has_value());
  EXPECT_EQ(any(nested(129)).error().message, "recursion limit exceeded at line 1 column 129");
  // The report's own object is one of the levels.
  const std::string report = R"({"name": "a", "status": "passed", "environment": )";
  EXPECT_TRUE(StageReport::from_json(report + nested(127) + "}").has_value());
  // The text before the brackets is 49 bytes long, so the 128th bracket, which opens level 129, is
  // byte 177.
  EXPECT_EQ(StageReport::from_json(report + nested(128) + "}").error().message,
            "recursion limit exceeded at line 1 column 177");

  // The innermost empty array is a level too: 128 wraps make 129 levels, and deep[0] has exactly
  // 128.
  Json deep = Json::array();
  for (int i = 0; i < 128; ++i) deep = Json::array({deep});
  EXPECT_EQ(read_value<Json>(deep, read_any).error().message, "recursion limit exceeded");
  EXPECT_TRUE(read_value<Json>(deep[0], read_any).has_value());
}

TEST(JsonReader, AnyValueKeepsNumberFormsAndTheLastOfTwoKeys) {
  // The fourth number is 2^64, one more than an unsigned 64-bit integer holds, so it must come
  // back as a float.
  const auto read = any(R"({"a": 1, "b": [5, -5, 5.0, 18446744073709551616, "x", null, true], "a": {"c": []}})");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ((*read)["a"], Json::parse(R"({"c": []})"));
  const Json& b = (*read)["b"];
  EXPECT_TRUE(b[0].is_number_unsigned());
  EXPECT_TRUE(b[1].is_number_integer() && b[1].get<std::int64_t>() == -5);
  EXPECT_TRUE(b[2].is_number_float());
  EXPECT_TRUE(b[3].is_number_float());
  EXPECT_EQ(b[4], "x");
  EXPECT_TRUE(b[5].is_null());
  EXPECT_EQ(b[6], true);
}

TEST(JsonReader, UnexpectedValuesInTheirWords) {
  struct Case {
    std::string text;
    std::string word;
  };
  const Case cases[] = {
      {"null", "null"},
      {"false", "boolean `false`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"12.0", "floating point `12.0`"},
      {"1e300", "floating point `1e300`"},
      {R"("a\"b\n")", R"(string "a\"b\n")"},
      {"{}", "map"},
      {"[]", "sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Cursor cursor = Cursor::of_text(c.text);
    const auto event = cursor.peek();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(unexpected(**event), c.word);
  }
}

}  // namespace
}  // namespace harness::json
