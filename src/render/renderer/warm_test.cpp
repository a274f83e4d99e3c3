/*
 * Checks the choice of warm groups, the worker count and the queue walk. Groups are written as
 * plain numbers: 0 base, 1 spot shadows, 2 cookies, 3 dynamic lights. A manual clock stands in for
 * real time, so the budget cases come out the same on each run.
 */
#include "render/renderer/warm.h"

#include <optional>

#include <gtest/gtest.h>

#include "platform/testing/one_processor.h"

namespace {

using render::renderer::LightRecord;
using render::renderer::RenderSettings;
using render::renderer::WarmRequest;

TEST(WarmGroups, FollowTheShadowSettings) {
  std::vector<LightRecord> shadowed_spot(1);
  // These are the numbers warm_groups tests as kSpotLight and kCastsSpotShadows. The plain spot
  // below differs in its state alone.
  shadowed_spot[0].kind = 3;
  shadowed_spot[0].state = 1;
  std::vector<LightRecord> plain_spot(1);
  plain_spot[0].kind = 3;
  plain_spot[0].state = 0;
  using Groups = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    std::uint8_t shadow_mode;
    std::uint64_t dlights;
    std::uint64_t cookies;
    std::vector<LightRecord> lights;
    bool sun;
    Groups groups;
  };
  // Groups are compared in order: base first, then cookies or spot shadows, then dynamic lights.
  const Case cases[] = {
      {"no shadow maps, cookies", 0, 4, 24, {}, true, {0, 2, 3}},
      {"no shadow maps, cookies, no dynamic lights", 0, 0, 24, {}, true, {0, 2}},
      {"no shadow maps, no cookies asked for", 0, 4, 0, {}, true, {0, 3}},
      {"no shadow maps, no sun", 0, 4, 24, {}, false, {0, 3}},
      {"depth maps and a shadow-capable spot", 1, 4, 24, shadowed_spot, true, {0, 1, 3}},
      {"depth maps, a spot that casts none", 1, 4, 24, plain_spot, true, {0, 3}},
      {"colour maps and a shadow-capable spot, no dynamic lights", 2, 0, 24, shadowed_spot, true, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenderSettings settings;
    settings.shadow_mode = c.shadow_mode;
    settings.dynamic_light_limit = c.dlights;
    settings.cookie_count = c.cookies;
    EXPECT_EQ(render::renderer::warm_groups(settings, c.lights, c.sun), c.groups);
  }
  // Either switch turned off keeps group 1 out, although the light itself could cast shadows.
  RenderSettings no_spots;
  no_spots.spot_shadows = 0;
  EXPECT_EQ(render::renderer::warm_groups(no_spots, shadowed_spot, true), (Groups{0, 3}));
  RenderSettings no_lights;
  no_lights.lights_allowed = 0;
  EXPECT_EQ(render::renderer::warm_groups(no_lights, shadowed_spot, true), (Groups{0, 3}));
}

TEST(WarmWorkers, HalfTheProcessors) {
  // An unknown count is taken as 4, and half of that is 2.
  EXPECT_EQ(render::renderer::warm_worker_count(std::nullopt), 2u);
  EXPECT_EQ(render::renderer::warm_worker_count(1), 1u);
  EXPECT_EQ(render::renderer::warm_worker_count(12), 6u);
  EXPECT_EQ(render::renderer::warm_worker_count(3), 1u);
}

std::deque<WarmRequest> queue_of(std::initializer_list<std::uint8_t> groups) {
  std::deque<WarmRequest> queue;
  // The material stays null, which is enough here because the test's callback reads only the
  // group.
  for (const auto group : groups) queue.push_back({.group = group});
  return queue;
}

TEST(WarmQueue, StopsAtTheStopRequestAndTheBudget) {
  using namespace std::chrono_literals;
  platform::ManualClock clock;
  std::vector<std::uint8_t> worked;
  const auto warm = [&](const WarmRequest& request) {
    worked.push_back(request.group);
    // Each request costs exactly 1 ms, so a budget in milliseconds is also a number of requests.
    clock.advance(1ms);
  };
  {
    SCOPED_TRACE("a stop request first is not worked");
    auto queue = queue_of({254, 0, 1, 255});
    // The stop request itself is taken off, leaving the three behind it untouched although no
    // budget was spent.
    EXPECT_EQ(render::renderer::work_warm_queue(queue, 16ms, clock, warm), 3u);
    EXPECT_TRUE(worked.empty());
  }
  {
    SCOPED_TRACE("a budget of 0 works one request a call");
    auto queue = queue_of({0, 1, 255});
    // After one request 1 ms has passed, which already meets a budget of 0, so each call still
    // makes progress.
    EXPECT_EQ(render::renderer::work_warm_queue(queue, 0ms, clock, warm), 2u);
    EXPECT_EQ(render::renderer::work_warm_queue(queue, 0ms, clock, warm), 1u);
    EXPECT_EQ(worked, (std::vector<std::uint8_t>{0, 1}));
  }
  {
    SCOPED_TRACE("the budget is checked after each request");
    worked.clear();
    auto queue = queue_of({0, 1, 2, 3, 255});
    // Three requests use up the 3 ms and two remain. The next call measures from its own start and
    // finishes them.
    EXPECT_EQ(render::renderer::work_warm_queue(queue, 3ms, clock, warm), 2u);
    EXPECT_EQ(worked.size(), 3u);
    EXPECT_EQ(render::renderer::work_warm_queue(queue, 16ms, clock, warm), 0u);
    EXPECT_EQ(worked.size(), 5u);
  }
}

#if defined(__linux__)
// The warm workers are sized by the processors the client may use: held to one (as `taskset -c 0` holds a
// process) it asks for one worker, whatever the machine has.
TEST(WarmWorkers, FollowTheAffinityMask) {
  std::optional<std::size_t> seen;
  // The count is read inside the callback, while the process is held to one processor, and judged
  // afterwards.
  ASSERT_TRUE(platform::testing::on_one_processor([&] { seen = render::renderer::available_processors(); }));
  EXPECT_EQ(seen, std::optional<std::size_t>(1));
  // Half of one would be 0 in whole numbers; the count is held to one worker.
  EXPECT_EQ(render::renderer::warm_worker_count(seen), 1u);
}
#endif

}  // namespace
