// Recording stand-ins for what the netplay's small steps reach: a trace world that answers from a list and
// logs every trace, the target search and focus smoothing of the depth of field, the look's server-command
// handler, a shock file reader and the props.
//
//   netplay::testing::TraceLog world;
//   world.answers.push_back({.fraction = 0.25f});
//   netplay::auto_dof(world, steps, input);
//   EXPECT_EQ(world.traces.size(), 1u);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/netplay/filters.h"
#include "client/netplay/targets.h"

namespace netplay::testing {

class TraceLog final : public sim::cm::TraceWorld {
 public:
  struct Call {
    Vec3 start, end, mins, maxs;
    std::uint16_t pass;
    std::int32_t mask;
  };
  mutable std::vector<Call> traces;
  // Answers by the trace's end point when given, else the default.
  std::function<sim::cm::Trace(const Vec3& end)> answer;
  sim::cm::Trace fallback;

  sim::cm::Trace trace_box(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                           std::uint16_t pass_entity, std::int32_t mask) const override {
    traces.push_back({start, end, mins, maxs, pass_entity, mask});
    return answer ? answer(end) : fallback;
  }
  std::int32_t point_contents(const Vec3&, std::uint16_t, std::int32_t) const override { return 0; }
};

class DofLog final : public DofSteps {
 public:
  std::vector<InViewTarget> targets;
  std::vector<std::string> calls;
  std::optional<std::array<float, 2>> searched_angles;
  float focus = -1;
  std::vector<float> distances;
  DepthOfField tuned{1, 2, 3, 4, 5, 6};

  std::span<const InViewTarget> find_targets(std::int32_t, std::uint16_t, const Vec3&, const Vec3&,
                                             const std::array<float, 2>& angles) override {
    calls.push_back("find targets");
    searched_angles = angles;
    return targets;
  }
  DepthOfField tune_dof(float focus_in, std::span<const float> distances_in, float, bool) override {
    calls.push_back("tune");
    focus = focus_in;
    distances.assign(distances_in.begin(), distances_in.end());
    return tuned;
  }
};

class LookLog final : public LookCommands {
 public:
  std::vector<std::string> seen;  // the command words offered
  std::function<bool(const net::ui::ServerCommand&)> takes = [](const net::ui::ServerCommand&) { return false; };
  bool server_command(const net::ui::ServerCommand& command, ShockFiles&, std::int32_t) override {
    seen.push_back(net::ui::encode_server_command(command));
    return takes(command);
  }
};

class NoShockFiles final : public ShockFiles {
 public:
  std::optional<std::vector<std::pair<std::string, float>>> channel_volumes(std::string_view) override {
    return std::vector<std::pair<std::string, float>>{};
  }
};

class PropList final : public PropSource {
 public:
  struct Prop {
    bool destroyed = false;
    std::shared_ptr<const void> model;
  };
  struct Body {
    Vec3 origin{};
    std::array<Vec3, 3> axes{};
    std::shared_ptr<const void> model;
  };
  std::vector<Prop> props;
  std::vector<Body> bodies;

  std::size_t prop_count() const override { return props.size(); }
  bool prop_destroyed(std::size_t p) const override { return props[p].destroyed; }
  ModelDraw prop_draw(std::size_t p) const override {
    ModelDraw draw;
    draw.model = props[p].model;
    return draw;
  }
  std::size_t body_count() const override { return bodies.size(); }
  Vec3 body_origin(std::size_t b) const override { return bodies[b].origin; }
  std::array<Vec3, 3> body_axes(std::size_t b) const override { return bodies[b].axes; }
  std::shared_ptr<const void> body_model(std::size_t b) const override { return bodies[b].model; }
};

}  // namespace netplay::testing
