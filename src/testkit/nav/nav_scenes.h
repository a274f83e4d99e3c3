// Maps for navigation and bot tests, built on the clip-map builder, each with the spawn points a map's
// entity string would give. Scenes isolate one probe rule each; the arena is a small deathmatch room
// (2,048 × 1,024, cover, a step, a ramp, sixteen mp_tdm_spawn points); large_map() tiles two-storey
// blocks with stairs, ladders and mantle crates (8 × 8 tiles make about 100,000 nodes).
//
//   testkit::NavScene scene = testkit::nav_arena();
//   auto world = sim::world::new_world(scene.builder.shared());
//   auto graph = nav::build(*world, scene.spawns);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "testkit/clipmap/clipmap_builder.h"

namespace testkit {

struct NavScene {
  ClipMapBuilder builder;
  std::vector<Vec3> spawns;
  std::string entities() const;  // a worldspawn and one mp_tdm_spawn per spawn point
};

// A map entity string: a worldspawn block, then one block of that classname per origin.
std::string spawn_entity_string(const std::vector<Vec3>& origins, std::string_view classname = "mp_tdm_spawn");

// A closed room of [-half_x, half_x] × [-half_y, half_y], floor top at 0, walls up to `height`.
ClipMapBuilder open_room(float half_x, float half_y, float height = 256);

// A raised block of `rise` over x in [kBlockX, kBlockX + 128], y in [-128, 128]: a step (18), a ledge (30).
inline constexpr float kBlockX = 64;
NavScene block_scene(float rise);
// A passage of `clearance` under a slab over x in [kBlockX, kBlockX + 128], the whole room wide.
NavScene low_passage_scene(float clearance);
// A ramp rising `rise` over x in [kBlockX, kBlockX + run], y in [-128, 128], onto a platform of that height.
NavScene ramp_scene(float rise, float run);
// A platform of `height` over x in [kBlockX, kBlockX + 128] whose face at x = kBlockX is a ladder.
NavScene ladder_scene(float height);
// A ledge of kLedgeHeight whose wall allows mantling on (a block) or over (a thin fence with floor behind).
NavScene mantle_scene(bool over);
// Two halves of a room joined by a corridor `width` wide and 512 long along x, from y = 0.
NavScene corridor_scene(float width);
// A main room with a small room beside it, `cells` 32-unit cells big, joined by a door the 32-unit grid
// cannot pass (the 16-unit island search can); a spawn point in each.
NavScene island_scene(int cells_x, int cells_y, bool pillar);
NavScene nav_arena();
// Two 128-unit floor pads 200,000 units apart along both x and y, a spawn point on each: a grid over them
// is larger than a build allows.
NavScene far_pads_scene();
NavScene large_map(int tiles = 8);

}  // namespace testkit
