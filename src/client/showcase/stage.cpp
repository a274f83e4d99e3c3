/*
 * Builds the showcase stage from the loaded content and advances it frame by frame. place_models
 * finds the spot, arms the bodies, checks the heads, places the models and loads the view model;
 * the first step that fails ends it with an error, so a stage is returned only when complete.
 * start wraps it with the real world and light grid and logs the result. After that, frame moves
 * the models and the weapon on and fills the list of parts to draw, while model_names and
 * summary_json only read the stage.
 */
#include "client/showcase/stage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "client/models/showcase.h"
#include "content/registry.h"
#include "logging/log.h"
#include "sim/cm/sight.h"
#include "sim/playeranim/names.h"
#include "util/ascii.h"

namespace showcase {
namespace {

constexpr std::string_view kNoName = "-";

// The allied body is required. The axis body may be absent, and the allied one then takes its
// places.
struct Bodies {
  models::ModelRequest allied;
  std::optional<models::ModelRequest> axis;
};

// Uses the weapon's first world model only. An empty list, a null entry or a missing name gives no
// value, which is passed on to attach_weapon as it is.
std::optional<std::string> world_model_name(const assets::zone::ZoneWeaponDef& weapon) {
  const auto& worlds = assets::zone::weapon_roles::world_models(weapon.refs);
  if (worlds.empty() || !worlds[0] || !worlds[0]->name) return std::nullopt;
  return std::string(*worlds[0]->name);
}

std::expected<Bodies, std::string> armed_bodies(const models::ModelLibrary& library,
                                                const std::optional<std::string>& weapon_model) {
  std::optional<models::ModelRequest> allied = models::client_model_names(library, 0);
  if (!allied) return std::unexpected(std::string(kNoAllies));
  std::optional<models::ModelRequest> axis = models::client_model_names(library, 1);
  // A missing axis body is only a warning, unlike the missing allied body above, because the stage
  // can be filled without it.
  if (!axis) logging::warn(kTarget, kNoAxis);
  Bodies bodies{.allied = attach_weapon(std::move(*allied), weapon_model), .axis = std::nullopt};
  if (axis) bodies.axis = attach_weapon(std::move(*axis), weapon_model);
  return bodies;
}

// Both the list and its single entries can be null; either counts as not having the bone. Letter
// case is ignored.
bool has_bone(const content::SharedNames& names, std::string_view bone) {
  return names && std::ranges::any_of(*names, [&](const auto& name) { return name && util::iequals(*name, bone); });
}

// Every head must join the bones of one of the bodies by name; a head whose root names no body bone would
// hang loose at the model's origin.
std::expected<std::uint64_t, std::string> check_heads(models::ModelLibrary& library, const Bodies& bodies,
                                                     std::uint64_t& checked) {
  const std::vector<std::string> heads = content::find_xmodels_matching(library.registry, kHeadPrefix);
  checked = heads.size();
  const auto allied_names = models::bone_names(library, bodies.allied.model);
  // Without an axis body this holds a value that is a null list, not an error, so the lookup below
  // must also ask whether bodies.axis is set.
  const auto axis_names =
      bodies.axis ? models::bone_names(library, bodies.axis->model) : std::expected<content::SharedNames, std::string>{};
  std::uint64_t resolved = 0;
  for (const std::string& head : heads) {
    const auto head_names = models::bone_names(library, head);
    // The root is the first bone, so a head with unreadable names, no bones or a nameless first
    // bone cannot be checked.
    if (!head_names || !*head_names || (*head_names)->empty() || !(*head_names)->front()) {
      return std::unexpected(fmt::format("{} has no root", head));
    }
    const std::string_view root = *(*head_names)->front();
    const models::ModelRequest* body = nullptr;
    const content::SharedNames* body_names = nullptr;
    // The allied body is tried first, and the axis body only when the allied one lacks the root.
    // Each head is therefore joined to one body, not to both.
    if (allied_names && has_bone(*allied_names, root)) {
      body = &bodies.allied;
      body_names = &*allied_names;
    } else if (bodies.axis && axis_names && has_bone(*axis_names, root)) {
      body = &*bodies.axis;
      body_names = &*axis_names;
    }
    if (body == nullptr) return std::unexpected(fmt::format("no compatible body for {}", head));
    const models::ModelRequest request{.model = body->model, .attachments = {{head, ""}}, .held = {}};
    auto joined = models::composite_skeleton(library, request);
    if (!joined) return std::unexpected(std::move(joined).error());
    // The joined rig lists the body's bones first, so the head's root sits at the index equal to
    // the body's bone count: after 60 body bones it is bone 60.
    const std::size_t body_bones = (*body_names)->size();
    const auto& rig = joined->rig->rig;
    // The order of these conditions matters: the part and bone counts are checked before anything
    // is indexed. The second part must be a head and its root must be a shared bone, otherwise the
    // head has not merged with the body.
    const bool melds = joined->parts.size() >= 2 && joined->parts[1] && joined->parts[1]->name &&
                       std::string_view(*joined->parts[1]->name).starts_with(kHeadPrefix) &&
                       body_bones < rig.bones.size() && rig.bones[body_bones].kind == sim::skel::BoneKind::Shared;
    if (!melds) return std::unexpected(fmt::format("head {} does not meld onto {}", head, body->model));
    // Any failing head returns at once, so on success this count equals `checked`.
    ++resolved;
  }
  return resolved;
}

std::int32_t state_time_ms(const assets::zone::ZoneWeaponDef& weapon, assets::zone::weapon_roles::StateTime time) {
  // A time past the 32-bit signed range is as long as one can be, not a negative one.
  const std::uint32_t ms = assets::zone::weapon_roles::state_time(weapon.numbers, time);
  // For example 4294967295 becomes 2147483647, where a plain cast would give -1.
  return static_cast<std::int32_t>(std::min<std::uint32_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

// Records a clip only when it differs from the last one recorded, so the list shows the order of
// changes. A clip that returns after another one is listed again.
void append_clip(ShowcaseModel& model) {
  const std::string_view clip = current_clip(model.player);
  if (clip.empty() || (!model.clips.empty() && model.clips.back() == clip)) return;
  model.clips.emplace_back(clip);
}

// Driven models advance in fixed steps, so their clips follow the same phases at any frame rate. A
// frame shorter than the remaining step only adds to the accumulator, and a long one runs several
// steps. The other models advance once per frame by the frame's own time.
void step_model(ShowcaseModel& model, float dt) {
  if (model.state.driven) {
    model.accumulator += dt;
    while (model.accumulator >= kStepSeconds) {
      model.accumulator -= kStepSeconds;
      // Only two states are driven, so one that is not the jump must be the stance change.
      const bool jump = model.state.name == anim_state(7).name;
      // The input is taken from the phase before it advances, so that the values at the start of a
      // step apply to that step.
      model.state.input = jump ? jump_state(model.phase) : stance_state(model.phase);
      model.phase += kStepSeconds;
      models::animate_player(model.player, kStepSeconds, model.state.input);
      append_clip(model);
    }
    return;
  }
  if (!model.started && model.state.input.dead) {
    // A death from a standing pose, not from the bind pose.
    sim::playeranim::AnimInput standing = model.state.input;
    standing.dead = false;
    // Takes no time; it only gives the death something to start from, and the call below applies
    // the dead input in the same frame. `started` keeps this from happening again on later frames.
    models::animate_player(model.player, 0, standing);
  }
  model.started = true;
  models::animate_player(model.player, dt, model.state.input);
}

}  // namespace

// A one-shot clip on the legs takes precedence over the main one while it is set; otherwise the
// main clip is reported, whose name may be empty.
std::string_view current_clip(const models::PlayerModel& player) {
  const sim::playeranim::PlayerAnimState& state = player.anim_state;
  if (state.legs != sim::playeranim::AnimId::kNone &&
      state.legs_mode == sim::playeranim::PlayerAnimState::kLegsOneShot) {
    return sim::playeranim::anim_name(state.legs);
  }
  return sim::playeranim::anim_name(state.main);
}

std::expected<ShowcaseStage, std::string> place_models(models::ModelLibrary& library, const SightTest& blocked,
                                                       const flythrough::FlyPath& path, std::string_view weapon,
                                                       std::size_t model_count, const LightGridTest& lit) {
  // The number of models goes into the search because it decides how deep the open ground must be.
  auto spot = find_spot(path, blocked, lit, model_count);
  if (!spot) return std::unexpected(std::move(spot).error());

  const std::shared_ptr<const assets::zone::ZoneWeaponDef> def = content::find_weapon(library.registry, weapon);
  if (!def) {
    logging::error(kTarget, kWeaponMissing, {{"weapon", weapon}});
    return std::unexpected(fmt::format("weapon {} not loaded", weapon));
  }
  auto bodies = armed_bodies(library, world_model_name(*def));
  if (!bodies) return std::unexpected(std::move(bodies).error());

  ShowcaseStage stage;
  auto resolved = check_heads(library, *bodies, stage.heads_checked);
  if (!resolved) return std::unexpected(std::move(resolved).error());
  stage.heads_resolved = *resolved;

  stage.models.reserve(model_count);
  for (std::size_t k = 0; k < model_count; ++k) {
    // Bodies alternate when both exist: even models are allied and odd ones axis. Without an axis
    // body every model is allied.
    const models::ModelRequest& body = (k % 2 == 1 && bodies->axis) ? *bodies->axis : bodies->allied;
    auto player = models::composite_skeleton(library, body);
    if (!player) return std::unexpected(std::move(player).error());
    const Placement place = placement(k, *spot);
    ShowcaseModel& model = stage.models.emplace_back();
    model.player = *std::move(player);
    model.position = place.position;
    model.yaw_degrees = place.yaw_degrees;
    model.state = anim_state(k);
  }
  // Has to run before the first frame: it counts the models whose weapon is already at its tag
  // before any animation has posed them.
  stage.held_before_tick = static_cast<std::uint64_t>(std::ranges::count_if(stage.models, [](const ShowcaseModel& m) {
    return models::held_models_at_tags(m.player, m.position, m.yaw_degrees);
  }));

  auto view = viewmodel::load_weapon(library, def, std::nullopt);
  if (!view) return std::unexpected(std::move(view).error());
  stage.view_model = *std::move(view);

  stage.anchor = spot->anchor;
  stage.yaw = spot->yaw;
  stage.view_input.origin[0] = spot->anchor[0];
  stage.view_input.origin[1] = spot->anchor[1];
  stage.view_input.origin[2] = spot->anchor[2];
  // The spot's yaw is in radians, while view angles are in degrees with yaw at index 1.
  stage.view_input.view_angles[1] = spot->yaw * 180.0f / std::numbers::pi_v<float>;
  stage.view_input.view_height = kViewHeight;
  // Both times pass through their minimums here, so weapon_cycle can rely on durations above zero.
  stage.shot_time = shot_time_ms(state_time_ms(*def, assets::zone::weapon_roles::StateTime::Fire));
  stage.reload_time = reload_time_ms(state_time_ms(*def, assets::zone::weapon_roles::StateTime::Reload));
  stage.time = 0;
  return stage;
}

// Advances the stage and writes the parts to draw into `parts`, which the caller can pass again
// each frame to reuse its storage. Old contents are overwritten.
void frame(ShowcaseStage& stage, float frame_seconds, std::vector<models::ModelPart>& parts) {
  stage.time += frame_seconds;
  std::size_t used = 0;
  const auto put = [&](const models::ModelPart& part) {
    // Grows the list only when the old entries run out. If the last frame left 20 parts and this
    // one has 18, those 18 are overwritten and the final resize drops the other 2.
    if (used == parts.size()) parts.emplace_back();
    parts[used++] = part;  // copy-assignment keeps the room of the record's bone list
  };
  for (ShowcaseModel& model : stage.models) {
    step_model(model, frame_seconds);
    // Must follow step_model, since the held weapon is placed from the pose that the step has just
    // computed.
    models::place_held_models(model.player, model.position, model.yaw_degrees,
                              sim::skel::rig::pose_slice(model.player.pose), model.parts);
    for (const models::ModelPart& part : model.parts) put(part);
  }

  // stage.time keeps growing; weapon_cycle reduces it to a position within one cycle.
  const WeaponPhase phase = weapon_cycle(stage.time, stage.shot_time, stage.reload_time);
  stage.view_input.weapon_anim = phase.state;
  stage.view_input.weapon_time = phase.time_ms;
  // Only the yaw is passed on; pitch and roll stay 0, so the weapon is held level.
  const viewmodel::ViewInput input{.ps = stage.view_input,
                                   .origin = stage.anchor,
                                   .angles = {0, stage.view_input.view_angles[1], 0}};
  viewmodel::update(stage.view_model, input, frame_seconds, stage.view_parts);
  for (const models::ModelPart& part : stage.view_parts) put(part);
  parts.resize(used);
}

// For callers without a buffer to reuse; it allocates a new list on each call.
std::vector<models::ModelPart> frame(ShowcaseStage& stage, float frame_seconds) {
  std::vector<models::ModelPart> parts;
  frame(stage, frame_seconds, parts);
  return parts;
}

// One line per model in stage order, then one for the view model, which is why one extra entry is
// reserved.
std::vector<std::string> model_names(const ShowcaseStage& stage) {
  std::vector<std::string> names;
  names.reserve(stage.models.size() + 1);
  for (const ShowcaseModel& model : stage.models) {
    const std::string_view clip = current_clip(model.player);
    names.push_back(fmt::format("{}: {}", model.state.name, clip.empty() ? kNoName : clip));
  }
  names.push_back(fmt::format("viewmodel: slot {} at {:.2f}", stage.view_model.slot, stage.view_model.fraction));
  return names;
}

nlohmann::json summary_json(const ShowcaseStage& stage) {
  nlohmann::json clips = nlohmann::json::object();
  for (const ShowcaseModel& model : stage.models) {
    if (!model.state.driven) continue;
    const std::string key(model.state.name);
    // The first model of each driven state speaks for all of them: models 7 and 16 both jump, and
    // only the clips of 7 are kept.
    if (!clips.contains(key)) clips[key] = model.clips;
  }
  return {{"clips", std::move(clips)},
          {"heads_checked", stage.heads_checked},
          {"heads_resolved", stage.heads_resolved},
          {"held_before_tick", stage.held_before_tick}};
}

// The returned function refers to `world` without owning it, so the world must outlive it. Any
// trace result other than clear counts as blocked.
SightTest world_sight_test(const sim::cm::CollisionWorld& world) {
  return [&world](const Vec3& from, const Vec3& to) {
    return sim::cm::sight_trace(world, 0, from, to, {}, {}, sim::cm::TraceShape::world(),
                                static_cast<std::int32_t>(kSightMask)) != sim::cm::kSightClear;
  };
}

bool point_in_light_grid(const assets::zone::LightGrid& grid, const Vec3& point, const lightgrid::VisibilityTest* tester) {
  const lightgrid::GridCorners corners = lightgrid::find_corners(grid, point, tester);
  // One valid corner around the point is enough; the others may lack data.
  return std::ranges::any_of(corners.corners, [](const lightgrid::Corner& corner) { return corner.valid != 0; });
}

// Holds a reference to the grid and the bare tester pointer, so both must stay alive as long as
// the returned function is used.
LightGridTest light_grid_test(const assets::zone::LightGrid& grid, const lightgrid::VisibilityTest* tester) {
  return [&grid, tester](const Vec3& point) { return point_in_light_grid(grid, point, tester); };
}

std::expected<ShowcaseStage, std::string> start(models::ModelLibrary& library, const sim::cm::CollisionWorld& world,
                                                const assets::zone::LightGrid& grid,
                                                const lightgrid::VisibilityTest* tester,
                                                const flythrough::FlyPath& path, std::string_view weapon,
                                                std::size_t model_count) {
  // The two tests are temporaries that are needed only while the spot is searched for.
  auto stage = place_models(library, world_sight_test(world), path, weapon, model_count,
                            light_grid_test(grid, tester));
  if (!stage) return stage;
  // The names are logged before any frame has run, so a model that has no clip yet is shown with
  // "-".
  for (const std::string& name : model_names(*stage)) logging::info(kTarget, "showcase model", {{"model", name}});
  return stage;
}

}  // namespace showcase
