// The showcase stage: the player models placed on the spot that showcase.h finds, each posed in its
// animation state, and the showcase weapon's view model cycling through idle, shots and a reload. Before it
// places anything it checks that every head model of the loaded zones melds onto one of the two team
// bodies, so a broken head shows up as an error rather than a floating face. The application builds the
// stage once on the first game state, advances it every frame and puts its summary into the run report:
//
//   auto stage = showcase::start(library, collision, grid, tester, path, "m16_gl_mp", count);  // logs names
//   showcase::frame(*stage, frame_seconds, parts);          // every frame: the scene's model list
//   report.showcase = showcase::summary_json(*stage);      // the run summary's "showcase"
//
// `place_models` is the same build over any sight and light-grid tests (tests hand in fakes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/zone/gfx_world.h"
#include "client/flythrough/path.h"
#include "client/models/library.h"
#include "client/models/player_model.h"
#include "client/showcase/showcase.h"
#include "client/viewmodel/view_model.h"
#include "render/lightgrid/lightgrid.h"
#include "sim/cm/trace.h"
#include "sim/state/player_state.h"

namespace showcase {

inline constexpr std::string_view kHeadPrefix = "head_mp_";
inline constexpr std::string_view kNoAllies = "no allied player models in the loaded zones";
inline constexpr std::string_view kNoAxis = "no axis player models in the loaded zones; the allied ones stand in";
inline constexpr std::string_view kWeaponMissing = "the showcase weapon is not loaded";
inline constexpr float kViewHeight = 60;
inline constexpr float kStepSeconds = 1.0f / 30.0f;

struct ShowcaseModel {
  models::PlayerModel player;
  Vec3 position{};
  float yaw_degrees = 0;
  AnimState state;
  std::vector<std::string> clips;  // driven states only: each clip as it began
  float phase = 0;                 // seconds of the driven state's own clock
  float accumulator = 0;           // seconds not yet stepped
  bool started = false;
  std::vector<models::ModelPart> parts;  // the last frame's records, kept so that a frame reuses their room
};

struct ShowcaseStage {
  viewmodel::ViewModel view_model;
  std::vector<ShowcaseModel> models;
  std::uint64_t heads_checked = 0;
  std::uint64_t heads_resolved = 0;
  std::uint64_t held_before_tick = 0;
  sim::state::PlayerState view_input{};
  Vec3 anchor{};
  float yaw = 0;   // radians
  float time = 0;  // seconds since the stage was built
  std::int32_t shot_time = kShortestShotMs;
  std::int32_t reload_time = kShortestReloadMs;
  std::array<models::ModelPart, 2> view_parts{};
};

// Errors (the first failure ends it, and nothing is built): the spot's "no clear spot ..." (logged), "weapon
// {} not loaded" (logged), "no allied player models in the loaded zones", "{} has no root", "no compatible
// body for {}", "head {} does not meld onto {}", the model and view-model builders' texts.
std::expected<ShowcaseStage, std::string> place_models(models::ModelLibrary& library, const SightTest& blocked,
                                                       const flythrough::FlyPath& path, std::string_view weapon,
                                                       std::size_t model_count, const LightGridTest& lit);

// One frame: the models' records in model order, then the two view-model records, into `parts` (its room
// reused from frame to frame).
void frame(ShowcaseStage& stage, float frame_seconds, std::vector<models::ModelPart>& parts);
std::vector<models::ModelPart> frame(ShowcaseStage& stage, float frame_seconds);

// "{state}: {clip}" per model ("-" for no clip), then "viewmodel: slot {} at {:.2}".
std::vector<std::string> model_names(const ShowcaseStage& stage);

// {"clips": {state name: [clip names]} of the driven models, "heads_checked", "heads_resolved",
// "held_before_tick"}. With more than nine models a driven state recurs; its first model speaks for it.
nlohmann::json summary_json(const ShowcaseStage& stage);

// The clip a model shows now: its legs' one-shot while one plays, else its main animation; empty for none.
std::string_view current_clip(const models::PlayerModel& player);

// The world's tests as the application has them: a sight trace against the collision world with mask
// 0x2001, and whether any of the eight light-grid corners around a point holds data (tested with the
// render world's sight tester, none for no test).
SightTest world_sight_test(const sim::cm::CollisionWorld& world);
LightGridTest light_grid_test(const assets::zone::LightGrid& grid, const lightgrid::VisibilityTest* tester);
bool point_in_light_grid(const assets::zone::LightGrid& grid, const Vec3& point, const lightgrid::VisibilityTest* tester);

// The application's one call to build the stage: the stage for the weapon over the map's collision world
// and light grid, its model names logged.
std::expected<ShowcaseStage, std::string> start(models::ModelLibrary& library, const sim::cm::CollisionWorld& world,
                                                const assets::zone::LightGrid& grid,
                                                const lightgrid::VisibilityTest* tester,
                                                const flythrough::FlyPath& path, std::string_view weapon,
                                                std::size_t model_count);

}  // namespace showcase
