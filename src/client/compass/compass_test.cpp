#include "client/compass/compass.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "logging/capture.h"

namespace compass {
namespace {

TEST(CompassMaps, ExtentsInTheNorthYawFrame) {
  struct Case {
    std::string_view name;
    std::string_view description;
    std::string_view yaw;
    std::optional<CompassMap> want;
    bool warns;
  };
  const Case cases[] = {
      {"yaw 0", "\"compass_map_mp_x\" 0 0 -1000 -1000", "0", CompassMap{"compass_map_mp_x", 0, 0, 1000, 1000, 0}, false},
      {"yaw 90 turns an extent negative", "\"compass_map_mp_x\" 0 0 -1000 -1000", "90", std::nullopt, true},
      {"the corners the wrong way round", "\"m\" 0 0 1000 1000", "0", std::nullopt, true},
      {"a yaw word counts 0", " \"m\"\t0 0 -1000 -1000 ", "north", CompassMap{"m", 0, 0, 1000, 1000, 0}, false},
      {"yaw 180, text trimmed", "\"m\" 10 20 1010 1020", " 180 ", CompassMap{"m", 10, 20, 1000, 1000, 180}, false},
      {"blank", " \t ", "0", std::nullopt, false},
      {"empty", "", "", std::nullopt, false},
      {"no quotes", "m 0 0 -1000 -1000", "0", std::nullopt, true},
      {"no closing quote", "\"m 0 0 -1000 -1000", "0", std::nullopt, true},
      {"three numbers", "\"m\" 0 0 -1000", "0", std::nullopt, true},
      {"five numbers", "\"m\" 0 0 -1000 -1000 5", "0", std::nullopt, true},
      {"a word among the numbers", "\"m\" 0 0 x -1000", "0", std::nullopt, true},
      {"an empty material", "\"\" 0 0 -1000 -1000", "0", std::nullopt, true},
      {"a flat picture", "\"m\" 0 0 -1000 0", "0", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<CompassMap> map;
    const auto events = logging::capture_events([&] { map = parse_minimap(c.description, c.yaw); });
    if (c.want) {
      ASSERT_TRUE(map);
      EXPECT_EQ(map->material, c.want->material);
      EXPECT_EQ(map->corner_x, c.want->corner_x);
      EXPECT_EQ(map->corner_y, c.want->corner_y);
      EXPECT_NEAR(map->extent_a, c.want->extent_a, 0.05);
      EXPECT_NEAR(map->extent_b, c.want->extent_b, 0.05);
      EXPECT_EQ(map->north_yaw, c.want->north_yaw);
    } else {
      EXPECT_FALSE(map);
    }
    ASSERT_EQ(events.size(), c.warns ? 1u : 0u);
    if (c.warns) {
      EXPECT_EQ(events[0].message, "minimap configstring does not describe a usable map, no compass map");
      EXPECT_EQ(events[0].target, "orvik::compass");
      EXPECT_EQ(events[0].field("minimap"), c.description);
    }
  }
}

}  // namespace
}  // namespace compass
