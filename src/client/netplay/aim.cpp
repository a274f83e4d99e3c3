#include "client/netplay/aim.h"

#include <cmath>
#include <span>

#include "client/netplay/targets.h"
#include "net/game_state.h"
#include "net/view.h"
#include "sim/cm/trace.h"

namespace netplay {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr std::int32_t kSightMask = 0x2001;

std::span<const assets::zone::ClipSubModel> inline_models(const Netplay& netplay) {
  if (!netplay.collision || !netplay.collision->sub_models) return {};
  return *netplay.collision->sub_models;
}

// The aim's side of the depth-of-field step: the melee targets as the depth samples, the eased record kept
// on the netplay.
class AimSteps final : public DofSteps {
 public:
  AimSteps(Netplay& netplay, const sim::state::PlayerState& player) : netplay_(netplay), player_(player) {}

  std::span<const InViewTarget> find_targets(std::int32_t now, std::uint16_t local_client, const Vec3& view_origin,
                                             const Vec3& player_origin, const std::array<float, 2>& angles) override {
    found_.clear();
    for (const automelee::MeleeTarget& t :
         melee_targets(netplay_, now, local_client, view_origin, player_origin, angles[0], angles[1])) {
      found_.push_back({.bounds = {t.min_x, t.min_y, t.max_x, t.max_y},
                        .aim_point = t.aim_point,
                        .distance_squared = t.distance_squared,
                        .entity = t.entity});
    }
    return found_;
  }
  DepthOfField tune_dof(float focus, std::span<const float> distances, float frame_time, bool) override {
    netplay_.dof = dof::update_aim(netplay_.dof, player_.ads_fraction, player_.move_type, distances, focus, frame_time);
    return netplay_.dof;
  }

 private:
  Netplay& netplay_;
  const sim::state::PlayerState& player_;
  std::vector<InViewTarget> found_;
};

}  // namespace

std::vector<automelee::MeleeTarget> melee_targets(const Netplay& netplay, std::int32_t server_time,
                                                  std::uint16_t client, const Vec3& eye, const Vec3& player_origin,
                                                  float pitch, float yaw) {
  const net::ui::GameState* state = game_state_of(netplay.connection);
  if (state == nullptr || netplay.connection.view.frames.empty()) return {};
  const std::int32_t at = static_cast<std::int32_t>(
      std::max<std::int64_t>(std::int64_t{server_time} - kMeleeTargetDelayMs, INT32_MIN));
  const std::vector<net::EntityState> entities = net::view::entity_lerped(netplay.connection.view, at, true, client);
  const auto own = client < net::ui::kClientLimit ? net::ui::client_info(*state, client) : std::nullopt;
  const std::vector<AimTarget> boxes = collect_targets(entities, own ? own->team : 0, *state, inline_models(netplay));
  std::vector<automelee::MeleeCandidate> candidates;
  candidates.reserve(boxes.size());
  for (const AimTarget& box : boxes) {
    candidates.push_back({.origin = box.origin, .mins = box.mins, .maxs = box.maxs, .aim_point = box.aim_point,
                          .entity = box.entity});
  }
  std::vector<automelee::MeleeTarget> targets = automelee::collect_targets(
      {.projection_scales = netplay.projection_scales, .eye = eye, .player_origin = player_origin, .angles = {pitch, yaw, 0}},
      candidates);
  const Vec3 point{};
  std::erase_if(targets, [&](const automelee::MeleeTarget& t) {
    const sim::cm::Trace trace =
        netplay.entity_world.world.trace_box(eye, t.aim_point, point, point, sim::cm::kNoEntity, kSightMask);
    return !(trace.fraction >= 1.0f || trace.entity == t.entity);
  });
  return targets;
}

MeleeStep melee_step(Netplay& netplay, const MeleeQuery& query) {
  const std::vector<automelee::MeleeTarget> targets =
      melee_targets(netplay, query.server_time, query.client, query.eye, query.origin, query.angles[0], query.angles[1]);
  MeleeStep step;
  if (query.charge_allowed) {
    const float range = netplay.move_params ? netplay.move_params->player_meleeRange : sim::pm::MoveParams{}.player_meleeRange;
    const automelee::Charge charge = automelee::charge_target(targets, query.eye, range);
    step.charge_distance = charge.distance;
    step.charge_yaw = charge.yaw;
  }
  const automelee::AngleChange change =
      automelee::steer(netplay.play.melee_lock, query.melee_flag, targets, query.eye, query.angles, query.dt);
  step.pitch_change = change.pitch;
  step.yaw_change = change.yaw;
  return step;
}

DepthOfField depth_of_field(Netplay& netplay, const EyeContext& eye) {
  if (eye.player == nullptr) return netplay.dof;
  const sim::state::PlayerState& ps = *eye.player;
  AimSteps steps(netplay, ps);
  const DofInput input{.now = eye.server_time,
                       .forced = {ps.depth_of_field[0], ps.depth_of_field[1], ps.depth_of_field[2],
                                  ps.depth_of_field[3], ps.depth_of_field[4], ps.depth_of_field[5]},
                       .player = &ps,
                       .local_client = eye.client,
                       .frame_time = eye.dt,
                       .view_origin = eye.eye,
                       .yaw = eye.angles[1] * kDegreesToRadians,
                       .elevation = -eye.angles[0] * kDegreesToRadians,
                       .extra = std::nullopt};
  DepthOfField out = auto_dof(netplay.entity_world.world, steps, input).dof;
  const float* range = ps.view_model_depth_of_field;
  const bool has_range = range[0] != 0 || range[1] != 0;
  out.view_model_start = has_range ? range[0] : 0;
  out.view_model_end = has_range ? range[1] : 0;
  return out;
}

}  // namespace netplay
