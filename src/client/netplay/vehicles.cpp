/*
 * Turns the vehicle entities of the current view into model draws. present_vehicles advances one
 * shared rotor clock, looks up each vehicle's model by name and fetches a cached instance, which
 * build_rotors fills on first use. pose_rotors then adds bones to the draw, unless the build
 * failed, in which case the vehicle is drawn without them. The cache, clock, counters and list of
 * missing models all live in Netplay, so they carry over from frame to frame.
 */
#include "client/netplay/vehicles.h"

#include <algorithm>
#include <cmath>
#include <expected>
#include <string>

#include "logging/dedup.h"
#include "logging/log.h"
#include "net/game_state.h"
#include "net/view.h"

namespace netplay {
namespace {

constexpr std::string_view kTarget = "orvik::netplay";
constexpr std::int32_t kEntityDelayMs = 100;

// The rig and rotor animation of a model, or the reason the rotors cannot turn.
std::expected<void, std::string> build_rotors(const content::ContentRegistry& registry, VehicleInstance& instance) {
  // The bone names must be in place before the rig is built, since the rig part is made from them.
  // The rig and rotors are stored only once both are found.
  const auto tags = content::find_slot4_asset(registry, *instance.model->name);
  if (tags) {
    for (const auto& name : tags->names) instance.bone_names.push_back(name ? *name : std::string());
  }
  if (instance.bone_names.empty()) {
    const std::string own = instance.model->name && !instance.model->name->empty() ? *instance.model->name : "?";
    return std::unexpected("model " + own + " has no bone names");
  }
  const sim::skel::RigPart part{instance.model, instance.bone_names, std::nullopt};
  auto rig = sim::skel::rig::build(std::span(&part, 1));
  if (!rig) return std::unexpected(std::move(rig.error()));
  const auto named = content::find_slot6_asset(registry, kRotorAnim);
  if (!named || !named->anim) return std::unexpected("animation " + std::string(kRotorAnim) + " not loaded");
  instance.rig = std::move(*rig);
  instance.rotors = named->anim;
  for (const auto& part_name : named->part_names) {
    const auto bone = part_name ? sim::skel::rig::find_bone(*instance.rig, *part_name) : std::nullopt;
    // A part without a name or a matching bone still gets an entry, kNoBone, so that rotor_bones
    // keeps the same indices as the animation's parts.
    instance.rotor_bones.push_back(bone.value_or(sim::skel::kNoBone));
  }
  const float rate = instance.rotors->rate_values[0];
  // Seconds for one pass: 30 frames at a rate of 30 last 1 second. A rate of zero or below gives
  // 0, which the floor then raises to 0.001.
  const float length = rate > 0 ? static_cast<float>(instance.rotors->num_frames) / rate : 0.0f;
  // A rotor animation without frames (or a rate) must not divide the clock by zero.
  instance.duration = std::isfinite(length) ? std::max(length, kShortestRotorSeconds) : kShortestRotorSeconds;
  return {};
}

// A failed build is cached too, so the same name is neither built nor warned about again. The
// model argument matters only on the first call for a name.
VehicleInstance& instance_for(Netplay& netplay, const std::string& name,
                              std::shared_ptr<const assets::zone::XModel> model) {
  if (const auto it = netplay.vehicle_models.find(name); it != netplay.vehicle_models.end()) return it->second;
  VehicleInstance instance;
  instance.model = std::move(model);
  if (auto built = build_rotors(netplay.content_registry, instance); !built) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "vehicle-rotors", kTarget, "vehicle rotors unavailable",
                  {{"model", std::string_view(name)}, {"error", std::string_view(built.error())}});
    instance.rig.reset();
    instance.rotors.reset();
    instance.rotors_failed = true;
  }
  return netplay.vehicle_models.emplace(name, std::move(instance)).first->second;
}

// Needs an instance whose build succeeded, as it dereferences the rig. The time is given in passes
// of the animation: at 0.1 seconds with a duration of 0.5 it is 0.2. Vehicles of one model share
// instance.pose, so the bones are copied into each draw before the next vehicle overwrites them.
void pose_rotors(VehicleInstance& instance, float vehicle_time, ModelDraw& draw) {
  const sim::skel::AnimLayer layer{instance.rotors, instance.rotor_bones, vehicle_time / instance.duration, 1.0f};
  sim::skel::rig::compute_base_pose(*instance.rig, std::span(&layer, 1), sim::skel::PoseInput{}, *instance.pose);
  for (const sim::skel::BoneTransform& bone : sim::skel::rig::pose_slice(*instance.pose)) {
    draw.bones.push_back({bone.quat, bone.trans});
  }
}

}  // namespace

std::vector<ModelDraw> present_vehicles(Netplay& netplay, float frame_time, std::int32_t now,
                                        std::uint16_t local_client) {
  // The clock moves before any early return, so rotors keep their time while nothing is drawn.
  netplay.vehicle_time += frame_time;
  std::vector<ModelDraw> draws;
  const net::ui::GameState* game_state = game_state_of(netplay.connection);
  // Leaving here keeps the counters and missing names of the last frame that had a game state.
  if (game_state == nullptr) return draws;
  // Entities are sampled 100 ms in the past, so a now of 5000 asks for 4900.
  const auto entities = net::view::entity_lerped(netplay.connection.view, now - kEntityDelayMs, true, local_client);
  netplay.missing_vehicle_models.clear();
  VehicleStats& stats = netplay.vehicle_stats;
  stats.seen = 0;
  for (const net::EntityState& e : entities) {
    if (e.type != net::entity_type::kVehicle) continue;
    // Counted before the drawing switch and the model lookup, so seen can exceed drawn.
    ++stats.seen;
    if (!netplay.vehicles_drawn_enabled) continue;
    // The server's name is a key into the loaded content, never a path.
    const std::string name(net::ui::model_name(*game_state, e.model));
    auto model = content::find_xmodel(netplay.content_registry, name);
    if (!model) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "vehicle-model", kTarget, "vehicle model not loaded", {{"model", std::string_view(name)}});
      // Two vehicles with the same missing model give one entry.
      if (std::ranges::find(netplay.missing_vehicle_models, name) == netplay.missing_vehicle_models.end()) {
        netplay.missing_vehicle_models.push_back(name);
      }
      continue;
    }
    VehicleInstance& instance = instance_for(netplay, name, model);
    ModelDraw draw;
    draw.model = instance.model;
    draw.origin = {e.origin[0], e.origin[1], e.origin[2]};
    draw.angles = {e.angles[0], e.angles[1], e.angles[2]};
    draw.second_position = draw.origin;
    if (!instance.rotors_failed) pose_rotors(instance, netplay.vehicle_time, draw);
    // Must come before the move below, which empties the draw; by now it has its final position
    // and bones.
    if (netplay.client_effects) netplay.client_effects->follow_model(e.number, draw);
    draws.push_back(std::move(draw));
  }
  stats.drawn = draws.size();
  stats.most_drawn = std::max(stats.most_drawn, stats.drawn);
  return draws;
}

}  // namespace netplay
