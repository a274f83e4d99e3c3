#include "testkit/nav/nav_scenes.h"

#include <cmath>
#include <cstdio>

#include "testkit/entity_text.h"

namespace testkit {
namespace {

std::uint16_t floor_material(ClipMapBuilder& b) { return b.material("floor", kSurfaceConcrete, kContentsSolid); }
std::uint16_t wall_material(ClipMapBuilder& b) { return b.material("wall", surface_type(2), kContentsSolid); }

// A ramp along +x: the box [x0, x0 + run] × [y0, y1] × [0, rise] cut by the slope through its bottom-left
// and top-right edges.
void ramp(ClipMapBuilder& b, float x0, float y0, float y1, float run, float rise, std::uint16_t material) {
  const float length = std::sqrt(run * run + rise * rise);
  const Vec3 normal{-rise / length, 0, run / length};
  b.brush({x0, y0, 0}, {x0 + run, y1, rise}, material, {{normal, normal[0] * x0, material}});
}

}  // namespace

std::string spawn_entity_string(const std::vector<Vec3>& origins, std::string_view classname) {
  EntityText text;
  text.worldspawn();
  for (const Vec3& o : origins) {
    char origin[96];
    std::snprintf(origin, sizeof origin, "%g %g %g", static_cast<double>(o[0]), static_cast<double>(o[1]),
                  static_cast<double>(o[2]));
    text.entity({{"origin", origin}, {"classname", classname}});
  }
  return text.text();
}

std::string NavScene::entities() const { return spawn_entity_string(spawns); }

ClipMapBuilder open_room(float half_x, float half_y, float height) {
  ClipMapBuilder b;
  const std::uint16_t floor = floor_material(b), wall = wall_material(b);
  const float t = kWall;
  b.box({-half_x, -half_y, -t}, {half_x, half_y, 0}, floor);
  b.box({-half_x - t, -half_y - t, height}, {half_x + t, half_y + t, height + t}, wall);
  b.box({-half_x - t, -half_y - t, -t}, {-half_x, half_y + t, height}, wall);
  b.box({half_x, -half_y - t, -t}, {half_x + t, half_y + t, height}, wall);
  b.box({-half_x, -half_y - t, -t}, {half_x, -half_y, height}, wall);
  b.box({-half_x, half_y, -t}, {half_x, half_y + t, height}, wall);
  return b;
}

NavScene block_scene(float rise) {
  NavScene s{open_room(256, 256), {{-128, 0, 0}}};
  s.builder.box({kBlockX, -128, 0}, {kBlockX + 128, 128, rise}, s.builder.material("block", kSurfaceWood, kContentsSolid));
  return s;
}

NavScene low_passage_scene(float clearance) {
  NavScene s{open_room(256, 256), {{-128, 0, 0}}};
  s.builder.box({kBlockX, -256, clearance}, {kBlockX + 128, 256, 256}, s.builder.material("slab", kSurfaceConcrete, kContentsSolid));
  return s;
}

NavScene ramp_scene(float rise, float run) {
  NavScene s{open_room(512, 256), {{-128, 0, 0}}};
  const std::uint16_t m = s.builder.material("ramp", kSurfaceConcrete, kContentsSolid);
  ramp(s.builder, kBlockX, -128, 128, run, rise, m);
  s.builder.box({kBlockX + run, -128, 0}, {kBlockX + run + 128, 128, rise}, m);
  return s;
}

NavScene ladder_scene(float height) {
  NavScene s{open_room(256, 256), {{-64, 16, 0}}};
  const std::uint16_t block = s.builder.material("block", kSurfaceConcrete, kContentsSolid);
  const std::uint16_t rungs = s.builder.material("ladder", kSurfaceLadder | kSurfaceMetal, kContentsSolid);
  const std::uint16_t b = s.builder.box({kBlockX, -128, 0}, {kBlockX + 128, 128, height}, block);
  s.builder.face_material(b, 0, rungs);
  return s;
}

NavScene mantle_scene(bool over) {
  NavScene s{open_room(256, 256), {{-128, 16, 0}}};
  const std::uint32_t surface = (over ? kSurfaceMantleOver : kSurfaceMantleOn) | kSurfaceConcrete;
  const std::uint16_t ledge = s.builder.material("ledge", surface, kContentsSolid | kContentsMantle);
  // A fence is too thin to stand on: the way over lands behind it.
  s.builder.box({kBlockX, -256, 0}, {kBlockX + (over ? 8.0f : 128.0f), 256, kLedgeHeight}, ledge);
  return s;
}

NavScene corridor_scene(float width) {
  NavScene s{open_room(512, 512), {{-384, 0, 0}, {384, 0, 0}}};
  const std::uint16_t wall = s.builder.material("divider", surface_type(2), kContentsSolid);
  s.builder.box({-256, -512, 0}, {256, 0, 256}, wall);
  s.builder.box({-256, width, 0}, {256, 512, 256}, wall);
  s.spawns = {{-384, 16, 0}, {384, 16, 0}};
  return s;
}

NavScene island_scene(int cells_x, int cells_y, bool pillar) {
  // The main room is x in [-512, 0]; the island x in [32, 32 + 32 cells_x] behind a 32-unit wall at x in
  // [0, 32], whose door is 34 wide around y = 0, a cell boundary: no cell centre's box fits through.
  const float island_x = 32.0f * static_cast<float>(cells_x);
  const float y_low = -32.0f * static_cast<float>(cells_y / 2), y_high = y_low + 32.0f * static_cast<float>(cells_y);
  NavScene s{open_room(512, 512), {}};
  ClipMapBuilder& b = s.builder;
  const std::uint16_t wall = b.material("partition", surface_type(2), kContentsSolid);
  b.box({0, -512, 0}, {32, -17, 256}, wall);
  b.box({0, 17, 0}, {32, 512, 256}, wall);
  // The island's own walls, all on cell boundaries.
  const float x1 = 32.0f + island_x;
  b.box({32, -512, 0}, {512, y_low, 256}, wall);
  b.box({32, y_high, 0}, {512, 512, 256}, wall);
  b.box({x1, y_low, 0}, {512, y_high, 256}, wall);
  if (pillar) b.box({x1 - 32, y_high - 32, 0}, {x1, y_high, 256}, wall);
  s.spawns = {{-256, 16, 0}, {48, 0, 0}};
  return s;
}

NavScene far_pads_scene() {
  NavScene s;
  const std::uint16_t floor = s.builder.material("floor", 0, kContentsSolid);
  s.builder.box({-64, -64, -16}, {64, 64, 0}, floor);
  s.builder.box({200000 - 64, 200000 - 64, -16}, {200000 + 64, 200000 + 64, 0}, floor);
  s.spawns = {{0, 0, 0}, {200000, 200000, 0}};
  return s;
}

NavScene nav_arena() {
  NavScene s{open_room(1024, 512, 320), {}};
  ClipMapBuilder& b = s.builder;
  const std::uint16_t crate = b.material("crate", kSurfaceWood, kContentsSolid);
  const std::uint16_t stone = b.material("stone", kSurfaceConcrete, kContentsSolid);
  // Cover: crates and low walls spread over the floor.
  b.box({-640, -256, 0}, {-576, -192, 64}, crate);
  b.box({-640, 192, 0}, {-576, 256, 64}, crate);
  b.box({576, -256, 0}, {640, -192, 64}, crate);
  b.box({576, 192, 0}, {640, 256, 64}, crate);
  b.box({-96, -32, 0}, {96, 0, 48}, stone);
  b.box({-320, -400, 0}, {-288, -240, 96}, stone);
  b.box({288, 240, 0}, {320, 400, 96}, stone);
  // A step up onto a dais in the middle and a ramp onto a raised walk along the north wall.
  b.box({-192, 96, 0}, {192, 224, 18}, stone);
  ramp(b, -512, 352, 512, 192, 64, stone);
  b.box({-320, 352, 0}, {1024, 512, 64}, stone);
  // Two rows of eight spawn points across the south half.
  for (int k = 0; k < 16; ++k) {
    s.spawns.push_back({-880.0f + 240.0f * static_cast<float>(k % 8), k < 8 ? -448.0f : -112.0f, 0});
  }
  return s;
}

NavScene large_map(int tiles) {
  constexpr float kTile = 1024;
  const float half = kTile * static_cast<float>(tiles) / 2.0f;
  NavScene s{open_room(half, half, 384), {}};
  ClipMapBuilder& b = s.builder;
  const std::uint16_t slab = b.material("slab", kSurfaceConcrete, kContentsSolid);
  const std::uint16_t step = b.material("step", kSurfaceWood, kContentsSolid);
  const std::uint16_t rungs = b.material("ladder", kSurfaceLadder | kSurfaceMetal, kContentsSolid);
  const std::uint16_t ledge = b.material("ledge", kSurfaceMantleOn | kSurfaceConcrete, kContentsSolid | kContentsMantle);
  for (int ty = 0; ty < tiles; ++ty) {
    for (int tx = 0; tx < tiles; ++tx) {
      const float x0 = -half + kTile * static_cast<float>(tx), y0 = -half + kTile * static_cast<float>(ty);
      // The upper storey over the tile's west half; its floor is at 144.
      b.box({x0, y0, 128}, {x0 + 512, y0 + kTile, 144}, slab);
      // Stairs up to it from the east, eight steps of 18.
      for (int k = 0; k < 8; ++k) {
        const float sx = x0 + 512 + 32.0f * static_cast<float>(7 - k);
        b.box({sx, y0 + 448, 0}, {sx + 32, y0 + 576, 18.0f * static_cast<float>(k + 1)}, step);
      }
      // A platform reached only by the ladder on its west face.
      const std::uint16_t platform = b.box({x0 + 832, y0 + 768, 0}, {x0 + 992, y0 + 992, 128}, slab);
      b.face_material(platform, 0, rungs);
      // A crate to mantle onto, and cover.
      b.box({x0 + 704, y0 + 96, 0}, {x0 + 768, y0 + 160, kLedgeHeight}, ledge);
      b.box({x0 + 896, y0 + 192, 0}, {x0 + 928, y0 + 320, 64}, step);
      s.spawns.push_back({x0 + 656, y0 + 656, 0});
      s.spawns.push_back({x0 + 256, y0 + 256, 144});
    }
  }
  return s;
}

}  // namespace testkit
