/*
 * Checks the entity text reader from single tokens up to spawn points: splitting, block parsing,
 * pair lookup, the spawn filter and the cut at the clip map's NUL. The cases feed literal texts
 * straight to the public functions, so no map is read. The failure table compares whole messages,
 * so rewording an error in the parser means changing it here as well.
 */
#include "content/entity_string.h"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assets/zone/clipmap.h"

namespace content {
namespace {

using ::testing::IsEmpty;

// Drains its own copy of the view: each call moves `text` past one token until the first nullopt.
// That result stands for used-up text and for an unclosed quote alike, so a test of the latter has
// to call next_entity_token itself.
std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  while (const auto token = next_entity_token(text)) out.emplace_back(*token);
  return out;
}

TEST(EntityTokens, SplitsBracesQuotedAndBareWords) {
  EXPECT_EQ(tokens(R"({ "classname" "worldspawn" })"),
            (std::vector<std::string>{"{", "classname", "worldspawn", "}"}));
  // A quote ends a bare word even with no white space before it.
  EXPECT_EQ(tokens(R"(key"value")"), (std::vector<std::string>{"key", "value"}));
  // Unicode white space separates tokens as ASCII white space does.
  EXPECT_EQ(tokens("a\u00a0b\u3000c"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(EntityTokens, UnclosedQuoteEndsAndLeavesTheCursor) {
  std::string_view cursor = R"(  "open text)";
  EXPECT_EQ(next_entity_token(cursor), std::nullopt);
  // The cursor is assigned only when a token is returned, so even the two skipped spaces are still
  // in it.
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
  // An empty text is a success with no entities, not an error.
  EXPECT_EQ(parse_entity_string("")->size(), 0u);
  // A quoted brace is a brace; braces are not delimiters, so "{}" is one word.
  EXPECT_EQ(parse_entity_string(R"("{" "k" "v" "}")")->size(), 1u);
}

TEST(EntityString, DamagedTextsFailWithTheirReason) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Tokens inside a block are taken in twos, so an odd count turns the closing brace into a value:
  // "{ a b c }" reads as a=b and c=}, and the text then runs out where a key or brace is due. The
  // last two rows show the offending token escaped, which keeps the message on one line.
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
  // The byte 0xFF cannot occur in UTF-8; it comes back as U+FFFD, which is encoded as ef bf bd.
  EXPECT_EQ((*parsed)[0][0].second, "a\xef\xbf\xbd");
}

TEST(SpawnValues, LookupIgnoresCaseAndTakesTheFirst) {
  // The second key matches exactly, yet the first wins: position decides, not spelling.
  const SpawnPairs pairs{{"ClassName", "a"}, {"classname", "b"}};
  EXPECT_EQ(spawn_var(pairs, "classname"), "a");
  EXPECT_EQ(spawn_var(pairs, "origin"), std::nullopt);
}

TEST(SpawnPoints, SpawnClassesWithThreeFiniteNumbers) {
  // "mp_intermission" lacks "spawn" and is not the one exact name let through, and
  // "info_player_spawn" lacks the prefix. strtof reads "nan" and "inf" as numbers, so the
  // finiteness test has to reject them; "1 2 3 4" fails on what is left after the third number.
  const std::string text =
      "{ \"classname\" \"worldspawn\" }\n"
      "{ \"ClassName\" \"MP_TDM_Spawn\" \"ORIGIN\" \"1 2.5 -3\" }\n"
      "{ \"classname\" \"mp_global_intermission\" \"origin\" \" 4 5 6 \" }\n"
      "{ \"classname\" \"mp_intermission\" \"origin\" \"0 0 0\" }\n"
      "{ \"classname\" \"info_player_spawn\" \"origin\" \"0 0 0\" }\n"
      "{ \"classname\" \"mp_dm_spawn\" \"origin\" \"nan 0 0\" }\n"
      "{ \"classname\" \"mp_dm_spawn\" \"origin\" \"0 inf 0\" }\n"
      "{ \"classname\" \"mp_dm_spawn\" \"origin\" \"1 2\" }\n"
      "{ \"classname\" \"mp_dm_spawn\" \"origin\" \"1 2 3 4\" }\n"
      "{ \"classname\" \"mp_dm_spawn\" \"origin\" \"a b c\" }\n"
      "{ \"classname\" \"mp_dm_spawn\" }\n"
      "{ \"origin\" \"1 1 1\" }\n"
      "{ \"classname\" \"mp_sab_spawn_axis\" \"origin\" \"7 8 9\" }\n";
  const auto points = collect_spawn_points(text);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].classname, "mp_tdm_spawn");
  EXPECT_EQ(points[0].origin, (sim::Vec3{1, 2.5f, -3}));
  EXPECT_EQ(points[1].classname, "mp_global_intermission");
  EXPECT_EQ(points[1].origin, (sim::Vec3{4, 5, 6}));
  EXPECT_EQ(points[2].classname, "mp_sab_spawn_axis");
  // One text lacks its last brace, the other a closing quote. Either error discards the whole
  // text, even though the first had a complete set of pairs.
  EXPECT_THAT(collect_spawn_points("{ \"classname\" \"mp_tdm_spawn\" \"origin\" \"1 2 3\" "), IsEmpty());
  EXPECT_THAT(collect_spawn_points("{ \"classname\" \"mp_tdm_spawn\" \"origin\" \"1 2 3 }"), IsEmpty());
}

TEST(MapEntityText, EndsAtTheZonesNulAndIsAbsentWithoutARecord) {
  assets::zone::Clipmap map;
  EXPECT_EQ(map_entity_text(map), std::nullopt);
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  // The first two rows give their length because a view built from a bare literal would stop at
  // the first NUL. With no NUL at all, the search yields npos and the whole text is kept.
  const Case cases[] = {
      {{"{}\0", 3}, "{}"},
      {{"{}\0{\"junk\"}", 11}, "{}"},
      {"{} no terminator", "{} no terminator"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto ents = std::make_shared<assets::zone::MapEnts>();
    ents->entity_string.assign(c.bytes.begin(), c.bytes.end());
    map.map_ents = ents;
    EXPECT_EQ(map_entity_text(map), c.text);
  }
}

}  // namespace
}  // namespace content
