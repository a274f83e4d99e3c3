// A test world for the game rules' traces (header only, included by *_test.cpp files only): axis-aligned
// boxes with their contents and surface type, belonging to the world or to an entity (a door's brush
// model, a script model), answered as the collision world answers line traces. It stands behind the
// server fixture's entity world; players are traced by game::trace itself.
//
//   game::testing::Scene scene = game::testing::box_room();
//   scene.boxes.push_back(game::testing::wall_x(300.0f, 8.0f, game::testing::kConcrete));
//   scene.install(*f.game);
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "server/core/game.h"
#include "server/core/testing/server_fixture.h"
#include "sim/weapon/table.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace server::game::testing {

inline constexpr std::uint8_t kConcrete = 5;
inline constexpr std::uint8_t kWood = 21;
inline constexpr std::uint32_t kSolid = 0x1;
inline constexpr std::uint32_t kShootThrough = 0x10;  // bullets on the simple path run on

struct SceneBox {
  Vec3 mins{};
  Vec3 maxs{};
  std::uint32_t contents = kSolid;
  std::uint8_t surface = 0;
  std::uint32_t surface_bits = 0;  // further surface flags (0x4 no exit hole, 0x10 shoot through, ...)
  std::uint16_t entity = kWorldEntity;
};

struct Scene {
  std::vector<SceneBox> boxes;

  WorldTrace trace(const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask) const {
    WorldTrace best;
    for (const SceneBox& box : boxes) {
      if ((box.contents & mask) == 0 || (box.entity == pass && pass != kWorldEntity)) continue;
      float enter = -std::numeric_limits<float>::infinity();
      float exit = std::numeric_limits<float>::infinity();
      Vec3 normal{};
      bool missed = false;
      for (int axis = 0; axis < 3 && !missed; ++axis) {
        const float d = end[axis] - start[axis];
        if (std::fabs(d) < 1e-9f) {
          missed = start[axis] < box.mins[axis] || start[axis] > box.maxs[axis];
          continue;
        }
        float near = ((d > 0 ? box.mins[axis] : box.maxs[axis]) - start[axis]) / d;
        float far = ((d > 0 ? box.maxs[axis] : box.mins[axis]) - start[axis]) / d;
        if (near > enter) {
          enter = near;
          normal = {};
          normal[axis] = d > 0 ? -1.0f : 1.0f;
        }
        exit = std::min(exit, far);
        missed = enter > exit;
      }
      if (missed || exit < 0.0f || enter > 1.0f) continue;
      if (enter < 0.0f) {
        best.start_solid = true;
        if (exit < 1.0f) continue;  // it leaves the box: only the start was in solid
        best.all_solid = true;
        enter = 0.0f;
      }
      if (best.entity != kNoEntity && enter >= best.fraction) continue;
      best.fraction = enter;
      best.normal = normal;
      best.contents = box.contents;
      best.surface_flags = (static_cast<std::uint32_t>(box.surface) << 20) | box.surface_bits;
      best.entity = box.entity;
    }
    return best;
  }

  // A box swept from start to end: the line trace against the scene's boxes grown by the box.
  WorldTrace sweep(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                   std::uint32_t mask) const {
    Scene grown;
    grown.boxes = boxes;
    for (SceneBox& box : grown.boxes) {
      for (int axis = 0; axis < 3; ++axis) {
        box.mins[axis] -= maxs[axis];
        box.maxs[axis] -= mins[axis];
      }
    }
    return grown.trace(start, end, pass, mask);
  }

  // A box placed at a point: solid when it overlaps a world box of the scene or the box of an in-use entity
  // whose contents the mask names (the pass entity left out), which it then names.
  BoxPlacement test_position(const LevelState& level, const Vec3& point, const Vec3& mins, const Vec3& maxs,
                             std::uint16_t pass, std::uint32_t mask) const {
    const auto overlaps = [&](const Vec3& lo, const Vec3& hi) {
      for (int axis = 0; axis < 3; ++axis) {
        if (point[axis] + maxs[axis] <= lo[axis] || point[axis] + mins[axis] >= hi[axis]) return false;
      }
      return true;
    };
    for (std::size_t n = 0; n < level.entities.size(); ++n) {
      const GameEntity& e = level.entities[n];
      if (!e.in_use() || n == pass || (e.contents & mask) == 0) continue;
      const Vec3 lo = {e.origin[0] + e.mins[0], e.origin[1] + e.mins[1], e.origin[2] + e.mins[2]};
      const Vec3 hi = {e.origin[0] + e.maxs[0], e.origin[1] + e.maxs[1], e.origin[2] + e.maxs[2]};
      if (overlaps(lo, hi)) return {true, static_cast<std::uint16_t>(n)};
    }
    for (const SceneBox& box : boxes) {
      if (box.entity == kWorldEntity && (box.contents & mask) != 0 && overlaps(box.mins, box.maxs)) {
        return {true, kWorldEntity};
      }
    }
    return {};
  }

