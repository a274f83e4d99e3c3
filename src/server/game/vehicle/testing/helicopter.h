// A helicopter test bench (header only, included by *_test.cpp files only): the script runner's server with
// a helicopter model whose "tag_barrel" and "tag_flash" stand ahead of and below its origin, a plain model
// without them, a gun pod model with a "tag_flash" of its own to attach, vehicle definition files for a gun,
// a rocket and a grenade helicopter (and a reversed-arc one, and one whose rockets spread), those weapons in
// the server's weapon table, a player to own them, and the box room with a
// wall across it. Thinks step the level clock by 50 ms; a script watches notifies into level.log.
//
//   HelicopterBench bench;
//   const std::uint16_t heli = bench.spawn();
//   bench.watch(heli, {"goal", "near_goal"});
//   bench.think(heli, 10);
//   EXPECT_EQ(bench.log(), "near_goal goal ");
//
// FlightRecorder keeps one row per flight step for the flight tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/script/testing/script_runner.h"
#include "server/game/vehicle/flight.h"
#include "server/game/vehicle/state.h"
#include "server/game/vehicle/vehicle.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace server::game::testing {

inline constexpr std::string_view kHeliModel = "vehicle_cobra_helicopter";
inline constexpr std::string_view kPlainModel = "vehicle_crate";
inline constexpr Vec3 kBarrelOffset = {100.0f, 0.0f, -20.0f};
inline constexpr Vec3 kFlashOffset = {140.0f, 0.0f, -20.0f};
// The definitions: guns (rate 90, arcs left and right 60, up 20, down 60), rockets, grenades, reversed arcs.
inline constexpr std::string_view kGunVehicle = "cobra_mp";
inline constexpr std::string_view kRocketVehicle = "hind_mp";
inline constexpr std::string_view kGrenadeVehicle = "lobber_mp";
inline constexpr std::string_view kReversedVehicle = "bent_mp";
inline constexpr std::string_view kSpreadVehicle = "hind_loose_mp";
inline constexpr std::string_view kGun = "cobra_20mm_mp";
inline constexpr std::string_view kRocket = "hind_ffar_mp";
inline constexpr std::string_view kGrenade = "frag_grenade_mp";
// Its rockets spread kRocketSpread degrees at most.
inline constexpr std::string_view kLooseRocket = "hind_loose_ffar_mp";
inline constexpr float kRocketSpread = 5.0f;
// The pod's flash stands kPodFlashOffset from the pod's own origin, which sits on the helicopter's origin.
inline constexpr std::string_view kPodModel = "vehicle_gun_pod";
inline constexpr Vec3 kPodFlashOffset = {30.0f, 40.0f, -10.0f};
// The wall stands across x at 600 (16 thick), the helicopters spawn at the room's middle.
inline constexpr float kWallX = 600.0f;
inline constexpr Vec3 kSpawnPoint = {0.0f, 0.0f, 300.0f};

struct TurretArcs {
  float left = 60.0f;
  float right = 60.0f;
  float up = 20.0f;
  float down = 60.0f;
};

// A definition with accel 10 (176 units/s²), rotation rate 90 and the arcs, keys in mixed case.
inline std::string vehicle_file(std::string_view weapon, const TurretArcs& arcs = {}) {
  return fmt::format(
      "VEHICLEFILE\\accel\\10\\turretWeapon\\{}\\turretRotRate\\90\\turretHorizSpanLeft\\{}\\"
      "turretHorizSpanRight\\{}\\turretVertSpanUp\\{}\\turretVertSpanDown\\{}",
      weapon, arcs.left, arcs.right, arcs.up, arcs.down);
}

// A course to `goal` as setspeed and setvehgoalpos set it (speeds in units per second).
inline void set_course(VehicleState& s, const Vec3& goal, float speed, float accel, float decel, bool stop) {
  s.speed = speed;
  s.accel = accel;
  s.decel = decel;
  s.goal_position = goal;
  s.stop_at_goal = stop;
  s.flight_mode = FlightMode::ToGoal;
}

// A fresh record of the bench's gun helicopter on such a course.
inline VehicleState flying_state(const Vec3& goal, float speed, float accel, float decel, bool stop) {
  VehicleState s;
  s.def = std::make_shared<const VehicleDef>(VehicleDef{.name = "cobra_mp", .turret_weapon = {}, .accel = 176.0f});
  set_course(s, goal, speed, accel, decel, stop);
  return s;
}

