// Mover scenes for tests (header only, included by *_test.cpp files only): the box room with the script
// runner's server behind it, the entity run of the play loop plugged into its frames, and the pieces the
// movers move: a door in the east wall, a lift with a player riding it, a turning platform and a model
// with tags and an attached model. A frame stepper runs whole server frames and records the origins and
// angles of the tracked entities after each; the script's watch() thread notes every notify it waits for
// as "<entity> <event> <time>;" in level.heard. Frames are 50 ms long.
//
//   link::testing::MoverScene s(R"(go(e) { e moveto((0, 0, 100), 2); })");
//   const auto lift = s.lift();
//   s.watch(lift, "movedone");
//   s.call_on(lift, "go", {}); ... s.step(40);
//   EXPECT_EQ(s.heard(), "72 movedone 2050;");
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "gsc/vm.h"
#include "server/game/entity.h"
#include "server/game/entity_run.h"
#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/game/link/corpse.h"
#include "server/game/link/link.h"
#include "server/script/testing/script_runner.h"
#include "testkit/content/registry_filler.h"

namespace server::link::testing {

inline constexpr std::string_view kWatchScript = R"(
initHeard() { level.heard = ""; }
watch(event) {
  for (;;) {
    self waittill(event);
    level.heard = level.heard + self getentitynumber() + " " + event + " " + gettime() + ";";
  }
}
)";

// The play loop's mover step: carried by a parent, else its own, a corpse's physics among them.
class MoverRun final : public game::EntityRunHooks {
 public:
  void run_mover(game::GameContext& ctx, std::uint16_t entity) override { link::step(ctx, *this, entity); }
  void run_physics(game::GameContext& ctx, std::uint16_t entity) override { link::run_corpse(ctx, entity); }
};

struct MoverSpec {
  std::string_view classname = "script_model";
  Vec3 origin{};
  Vec3 angles{};
  Vec3 mins{-8, -8, -8};
  Vec3 maxs{8, 8, 8};
  std::uint32_t contents = 0;
  std::string_view model = "";
};

// The tagged model's bones (bone i rests at (i, 0, 2i)) and the attached flag's.
inline const std::vector<std::string> kCrateBones = {"tag_origin", "tag_top", "tag_side"};
inline const std::vector<std::string> kFlagBones = {"tag_origin", "tag_flag_tip"};

struct Frame {
  std::int32_t time = 0;
  std::map<std::uint16_t, Vec3> origins;
  std::map<std::uint16_t, Vec3> angles;
};

struct MoverScene {
  explicit MoverScene(std::string_view script = "") : run(std::string(kWatchScript) + std::string(script)) {
    testkit::RegistryFiller(run.registry, content::zone_tag::kCommon)
        .model("crate_mp", kCrateBones)
        .model("flag_mp", kFlagBones);
    room.install(run.testing_game());
    room.install_positions(run.testing_game(), run.server().level);
    run.testing_game().record = false;
    run.server().frame_length = 50;  // twenty frames a second
    run.testing_game().do_run_entity = [this](Server&, std::uint16_t n) {
      game::GameContext ctx = script::game_context(*run.host, run.vm());
      game::run_entity(ctx, hooks, n);
    };
    run.call("initHeard");
  }

  Server& server() { return run.server(); }
  GameEntity& entity(std::uint16_t n) { return server().level.entities[n]; }
  gsc::ObjectHandle object(std::uint16_t n) { return gsc::vm::entity_object(run.vm(), n, 0); }

  std::uint16_t place(const MoverSpec& spec) {
    const EntityKind kind = spec.classname == "script_brushmodel" ? EntityKind::ScriptBrushModel : EntityKind::General;
    GameEntity e = game::new_entity(kind, spec.classname);
    e.origin = spec.origin;
    e.angles = spec.angles;
    e.mins = spec.mins;
    e.maxs = spec.maxs;
    e.contents = spec.contents;
    e.model = std::string(spec.model);
    e.flags |= GameEntity::kLinkable;
    e.pos_motion.trajectory = sim::world::stationary_trajectory(spec.origin);
    e.angle_motion.trajectory = sim::world::stationary_trajectory(spec.angles);
    const auto n = game::spawn_entity(server().level, std::move(e));
    EXPECT_TRUE(n.has_value());
    game::link_entity(server().level, *run.fixture.game, n.value_or(0));
    return n.value_or(0);
  }

  // A door of wood filling the gap in the east wall.
  std::uint16_t door() {
    return place({.classname = "script_brushmodel", .origin = {1032, 0, 64}, .mins = {-8, -64, -64},
                  .maxs = {8, 64, 64}, .contents = game::testing::kSolid});
  }
  // A lift under the room's middle, its top at the floor, and player 0 standing on it.
  std::uint16_t lift() {
    const std::uint16_t n = place({.classname = "script_brushmodel", .origin = {0, 0, 0}, .mins = {-64, -64, -8},
                                   .maxs = {64, 64, 0}, .contents = game::testing::kSolid});
    if (server().level.client_count == 0) game::init_game(server().level, 1);
    game::testing::place_player(run.fixture, 0, {.origin = {0, 0, 0}});
    server().level.clients[0].ps.ground_entity = n;
    return n;
  }
  std::uint16_t platform(const Vec3& at = {300, 0, 0}) {
    return place({.classname = "script_model", .origin = at, .mins = {-32, -32, -4}, .maxs = {32, 32, 0}});
  }
  // A model with three tags and the flag model attached to its "tag_top".
  std::uint16_t tagged_model(const Vec3& at = {-300, 0, 0}) {
    const std::uint16_t n = place({.origin = at, .model = "crate_mp"});
    entity(n).attachments.push_back({"flag_mp", "tag_top", false});
    return n;
  }

  void watch(std::uint16_t n, std::string_view event) { call_on(n, "watch", {script::testing::str(event)}); }
  std::optional<gsc::Value> call_on(std::uint16_t n, std::string_view function, std::vector<gsc::Value> args = {}) {
    return run.call(function, std::move(args), object(n));
  }
  std::string heard() {
    const auto v = gsc::value::get_field(*run.vm().level, "heard");
    return v && v->kind() == gsc::ValueKind::String ? std::string(v->text().view()) : std::string();
  }

  // Whole server frames; after each, the tracked entities' origins and angles are recorded.
  void step(int frames) {
    for (int i = 0; i < frames; ++i) {
      run.server_frames(1);
      Frame frame{.time = server().level.level_time, .origins = {}, .angles = {}};
      for (const std::uint16_t n : tracked) {
        if (!game::entity_in_use(server(), n)) continue;
        frame.origins[n] = entity(n).origin;
        frame.angles[n] = entity(n).angles;
      }
      frames_seen.push_back(std::move(frame));
    }
  }
  // The last recorded frame at or before the time.
  const Frame* at(std::int32_t time) const {
    const Frame* found = nullptr;
    for (const Frame& f : frames_seen) {
      if (f.time <= time) found = &f;
    }
    return found;
  }

  script::testing::ScriptRunner run;
  game::testing::Scene room = game::testing::box_room();
  MoverRun hooks;
  std::vector<std::uint16_t> tracked;
  std::vector<Frame> frames_seen;
};

}  // namespace server::link::testing
