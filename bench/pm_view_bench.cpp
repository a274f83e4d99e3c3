// Per-player view work of a server frame. The view turns a little every frame so the swings, approaches and
// springs never settle: the costly case.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

#include "sim/pm/body.h"
#include "sim/pm/view_model.h"
#include "sim/skel/math.h"
#include "testkit/bench_loop.h"

namespace {

// Length of one cycle. The yaw array has exactly this many entries, so each index handed to the
// lambdas below must stay under it.
constexpr std::size_t kFrames = 64;

// Gives successive headings 37 degrees apart, wrapped below 360: entry 9 is 333 and entry 10 is
// 370 - 360 = 10. As 37 and 360 share no factor, the 64 values all differ.
std::array<float, kFrames> turning_yaws() {
  std::array<float, kFrames> yaws{};
  for (std::size_t i = 0; i < kFrames; ++i) yaws[i] = static_cast<float>((i * 37) % 360);
  return yaws;
}

void BM_ViewAxes(benchmark::State& state) {
  const auto yaws = turning_yaws();
  testkit::run_in_turn(state, kFrames, [&](std::size_t i) {
    const sim::skel::Axes axes = sim::skel::angle_vectors({10, yaws[i], 0});
    return axes.forward[0] > 0;
  });
}

void BM_BodySteering(benchmark::State& state) {
  const auto yaws = turning_yaws();
  // These angles and `current` outlive the lambda, so each call starts from where the last one
  // left the body and has a new turn to follow.
  sim::pm::BodyAngles angles;
  sim::pm::BodySwingInput swing;
  swing.idle = true;
  sim::pm::ControllerInput controls;
  controls.lean = 0.5f;
  sim::skel::PoseInput current;
  testkit::run_in_turn(state, kFrames, [&](std::size_t i) {
    swing.view_yaw = controls.view_yaw = yaws[i];
    swing.view_pitch = controls.view_pitch = static_cast<float>(i % 30);
    // The swing comes first, because the controller angles are worked out from the body angles it
    // has just moved; `current` then approaches that result over the same 50 ms.
    sim::pm::swing_body_angles(angles, 50, swing);
    sim::pm::approach_angles(current, sim::pm::body_controller_angles(controls, angles), 50);
    return current.root_angles[1] > 0;
  });
}

void BM_ViewModelAnglesWithSprings(benchmark::State& state) {
  sim::state::PlayerState ps;
  ps.ads_fraction = 0.3f;
  sim::pm::WeaponViewParams params;
  params.ads_view_values = true;
  params.spring_pull = {400, 400};
  params.spring_speed_limit = {200, 200};
  params.spring_damping = {4, 4};
  params.spring_friction = {1, 1};
  params.spring_limit = {8, 8};
  params.idle_amplitude = {20, 10};
  params.idle_rate = {1, 1};
  sim::skel::BobTable bob;
  bob.standing = {0.007f, 0.007f};
  sim::pm::ViewModelState model;
  testkit::run_in_turn(state, kFrames, [&](std::size_t i) {
    // Kick the springs every frame so each call runs its ten 5 ms slices.
    model.spring_speed = {60, -60};
    // The largest index gives 63 * 4 = 252, so the cast to eight bits does not wrap within a
    // cycle.
    ps.bob_cycle = static_cast<std::uint8_t>(i * 4);
    const sim::pm::ViewModelContext context{ps, params, bob, 150, 0.05f, static_cast<std::int32_t>(i * 50)};
    return sim::pm::view_model_angles(model, context)[0] > 0;
  });
}

BENCHMARK(BM_ViewAxes);
BENCHMARK(BM_BodySteering);
BENCHMARK(BM_ViewModelAnglesWithSprings);

}  // namespace