struct HelicopterBench {
  explicit HelicopterBench(std::string_view extra_script = "")
      : run(std::string(kWatchScript) + std::string(extra_script)) {
    testkit::RegistryFiller(run.registry, content::zone_tag::kCommon)
        .model(kHeliModel, std::vector<testkit::ModelBone>{{.name = "tag_origin"},
                                                           {.name = "tag_barrel", .offset = kBarrelOffset},
                                                           {.name = "tag_flash", .offset = kFlashOffset}})
        .model(kPlainModel, std::vector<std::string>{"tag_origin"})
        .model(kPodModel, std::vector<testkit::ModelBone>{{.name = "tag_origin"},
                                                          {.name = "tag_flash", .offset = kPodFlashOffset}});
    auto& files = run.fixture.content->zone_files;
    files[fmt::format("vehicles/{}", kGunVehicle)] = vehicle_file(kGun);
    files[fmt::format("vehicles/{}", kRocketVehicle)] = vehicle_file(kRocket);
    files[fmt::format("vehicles/{}", kGrenadeVehicle)] = vehicle_file(kGrenade);
    files[fmt::format("vehicles/{}", kReversedVehicle)] = vehicle_file(kGun, {.left = -30, .right = -30, .up = -10, .down = -10});
    files[fmt::format("vehicles/{}", kSpreadVehicle)] = vehicle_file(kLooseRocket);
    testkit::WeaponRecord loose = testkit::rocket(kLooseRocket).projectile_speed(1000);
    loose.numbers().hip_spread_min_stand = kRocketSpread;
    use_weapons(run.fixture, {testkit::rifle(kGun), testkit::rocket(kRocket).projectile_speed(1000),
                              testkit::grenade(kGrenade), loose});
    scene.boxes.push_back(wall_x(kWallX, 16.0f, kConcrete));
    scene.install(run.testing_game());
    auto& entities = run.server().level.entities;
    entities.resize(kWorldEntity + 1);
    entities[kWorldEntity] = new_entity(EntityKind::World, "worldspawn");
    place_player(run.fixture, 0, {.origin = {-500.0f, 0.0f, 0.0f}});
    level().level_time = 1000;
    run.call("init");
  }

  LevelState& level() { return run.server().level; }
  GameContext ctx() { return script::game_context(*run.host, run.vm()); }

  std::uint16_t spawn(std::string_view vehicle = kGunVehicle, std::string_view model = kHeliModel,
                      const Vec3& origin = kSpawnPoint, const Vec3& angles = {}) {
    const auto n = spawn_helicopter(run.server(), {.owner = 0, .origin = origin, .angles = angles, .vehicle = vehicle,
                                                   .model = model});
    EXPECT_TRUE(n.has_value()) << n.error();
    return n.value_or(0);
  }
  VehicleState& state(std::uint16_t n) { return *level().entities.at(n).vehicle; }

  // `count` thinks, each 50 ms after the last.
  void think(std::uint16_t n, int count = 1) {
    for (int i = 0; i < count; ++i) {
      level().level_time += kVehicleThinkMs;
      auto c = ctx();
      vehicle_think(c, n);
    }
  }

  // Each named notify on the entity appends "<name> " to level.log.
  void watch(std::uint16_t n, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
      run.call("watch", {script::testing::str(name)}, gsc::vm::entity_object(run.vm(), n, 0));
    }
  }
  // What was logged since the last take.
  std::string take_log() {
    const auto v = gsc::value::get_field(*run.vm().level, "log");
    std::string text = v && v->kind() == gsc::ValueKind::String ? std::string(v->text().view()) : std::string();
    run.call("init");
    return text;
  }

  static constexpr std::string_view kWatchScript = R"(
init() { level.log = ""; }
watch(name) { for (;;) { self waittill(name); level.log = level.log + name + " "; } }
)";

  script::testing::ScriptRunner run;
  Scene scene = box_room();
};

// One flight step as the flight tests look at it.
struct FlightRow {
  Vec3 position{};
  Vec3 velocity{};
  float speed = 0.0f;
  Vec3 angles{};
  FlightMode mode = FlightMode::Idle;
  bool arrival = false;
  Vec3 hover_offset{};
  std::vector<heli::FlightEvent> events;
};

// Flies a state step by step from a position, keeping every step's row; the level state is the random source.
struct FlightRecorder {
  VehicleState state;
  Vec3 position{};
  LevelState random = new_game_state();
  std::vector<FlightRow> rows;

  explicit FlightRecorder(VehicleState start, const Vec3& from = {}) : state(std::move(start)), position(from) {}

  const FlightRow& step() {
    heli::FlightEvents events;
    heli::fly(state, position, random, events);
    FlightRow row{.position = position, .velocity = state.velocity, .speed = state.current_speed,
                  .angles = state.angles, .mode = state.flight_mode, .arrival = state.arrival,
                  .hover_offset = state.hover_offset, .events = {}};
    row.events.assign(events.begin(), events.end());
    rows.push_back(std::move(row));
    return rows.back();
  }
  void steps(int count) {
    for (int i = 0; i < count; ++i) step();
  }
  // The steps (0-based) that raised the event.
  std::vector<std::size_t> steps_with(heli::FlightEvent event) const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (std::ranges::find(rows[i].events, event) != rows[i].events.end()) found.push_back(i);
    }
    return found;
  }
};


}  // namespace server::game::testing
