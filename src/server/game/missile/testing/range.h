// The missile range on the server fixture, and a stepper that flies its missiles frame by frame (header
// only, included by *_test.cpp files only). The range answers the fixture's line traces and point contents
// from the testkit's range clip map and, for the game entities a test places (a glass pane, a platform,
// grenades), from their boxes as they stand; the damage triggers are a recording fake. RangeFixture puts a
// shooter on it with a stepper and the recorder script. The stepper runs
// game::run_missile for every missile entity in number order, then the pending script calls, as the
// entity run does, and keeps per frame the tracked origins, the temporary events raised and the notifies
// that the recorder script printed.
//
//   MissileRange range(run);
//   MissileStepper stepper(run);
//   run.call("note", {str("death")}, gsc::vm::entity_object(run.vm(), rocket, 0));
//   stepper.steps(10);
//   EXPECT_EQ(stepper.notes(), ...);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/game/missile/missile.h"
#include "server/script/testing/script_runner.h"
#include "server/game/tempev/testing/recorder.h"
#include "sim/world.h"
#include "testkit/clipmap/missile_range.h"
#include "testkit/weapon/weapon_records.h"

namespace server::missile::testing {

namespace roles = assets::zone::weapon_roles;

// Appended to a test's script: `note(event)` prints the event's name, `note_args(event)` its arguments too,
// (the first five) every time the self entity is notified of it.
inline constexpr std::string_view kNoteScript = R"(
note(event) { for (;;) { self waittill(event, a, b, c); println(event); } }
note_args(event) { for (;;) { self waittill(event, a, b, c, d, e); println(event, " ", a, " ", b, " ", c, " ", d, " ", e); } }
)";

// One call of the damage triggers' notification.
struct TriggerNote {
  std::uint16_t attacker = 0;
  Vec3 start{};
  Vec3 end{};
  std::int32_t damage = 0;
  std::uint8_t means_of_death = 0;
  bool grenade_only = false;
};

class RecordingTriggers final : public game::GameHooks {
 public:
  std::vector<TriggerNote> notes;
  std::map<std::uint16_t, std::uint16_t> vehicle_drivers;  // vehicle entity -> driving client
  void notify_damage_triggers(Server&, gsc::Vm&, std::uint16_t attacker, const Vec3& start, const Vec3& end,
                              std::int32_t damage, std::uint8_t means, bool grenade_only) override {
    notes.push_back({attacker, start, end, damage, means, grenade_only});
  }
  std::optional<std::uint16_t> vehicle_owner_client(const Server&, std::uint16_t entity) const override {
    const auto it = vehicle_drivers.find(entity);
    if (it == vehicle_drivers.end()) return std::nullopt;
    return it->second;
  }
};

struct MissileRange {
  explicit MissileRange(script::testing::ScriptRunner& run) : level(run.server().level) {
    auto built = sim::world::new_world(testkit::missile_range().shared());
    EXPECT_TRUE(built.has_value());
    if (built) world.emplace(std::move(*built));
    auto& game = run.testing_game();
    game.line_trace = [this](const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask) {
      return trace(start, end, pass, mask);
    };
    game.contents_at = [this](const Vec3& point, std::uint16_t pass, std::uint32_t mask) {
      return contents(point, pass, mask);
    };
    run.state.game.hooks = &triggers;
  }

  // The surface type of an entity's box (glass 9 for a pane); entities not named here have none.
  std::map<std::uint16_t, std::uint8_t> surfaces;

  game::testing::Scene entity_boxes() const {
    game::testing::Scene scene;
    for (std::size_t n = level.client_count; n < level.entities.size(); ++n) {
      const GameEntity& e = level.entities[n];
      if (!e.in_use() || e.contents == 0) continue;
      const auto surface = surfaces.find(static_cast<std::uint16_t>(n));
      scene.boxes.push_back({.mins = sim::add(e.origin, e.mins),
                             .maxs = sim::add(e.origin, e.maxs),
                             .contents = e.contents,
                             .surface = surface == surfaces.end() ? std::uint8_t{0} : surface->second,
                             .entity = static_cast<std::uint16_t>(n)});
    }
    return scene;
  }

