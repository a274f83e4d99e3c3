/*
 * Feeds short entity texts to spawn_points_in and compares the points, then asks map_spawn_points
 * about worlds that have no text to read.
 */
#include "render/world/spawn_points.h"

#include <gtest/gtest.h>

#include "render/world/world.h"

namespace render {
namespace {

using Point = std::array<float, 3>;

TEST(MapSpawnPoints, BlocksWithAnMpSpawnClassAndThreeNumbersGiveTheirOrigin) {
  struct Case {
    std::string_view text;
    std::vector<Point> points;
  };
  // The prefix ignores case but "spawn" does not, so "MP_TDM_spawn" gives a point and
  // "mp_tdm_SPAWN" none; "mp_global_intermission" has the prefix without the word. In the text of
  // two blocks, the byte that is not valid UTF-8 must not cost either block its point, and the
  // points come in text order.
  const Case cases[] = {
      {R"({ "classname" "mp_tdm_spawn" "origin" "10 20 30" })", {{10, 20, 30}}},
      {R"({ "classname" "MP_TDM_spawn" "origin" "10 20 30" })", {{10, 20, 30}}},
      {R"({ "classname" "mp_tdm_SPAWN" "origin" "10 20 30" })", {}},
      {R"({ "classname" "mp_dm_spawn" "origin" "10 20" })", {}},
      {R"({ "classname" "mp_dm_spawn" "origin" "10 20 30 40" })", {}},
      {R"({ "classname" "mp_dm_spawn" "origin" "10 here 20 30" })", {{10, 20, 30}}},
      {R"({ "origin" "1 2 3" })", {}},
      {R"({ "classname" "info_player_start" "origin" "1 2 3" })", {}},
      {R"({ "classname" "mp_global_intermission" "origin" "1 2 3" })", {}},
      {R"({ "Origin" "4 5 6" "CLASSNAME" "mp_sab_spawn_allies" })", {{4, 5, 6}}},
      // A later malformed origin cancels an earlier one; a later classname replaces.
      {R"({ "classname" "mp_dm_spawn" "origin" "1 2 3" "origin" "1 2" })", {}},
      {R"({ "classname" "worldspawn" "origin" "1 2 3" "classname" "mp_dm_spawn" })", {{1, 2, 3}}},
      // No '}' at all: one block. A key without its value ends the block's pairs.
      {R"("classname" "mp_dm_spawn" "origin" "7 8 9")", {{7, 8, 9}}},
      {R"({ "classname" "mp_dm_spawn" "origin" "1 2 3" "angles" })", {{1, 2, 3}}},
      {R"({ "classname" "mp_dm_spawn" "origin" "1 2 3" "angles )", {{1, 2, 3}}},
      {"{ \"classname\" \"mp_dm_spawn\xff\" \"origin\" \"1 2 3\" }\n{ \"classname\" \"mp_ctf_spawn\" \"origin\" \"-1 -2 -3\" }",
       {{1, 2, 3}, {-1, -2, -3}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(spawn_points_in(c.text), c.points);
  }
}

// Covers both early returns of map_spawn_points: first no clip map at all, then a default-built
// clip map that has no map_ents.
TEST(MapSpawnPoints, AWorldWithoutEntityTextHasNone) {
  LoadedWorld world;
  EXPECT_TRUE(map_spawn_points(world).empty());
  auto clip = std::make_shared<assets::zone::Clipmap>();
  world.clip_map = clip;
  EXPECT_TRUE(map_spawn_points(world).empty());
}

}  // namespace
}  // namespace render
