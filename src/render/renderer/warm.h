// Pipeline warm-up: which groups of technique lists the loaded map can ask for under the current settings,
// how many worker threads a full warm-up uses, and the incremental warm-up's walk through the renderer's
// queue within a time budget. What each group prepares is the renderer's; these are the rules around it.
//
//   const auto groups = render::renderer::warm_groups(renderer.settings, renderer.lights, world_has_sun);
//   const std::size_t left = render::renderer::work_warm_queue(renderer.warm_queue, budget, clock, warm_one);
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "assets/zone/material.h"
#include "platform/clock.h"
#include "render/renderer/frame.h"
#include "render/renderer/lights.h"

namespace render::renderer {

// The scene lists with the float-z and shadow lists; always warmed.
inline constexpr std::uint8_t kWarmBase = 0;
inline constexpr std::uint8_t kWarmSpotShadows = 1;
inline constexpr std::uint8_t kWarmCookies = 2;
inline constexpr std::uint8_t kWarmDynamicLights = 3;
// Ends a run of the queue.
inline constexpr std::uint8_t kWarmStop = 254;
// The lit lists of a dynamic-mesh material.
inline constexpr std::uint8_t kWarmLitLists = 255;

struct WarmRequest {
  std::shared_ptr<const assets::zone::Material> material{};
  std::uint8_t group = kWarmBase;
  std::uint8_t vertex_kind = 0;
};

std::vector<std::uint8_t> warm_groups(const RenderSettings& settings, std::span<const LightRecord> lights,
                                      bool world_has_sun);

// Half the processors, at least one; four assumed when the count cannot be read.
std::size_t warm_worker_count(std::optional<std::size_t> processors);
// The processors this process may run on (its CPU affinity), none when they cannot be read.
std::optional<std::size_t> available_processors();

// Works requests from the front until the queue is empty, a stop request is taken, or the budget is spent
// (checked after each request, so at least one is worked); returns the requests left.
std::size_t work_warm_queue(std::deque<WarmRequest>& queue, std::chrono::nanoseconds budget,
                            const platform::Clock& clock, const std::function<void(const WarmRequest&)>& warm);

}  // namespace render::renderer
