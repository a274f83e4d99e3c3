/*
 * Pins down the lenient reading of key types and spawn values: odd lines drop out, keys match in
 * any case, and malformed numbers still convert. Each test calls the parsing functions directly on
 * literal text, so neither needs a server or a map.
 */
#include "server/core/entity_string.h"

#include <gtest/gtest.h>

namespace server::game {
namespace {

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
  // Only count, origin and speed remain: "bool" is no known type, "string" has no key and the
  // commented line is empty after the cut. The lookups above cannot show this, because a missing
  // key also reads as String.
  EXPECT_EQ(types.size(), 3u);
}

TEST(SpawnValues, ConvertByType) {
  const gsc::Value vector = spawn_var_value(SpawnFieldType::Vector, "1 2");
  ASSERT_EQ(vector.kind(), gsc::ValueKind::Vector);
  EXPECT_EQ(vector.as_vector().x, 1.0f);
  EXPECT_EQ(vector.as_vector().y, 2.0f);
  EXPECT_EQ(vector.as_vector().z, 0.0f);
  // Repeated spaces separate like one, and the fourth number is ignored.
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

}  // namespace
}  // namespace server::game