  WorldTrace trace(const Vec3& start, const Vec3& end, std::uint16_t pass, std::uint32_t mask) const {
    WorldTrace best = entity_boxes().trace(start, end, pass, mask);
    if (!world) return best;
    const sim::cm::Trace t = sim::world::trace_line(*world, start, end, kNoEntity, static_cast<std::int32_t>(mask));
    if (t.all_solid || t.start_solid || t.fraction < best.fraction) {
      best = {.fraction = t.fraction,
              .normal = t.normal,
              .surface_flags = t.surface_flags,
              .contents = static_cast<std::uint32_t>(t.contents),
              .entity = t.fraction < 1.0f || t.start_solid ? kWorldEntity : kNoEntity,
              .start_solid = t.start_solid,
              .all_solid = t.all_solid};
    }
    return best;
  }

  std::uint32_t contents(const Vec3& point, std::uint16_t pass, std::uint32_t mask) const {
    std::uint32_t found = 0;
    if (world) found = static_cast<std::uint32_t>(sim::world::point_contents(*world, point, kNoEntity, static_cast<std::int32_t>(mask)));
    for (const game::testing::SceneBox& box : entity_boxes().boxes) {
      if (box.entity == pass) continue;
      bool inside = true;
      for (int axis = 0; axis < 3; ++axis) inside = inside && point[axis] >= box.mins[axis] && point[axis] <= box.maxs[axis];
      if (inside) found |= box.contents & mask;
    }
    return found;
  }

  const LevelState& level;
  std::optional<sim::world::World> world;
  RecordingTriggers triggers;
};

// Places a game entity with a box: a pane, a platform, a target.
inline std::uint16_t place_box(script::testing::ScriptRunner& run, const Vec3& origin, const Vec3& mins, const Vec3& maxs,
                               std::int32_t health = 0, std::uint32_t contents = game::testing::kSolid) {
  GameEntity e = game::new_entity(EntityKind::ScriptBrushModel, "script_brushmodel");
  e.origin = origin;
  e.mins = mins;
  e.maxs = maxs;
  e.contents = contents;
  e.health = health;
  e.takes_damage = health > 0 ? 1 : 0;
  const auto n = game::spawn_entity(run.server().level, std::move(e));
  EXPECT_TRUE(n.has_value());
  return n.value_or(0);
}

struct SteppedFrame {
  std::int32_t time = 0;
  std::map<std::uint16_t, Vec3> origins;  // of the tracked entities still in use
  std::vector<std::uint8_t> events;       // temporary event codes raised in the frame
  std::vector<std::string> notes;         // the recorder script's lines printed in the frame
};

class MissileStepper {
 public:
  explicit MissileStepper(script::testing::ScriptRunner& run, std::int32_t frame_ms = 50)
      : run_(run), events_(run.server().level.temp_events), frame_ms_(frame_ms) {
    run.server().level.frame_duration = frame_ms;
  }

  void track(std::uint16_t entity) { tracked_.push_back(entity); }

  void step() {
    LevelState& level = run_.server().level;
    level.level_time += frame_ms_;
    level.frame_duration = frame_ms_;
    const std::size_t printed = run_.console().size();
    events_.mark();
    game::GameContext ctx = script::game_context(*run_.host, run_.vm());
    const std::size_t count = level.entities.size();
    for (std::size_t n = 0; n < count; ++n) {
      if (level.entities[n].in_use() && level.entities[n].missile) game::run_missile(ctx, static_cast<std::uint16_t>(n));
    }
    script::run_pending_calls(*run_.host, run_.vm());
    SteppedFrame frame{.time = level.level_time, .origins = {}, .events = events_.codes(), .notes = {}};
    for (const std::uint16_t n : tracked_) {
      if (n < level.entities.size() && level.entities[n].in_use()) frame.origins[n] = level.entities[n].origin;
    }
    const std::vector<std::string> lines = run_.console();
    for (std::size_t i = printed; i < lines.size(); ++i) {
      std::string line = lines[i];
      while (!line.empty() && line.back() == '\n') line.pop_back();
      frame.notes.push_back(std::move(line));
    }
    frames.push_back(std::move(frame));
  }
  void steps(int count) {
    for (int i = 0; i < count; ++i) step();
  }
  // Until the entity is gone, at most `limit` frames; whether it went.
  bool until_gone(std::uint16_t entity, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      if (!run_.server().level.entities[entity].in_use()) return true;
      step();
    }
    return !run_.server().level.entities[entity].in_use();
  }

  // Every frame's events and notes, in order.
  std::vector<std::uint8_t> events() const {
    std::vector<std::uint8_t> all;
    for (const SteppedFrame& f : frames) all.insert(all.end(), f.events.begin(), f.events.end());
    return all;
  }
  std::vector<std::string> notes() const {
    std::vector<std::string> all;
    for (const SteppedFrame& f : frames) all.insert(all.end(), f.notes.begin(), f.notes.end());
    return all;
  }

  std::vector<SteppedFrame> frames;

 private:
  script::testing::ScriptRunner& run_;
  tempev::testing::Recorder events_;
  std::int32_t frame_ms_;
  std::vector<std::uint16_t> tracked_;
};

