/*
 * Chooses the pipeline groups to warm, sizes the worker pool and works the warm queue in slices of
 * time. Cookies and spot shadows exclude each other: the first need shadow mode 0, the second
 * another mode.
 */
#include "render/renderer/warm.h"

#include <algorithm>

#include "platform/thread.h"

namespace render::renderer {

std::vector<std::uint8_t> warm_groups(const RenderSettings& settings, std::span<const LightRecord> lights,
                                      bool world_has_sun) {
  std::vector<std::uint8_t> groups{kWarmBase};
  if (settings.shadow_mode == 0) {
    if (settings.shadow_cookies && settings.cookie_count != 0 && world_has_sun) groups.push_back(kWarmCookies);
  } else {
    // One shadow-casting spot light is enough; an empty list has none.
    const bool shadowed_spot = std::any_of(lights.begin(), lights.end(), [](const LightRecord& light) {
      return light.kind == kSpotLight && light.state == kCastsSpotShadows;
    });
    if (settings.spot_shadows && settings.lights_allowed && shadowed_spot) groups.push_back(kWarmSpotShadows);
  }
  if (settings.dynamic_light_limit != 0) groups.push_back(kWarmDynamicLights);
  return groups;
}

std::size_t warm_worker_count(std::optional<std::size_t> processors) {
  const std::size_t count = processors.value_or(4);
  // Whole-number halving: 3 gives 1, 12 gives 6, and 0 or 1 is held to 1.
  return count <= 1 ? 1 : count / 2;
}

std::optional<std::size_t> available_processors() {
  // The processors this process may use, not the machine's: a run under a CPU affinity mask gets as many
  // workers as it can keep busy.
  const unsigned count = platform::usable_processors();
  if (count == 0) return std::nullopt;
  return count;
}

std::size_t work_warm_queue(std::deque<WarmRequest>& queue, std::chrono::nanoseconds budget,
                            const platform::Clock& clock, const std::function<void(const WarmRequest&)>& warm) {
  const auto start = clock.now();
  while (!queue.empty()) {
    // Taken off the queue before `warm` runs, so the callback holds no reference into the queue.
    const WarmRequest request = std::move(queue.front());
    queue.pop_front();
    // The stop request is used up here, so the next call goes on with the request behind it.
    if (request.group == kWarmStop) break;
    warm(request);
    if (clock.now() - start >= budget) break;
  }
  return queue.size();
}

}  // namespace render::renderer
