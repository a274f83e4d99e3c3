#include "server/core/entity_string.h"

#include <gtest/gtest.h>

namespace server::game {
namespace {

std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  while (const auto token = next_entity_token(text)) out.emplace_back(*token);
  return out;
}

TEST(EntityTokens, SplitsBracesQuotedAndBareWords) {
  EXPECT_EQ(tokens(R"({ "classname" "worldspawn" })"),
            (std::vector<std::string>{"{", "classname", "worldspawn", "}"}));
  EXPECT_EQ(tokens(R"(key"value")"), (std::vector<std::string>{"key", "value"}));
  // Unicode white space separates tokens as ASCII white space does.
  EXPECT_EQ(tokens("a\u00a0b\u3000c"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(EntityTokens, UnclosedQuoteEndsAndLeavesTheCursor) {
  std::string_view cursor = R"(  "open text)";
  EXPECT_EQ(next_entity_token(cursor), std::nullopt);
  EXPECT_EQ(cursor, R"(  "open text)");
}

TEST(EntityString, ParsesBlocksInOrderKeepingRepeatedKeys) {
  const auto parsed = parse_entity_string(
      "{\n\"classname\" \"worldspawn\"\n}\n{ \"origin\" \"1 2 3\" \"targetname\" \"a\" \"targetname\" \"b\" }\n{ }");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ((*parsed)[0], (SpawnPairs{{"classname", "worldspawn"}}));
  EXPECT_EQ((*parsed)[1], (SpawnPairs{{"origin", "1 2 3"}, {"targetname", "a"}, {"targetname", "b"}}));
  EXPECT_TRUE((*parsed)[2].empty());
  EXPECT_EQ(parse_entity_string("")->size(), 0u);
  // A quoted brace is a brace; braces are not delimiters, so "{}" is one word.
  EXPECT_EQ(parse_entity_string(R"("{" "k" "v" "}")")->size(), 1u);
}

TEST(EntityString, DamagedTextsFailWithTheirReason) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"{ a b c }", "entity string ends inside an entity"},
      {R"({ "key")", "entity string ends after a key"},
      {R"({ "key" })", "entity string ends inside an entity"},
      {"x { }", R"(expected { in entity string, found "x")"},
      {"{}", R"(expected { in entity string, found "{}")"},
      {"{ } \"a\\b\"", R"(expected { in entity string, found "a\\b")"},
      {"{ } \"\n\"", R"(expected { in entity string, found "\n")"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_entity_string(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(EntityString, IllFormedBytesAreReplacedNotRefused) {
  const auto parsed = parse_entity_string("{ \"name\" \"a\xff\" }");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ((*parsed)[0][0].second, "a\xef\xbf\xbd");
}

TEST(FieldTypes, ReadsTypedLinesSkippingTheRest) {
  const FieldTypes types = parse_field_types(
      "int Count\r\n"
      "vector origin // where it stands\n"
      "float speed extra words\n"
      "bool flag\n"
      "string\n"
      "// float commented\n"
      "int speed\n");
  EXPECT_EQ(field_type(types, "count"), SpawnFieldType::Int);
  EXPECT_EQ(field_type(types, "ORIGIN"), SpawnFieldType::Vector);
  EXPECT_EQ(field_type(types, "speed"), SpawnFieldType::Int);  // the later line wins
  EXPECT_EQ(field_type(types, "flag"), SpawnFieldType::String);
  EXPECT_EQ(field_type(types, "commented"), SpawnFieldType::String);
  EXPECT_EQ(types.size(), 3u);
}

TEST(SpawnValues, ConvertByType) {
  const gsc::Value vector = spawn_var_value(SpawnFieldType::Vector, "1 2");
  ASSERT_EQ(vector.kind(), gsc::ValueKind::Vector);
  EXPECT_EQ(vector.as_vector().x, 1.0f);
  EXPECT_EQ(vector.as_vector().y, 2.0f);
  EXPECT_EQ(vector.as_vector().z, 0.0f);
  const gsc::Value extra = spawn_var_value(SpawnFieldType::Vector, " 4  5 6 7");
  EXPECT_EQ(extra.as_vector().z, 6.0f);

  const gsc::Value integer = spawn_var_value(SpawnFieldType::Int, "12abc");
  ASSERT_EQ(integer.kind(), gsc::ValueKind::Int);
  EXPECT_EQ(integer.as_int(), 12);
  const gsc::Value letters = spawn_var_value(SpawnFieldType::Float, "abc");
  ASSERT_EQ(letters.kind(), gsc::ValueKind::Float);
  EXPECT_EQ(letters.as_float(), 0.0f);
  const gsc::Value text = spawn_var_value(SpawnFieldType::String, "mp_ruins");
  ASSERT_EQ(text.kind(), gsc::ValueKind::String);
}

TEST(SpawnValues, LookupIgnoresCaseAndTakesTheFirst) {
  const SpawnPairs pairs{{"ClassName", "a"}, {"classname", "b"}};
  EXPECT_EQ(spawn_var(pairs, "classname"), "a");
  EXPECT_EQ(spawn_var(pairs, "origin"), std::nullopt);
}

}  // namespace
}  // namespace server::game
