// One frame of a synthetic HUD menu through ownerdraw::draw: every id the dispatcher handles, with the
// compass full (64 tracked players pinged and firing, 8 objectives, 6 vehicles, the radar sweeping, the
// full map and its marks), the weapon panel, offhands, action slots, hints and talkers, into the test kit's
// recording context. Beside it the batcher's share: the same quads recorded with nothing worked out.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assets/zone/material.h"
#include "client/hud/view.h"
#include "client/hudstate/testing/hud_builder.h"
#include "client/ownerdraw/dispatch.h"
#include "client/ui/testing/recording_env.h"
#include "testkit/counted_new.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace {

constexpr std::uint16_t kPlayers = 64;
constexpr std::int32_t kStart = 100'000;

struct Menu {
  hudstate::HudState hud;
  input::DvarTable dvars;
  ui::testing::RecordingEnv keys;
  ui::UiState paint;
  testkit::RecordingUi2d ctx;
  ::assets::zone::MenuItem item;
  std::vector<::hud::ObjectiveView> objectives;
  std::vector<std::pair<std::uint32_t, ui::PixelRect>> items;  // id, rectangle

  Menu() {
    hudstate::testing::HudBuilder build(kStart);
    build.weapon("WEAPON_RIFLE", 12, 90).frag(2).second(1).radar_map(8000).talker(5, "Ann").talker(9, "Bob", true);
    for (std::uint16_t client = 1; client <= kPlayers; ++client) {
      const float angle = static_cast<float>(client) * 0.7f;
      build.player(client, {600.0f * std::cos(angle) * (client % 5), 600.0f * std::sin(angle) * (client % 5)},
                   client % 2 == 0);
    }
    for (int i = 0; i < 6; ++i) build.vehicle({300.0f * i, -200.0f * i}, i % 3 == 0, i % 2 == 0);
    hud = build.build();
    hud.own_client = 0;
    hud.own_client_known = true;
    hud.on_team = true;
    hud.map_origin = {-4000, 4000};
    hud.map_angle = 90;
    hud.pick_material = "map_marker";
    hud.pick_position = {0.4f, 0.6f};
    hud.pick_size = 0.1f;
    hud.hold_breath = true;
    hud.can_mantle = true;
    hud.local_talking = true;
    for (std::size_t slot = 0; slot < hud.action_slots.size(); ++slot) {
      hud.action_slots[slot] = {std::string("hud_icon_slot") + char('0' + slot), 0, 2, true, slot == 1, 0};
    }
    for (auto& [client, player] : hud.players) {
      player.yaw = static_cast<float>(client) * 11;
      player.ping_position = player.position;
      player.fire_hold_ms = 300;
      player.fire_position = player.position;
    }
    for (int i = 0; i < 8; ++i) {
      objectives.push_back({.icon = "objpoint_" + std::string(1, char('a' + i)),
                            .position = {700.0f * i - 2000, 500.0f * (i % 3)},
                            .is_current = i == 2});
    }

    paint.placement.scale_x = 1.5f;
    paint.placement.scale_y = 1.5f;
    testkit::add_test_fonts(paint.assets, 48);
    item.text_scale = 0.3f;
    auto material = std::make_shared<::assets::zone::Material>();
    material->name = std::make_shared<const std::string>("hud_item_back");
    item.window.material = std::move(material);
    keys.binds["F"] = "+activate";
    keys.binds["SHIFT"] = "+holdbreath";

    // Every HUD id once: the compass pieces in one rectangle, the full map's in another, the rest small.
    for (std::uint32_t id = 0; id < 300; ++id) {
      if (!ownerdraw::handles(id)) continue;
      ui::PixelRect rect{400, 600, 60, 30};
      if (id >= 145 && id <= 170 && id != 165 && !(id >= 166 && id <= 169)) rect = {20, 500, 180, 180};
      if (id >= 181 && id <= 188) rect = {600, 150, 450, 450};
      items.emplace_back(id, rect);
    }
  }

  void frame(std::int32_t now) {
    hud.now_ms = now;
    hud.radar_phase = static_cast<float>(now % 4000) / 4000.0f;
    // Every frame as the refresh and the sweep would leave it: all seen now, pinged and firing lately.
    for (auto& [client, player] : hud.players) {
      player.last_seen_ms = now;
      player.ping_ms = now - 40 * client;
      player.fire_ms = now - 30 * client;
    }
    ctx.clear();
    const ownerdraw::DrawEnv env{hud, dvars, keys, objectives};
    for (const auto& [id, rect] : items) ownerdraw::draw(env, paint, ctx, item, id, rect, {1, 1, 1, 0.9f});
  }
};

void BM_OwnerDrawPass(benchmark::State& state) {
  Menu menu;
  std::int32_t now = kStart;
  menu.frame(now);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    now += 16;
    menu.frame(now);
    benchmark::DoNotOptimize(menu.ctx.draws().data());
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
  state.counters["draws"] = static_cast<double>(menu.ctx.draws().size());
}
BENCHMARK(BM_OwnerDrawPass);

// The recording context's own cost for as many quads as the pass draws.
void BM_OwnerDrawQuadsAlone(benchmark::State& state) {
  Menu menu;
  menu.frame(kStart);
  std::vector<testkit::RecordedDraw> quads(menu.ctx.draws().begin(), menu.ctx.draws().end());
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    menu.ctx.clear();
    for (const testkit::RecordedDraw& q : quads) {
      if (q.image) menu.ctx.draw_image(q.image, q.rect, q.tex, {q.colour[0], q.colour[1], q.colour[2], q.colour[3]});
    }
    benchmark::DoNotOptimize(menu.ctx.draws().data());
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OwnerDrawQuadsAlone);

}  // namespace