  // The fixture's line and point traces answer from this scene (which must outlive the fixture's use).
  void install(server::testing::RecordingGame& game) const {
    game.line_trace = [this](const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask) {
      return trace(start, end, pass, mask);
    };
    game.box_sweep = [this](const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                            std::uint32_t mask) { return sweep(start, end, mins, maxs, pass, mask); };
  }
  // Box placements too, against the scene's world boxes and the level's entities as they stand.
  void install_positions(server::testing::RecordingGame& game, const LevelState& level) const {
    game.position_test = [this, &level](const Vec3& point, const Vec3& mins, const Vec3& maxs, std::uint16_t pass,
                                        std::uint32_t mask) { return test_position(level, point, mins, maxs, pass, mask); };
    game.bounds_from_links = true;
  }
};

// A wall across the x axis from x to x + thickness, 2,048 units wide and high.
inline SceneBox wall_x(float x, float thickness, std::uint8_t surface, std::uint32_t contents = kSolid) {
  return {.mins = {x, -1024.0f, -1024.0f}, .maxs = {x + thickness, 1024.0f, 1024.0f}, .contents = contents,
          .surface = surface};
}

// A room 2,048 units square on a floor at z = 0, walls of concrete 16 thick, and a door: the brush model of
// entity `door` filling a gap in the east wall.
inline Scene box_room(std::uint16_t door = kNoEntity) {
  Scene scene;
  scene.boxes.push_back({.mins = {-1040, -1040, -16}, .maxs = {1040, 1040, 0}, .surface = kConcrete});
  scene.boxes.push_back({.mins = {-1040, -1040, 0}, .maxs = {-1024, 1040, 512}, .surface = kConcrete});
  scene.boxes.push_back({.mins = {1024, -1040, 0}, .maxs = {1040, -64, 512}, .surface = kConcrete});
  scene.boxes.push_back({.mins = {1024, 64, 0}, .maxs = {1040, 1040, 512}, .surface = kConcrete});
  scene.boxes.push_back({.mins = {-1040, -1040, 0}, .maxs = {1040, -1024, 512}, .surface = kConcrete});
  scene.boxes.push_back({.mins = {-1040, 1024, 0}, .maxs = {1040, 1040, 512}, .surface = kConcrete});
  if (door != kNoEntity) {
    scene.boxes.push_back({.mins = {1024, -64, 0}, .maxs = {1040, 64, 128}, .surface = kWood, .entity = door});
  }
  return scene;
}

// The item scene: weapons that lie in the world need their assets as well as the weapon table, for their
// world models and the names pickup prints show. Each record gets a world model "world_<name>" and a
// display name "<NAME>" unless it has its own; the table is built from the same records.
inline void use_item_weapons(server::testing::ServerFixture& f, std::vector<testkit::WeaponRecord> records) {
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> zone;
  for (testkit::WeaponRecord& record : records) {
    const std::string name = *record.record().refs.name;
    if (!assets::zone::weapon_roles::world_models(record.record().refs)[0]) record.world_model("world_" + name);
    if (!assets::zone::weapon_roles::display_name(record.record().refs)) {
      std::string shown = name;
      for (char& c : shown) c = util::to_upper(c);
      record.display_name(shown);
    }
    zone.push_back(record.shared());
    f.content->weapon_assets[util::to_lower(name)] = zone.back();
  }
  auto table = sim::weapon::weapon_table::build_from_list(zone);
  ASSERT_TRUE(table.has_value());
  f.server->weapons = std::move(*table);
}

// A turret model: tag_aim 50 above its base, tag_flash 40 ahead of tag_aim, tag_player 30 behind the base.
inline constexpr std::string_view kTurretModel = "turret_mg";
inline void add_turret_model(content::ContentRegistry& registry) {
  testkit::RegistryFiller(registry, content::zone_tag::kCommon)
      .model(kTurretModel, std::vector<testkit::ModelBone>{{.name = "tag_origin"},
                                                          {.name = "tag_aim", .parent = 0, .offset = {0, 0, 50}},
                                                          {.name = "tag_flash", .parent = 1, .offset = {40, 0, 0}},
                                                          {.name = "tag_player", .parent = 0, .offset = {-30, 0, 0}}});
}

}  // namespace server::game::testing