// A rocket that neither drifts nor flashes, at the given speed.
inline testkit::WeaponRecord plain_rocket(std::int32_t speed) {
  testkit::WeaponRecord w = testkit::rocket().projectile_speed(speed);
  w.numbers().proj_explosion = 0;
  roles::projectile_lifetime(w.numbers()) = 30.0f;
  roles::explosion_radius(w.numbers()) = 256;
  roles::explosion_inner_damage(w.numbers()) = 100;
  roles::explosion_outer_damage(w.numbers()) = 10;
  roles::explosion_cone_angle(w.numbers()) = 180.0f;
  return w;
}

inline testkit::WeaponRecord timed_grenade() {
  testkit::WeaponRecord w = testkit::grenade();
  w.numbers().timed_detonation = 1;
  roles::explosion_radius(w.numbers()) = 256;
  roles::explosion_inner_damage(w.numbers()) = 100;
  return w;
}

// A script of the tests' own: `killer(victim)` deletes the victim when the self entity is damaged.
inline constexpr std::string_view kRangeScript = R"(
unused() {}
killer(victim) { self waittill("damage"); victim delete(); }
)";

// The range with a shooter, client 0 of the allies, at (-900, 0, 0), at level time 5000.
struct RangeFixture : ::testing::Test {
  RangeFixture() : run(std::string(kRangeScript) + std::string(kNoteScript)), range(run), stepper(run) {
    level().level_time = 5000;
    game::testing::place_player(run.fixture, 0, {.origin = {-900, 0, 0}, .team = GameClient::kTeamAllies});
  }
  LevelState& level() { return run.server().level; }
  game::GameContext ctx() { return script::game_context(*run.host, run.vm()); }
  void use(const testkit::WeaponRecord& record) {
    auto t = sim::weapon::weapon_table::build_from_list(std::vector{record.shared()});
    ASSERT_TRUE(t.has_value());
    weapons = std::move(*t);
  }
  std::uint16_t rocket(const testkit::WeaponRecord& weapon, const Vec3& start, const Vec3& direction) {
    use(weapon);
    auto c = ctx();
    const auto n = launch_rocket(c, weapons, {.owner = 0, .weapon = 1, .start = start, .direction = direction});
    EXPECT_TRUE(n.has_value()) << n.error();
    stepper.track(n.value_or(0));
    return n.value_or(0);
  }
  std::uint16_t grenade(const testkit::WeaponRecord& weapon, const Vec3& start, const Vec3& velocity,
                        std::int32_t fuse = 10000) {
    use(weapon);
    auto c = ctx();
    const auto n = launch_grenade(c, weapons, {.client = 0, .weapon = 1, .start = start, .velocity = velocity, .fuse_ms = fuse});
    EXPECT_TRUE(n.has_value()) << n.error();
    stepper.track(n.value_or(0));
    return n.value_or(0);
  }
  MissileRecord& record_of(std::uint16_t n) {
    EXPECT_TRUE(level().entities[n].missile);
    return *level().entities[n].missile;
  }
  void note(std::uint16_t entity, std::string_view event, bool with_args = false) {
    run.call(with_args ? "note_args" : "note", {script::testing::str(event)}, gsc::vm::entity_object(run.vm(), entity, 0));
  }
  void note_missile(std::uint16_t missile) {
    note(missile, "death");
    note(0, "projectile_impact", true);
  }

  script::testing::ScriptRunner run;
  MissileRange range;
  MissileStepper stepper;
  sim::weapon::WeaponTable weapons;
};

}  // namespace server::missile::testing
