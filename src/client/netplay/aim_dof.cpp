#include "client/netplay/aim_dof.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dof {
namespace {

constexpr std::uint8_t kZoomedMoveType = 7;  // from here on the record eases even without aim
constexpr float kSampleMargin = 30;

// Moves one value toward its target: half the way, at least 1 and at most the rate allows.
float ease(float value, float target, float rate, float frame_time) {
  const float cap = rate * frame_time;
  const float half = std::fabs(target - value) / 2;
  const float step = half > cap ? cap : std::max(half, 1.0f);
  float moved = value < target ? std::min(value + step, target) : std::max(value - step, target);
  if (std::isnan(moved)) moved = target;
  return moved;
}

}  // namespace

DepthOfField update_aim(const DepthOfField& state, float aim, std::uint8_t move_type, std::span<const float> samples,
                        float view, float frame_time) {
  const bool alive = move_type < kZoomedMoveType;
  if (alive && aim == 0) return kResting;

  float near_limit = 256;
  float far_target = 2500;
  if (!samples.empty()) {
    float lo = 10000;
    float hi = -1;
    for (const float sample : samples) {
      if (std::isnan(sample)) continue;
      lo = std::min(lo, sample - kSampleMargin);
      hi = std::max(hi, sample + kSampleMargin);
    }
    if (lo <= hi) {
      near_limit = std::clamp(lo, 50.0f, 512.0f);
      far_target = std::clamp(hi, 1000.0f, 2500.0f);
    }
  }
  const float near_end = std::max(view < near_limit ? view - kSampleMargin : near_limit, 1.0f);
  const float far_start = std::isnan(view) ? far_target : std::max(far_target, view);
  const float far_end = 4 * far_start;

  DepthOfField out = state;
  if (alive && aim != 1) {
    const float rest = 1 - aim;
    out.near_start = aim;
    out.near_end = aim * near_end;
    out.far_start = 5000 * rest + aim * far_start;
    out.far_end = 5000 * rest + aim * far_end;
    out.near_blur = 6 * rest + 6 * aim;
    out.far_blur = 0;
    return out;
  }
  out.near_start = ease(out.near_start, 1, 1000, frame_time);
  out.near_end = ease(out.near_end, near_end, 1000, frame_time);
  out.far_start = ease(out.far_start, far_start, 8000, frame_time);
  out.far_end = ease(out.far_end, far_end, 8000, frame_time);
  out.near_blur = ease(out.near_blur, 6, 2, frame_time);
  out.far_blur = ease(out.far_blur, 0, 2, frame_time);
  return out;
}

}  // namespace dof
