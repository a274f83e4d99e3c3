// A world for effect and body tests: a floor, boxes, one slope, hits scripted in advance, a region whose
// hits have no normal, and a fixed light. Every trace is a point trace along the segment (the boxes the
// callers pass are not swept); calls are counted.
//
//   fx::testing::FakeWorld world;  // a floor at z 0
//   world.boxes.push_back({{-8, -8, 0}, {8, 8, 16}});
//   fx::step_body(body, 1.0f / 60, world.body_trace());
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "fx/body.h"
#include "fx/system.h"

namespace fx::testing {

struct Box {
  Vec3 mins{}, maxs{};
};

struct FakeWorld final : FxWorld {
  std::optional<float> floor_z = 0.0f;
  std::vector<Box> boxes{};
  // A plane with unit normal n: solid where dot(n, p) < dist.
  std::optional<FxPlane> slope{};
  // Hits inside this box report a zero normal.
  std::optional<Box> no_normal{};
  // Returned, in order, by the next traces instead of the geometry.
  std::deque<FxTrace> scripted{};
  std::uint32_t light = 0x808080;
  std::size_t traces = 0, light_samples = 0;

  FxTrace trace(const Vec3& start, const Vec3& end) {
    ++traces;
    if (!scripted.empty()) {
      const FxTrace t = scripted.front();
      scripted.pop_front();
      return t;
    }
    FxTrace best;
    const auto consider = [&](float fraction, const Vec3& normal) {
      if (fraction >= 0 && fraction <= 1 && (!best.hit || fraction < best.fraction)) best = {true, fraction, normal};
    };
    const Vec3 d = end - start;
    if (floor_z && start[2] >= *floor_z && end[2] < *floor_z) consider((start[2] - *floor_z) / -d[2], {0, 0, 1});
    if (slope) {
      const float s = dot(slope->normal, start) - slope->dist, e = dot(slope->normal, end) - slope->dist;
      if (s >= 0 && e < 0) consider(s / (s - e), slope->normal);
    }
    for (const Box& box : boxes) {
      float enter = 0, leave = 1;
      Vec3 normal{};
      bool inside = true;
      for (int a = 0; a < 3 && inside; ++a) {
        if (d[a] == 0) {
          inside = start[a] >= box.mins[a] && start[a] <= box.maxs[a];
          continue;
        }
        float t0 = (box.mins[a] - start[a]) / d[a], t1 = (box.maxs[a] - start[a]) / d[a];
        Vec3 n{};
        n[a] = d[a] > 0 ? -1.0f : 1.0f;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > enter) {
          enter = t0;
          normal = n;
        }
        leave = std::min(leave, t1);
        inside = enter <= leave;
      }
      if (inside && normal != Vec3{}) consider(enter, normal);
    }
    if (best.hit && no_normal) {
      const Vec3 at = start + best.fraction * d;
      bool within = true;
      for (int a = 0; a < 3; ++a) within = within && at[a] >= no_normal->mins[a] && at[a] <= no_normal->maxs[a];
      if (within) best.normal = {};
    }
    return best;
  }

  FxTrace trace_body(const Vec3& start, const Vec3& end, const Vec3&, const Vec3&) override { return trace(start, end); }
  FxTrace trace_element(const Vec3& start, const Vec3& end, const Vec3&, const Vec3&, bool) override {
    return trace(start, end);
  }
  std::uint32_t sample_light(const Vec3&) override {
    ++light_samples;
    return light;
  }

  // The callable fx::step_body takes.
  auto body_trace() {
    return [this](const Vec3& s, const Vec3& e, const Vec3& lo, const Vec3& hi) { return trace_body(s, e, lo, hi); };
  }
};

}  // namespace fx::testing
