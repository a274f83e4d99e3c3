// One frame of the HUD's message windows and background layer on a 1920 × 1080 screen: four windows of 9
// entries each (long coloured texts that wrap, and kill-feed lines with icons), wrapped and measured again on
// every draw as the windows do, then 8 chat lines, a five-piece crosshair and 20 background script elements
// into the recording batcher. Aim: under 60 µs a frame, allocating nothing once warm. Beside it the same
// frame with every window entry a single pre-wrapped line, the work a wrap cache would leave.
#include <benchmark/benchmark.h>

#include <string>

#include "client/hud/background.h"
#include "client/hud/message_feeds.h"
#include "testkit/bench_loop.h"
#include "testkit/ui2d/recording_ui2d.h"

namespace {

struct Scene {
  ui::UiState ui;
  testkit::RecordingUi2d ctx;
  testkit::FakeHudLookups lookups;
  hud::HudView view;
  static constexpr std::int32_t kNow = 100'000;

  explicit Scene(bool pre_wrapped) {
    ui.placement = ui::screen_placement(1920, 1080);
    testkit::add_test_fonts(ui.assets, 24);
    view.snapshot_valid = true;
    view.clock_ms = kNow;
    auto& feeds = view.feeds;
    for (auto& window : feeds.layout.message_windows) {
      window = {.line_count = 9, .msg_time_ms = 60'000, .scroll_time_ms = 250, .fade_in_ms = 250, .fade_out_ms = 500};
    }
    const std::string long_text =
        "^3Sergeant Ortega^7 captured the ^2eastern radio^7 tower for the allies and holds it against the counter "
        "attack while the artillery lands";
    for (std::uint32_t w = 0; w < 4; ++w) {
      for (int i = 0; i < 9; ++i) {
        if (w == 0 && i % 2 == 0) {
          std::vector<hud::feed::FeedPiece> pieces{std::string("^8Sergeant Ortega^7 "),
                                                   ::feed::Icon{"hud_icon_rifle", 2.8f, 1.4f, false},
                                                   ::feed::Icon{"killiconheadshot", 1.4f, 1.4f, false},
                                                   std::string(" ^9Corporal Vance")};
          hud::feed::push_entry(feeds, w, std::move(pieces), kNow - 1000 * i, 60'000);
        } else {
          hud::feed::push_text(feeds, w, pre_wrapped ? long_text.substr(0, 40) : long_text, kNow - 1000 * i);
        }
      }
    }
    for (int i = 0; i < 8; ++i) hud::feed::push_chat(feeds, "^1Ortega: ^7hold the radio tower " + std::to_string(i), kNow - 100 * i);
    view.reticle.weapon = hud::ReticleWeapon{.centre_material = "reticle_center", .side_material = "reticle_side",
                                             .centre_size = 8, .side_size = 4, .minimum_offset = 2};
    view.reticle.projection_scale = 1;
    view.reticle.base_alpha = 0.8f;
    view.reticle.spread = 3;
    for (std::uint16_t n = 0; n < 20; ++n) {
      hud::HudElemView element;
      element.state.number = n;
      element.state.type = 1;  // text
      element.state.flags = 8;
      element.state.fontscale = 1.4f;
      element.state.x = 10.0f * n;
      element.state.y = 200;
      element.state.color = 0xFFFF'FFFF;
      element.text = "objective " + std::to_string(n);
      view.elements.push_back(std::move(element));
    }
  }

  void frame() {
    ctx.clear();
    for (std::int32_t w = 0; w < 4; ++w) {
      const hud::feed::FeedItem item{.text_scale = 0.5f, .window_mode = w % 2 == 0 ? 1 : 0};
      benchmark::DoNotOptimize(hud::feed::draw(view.feeds, w, ui, ctx, item, {10, 400, 455, 200}, {1, 1, 1, 1}, kNow));
    }
    benchmark::DoNotOptimize(hud::draw_night_vision(ui, ctx, view, lookups));
  }
};

void run(benchmark::State& state, bool pre_wrapped) {
  Scene scene(pre_wrapped);
  scene.frame();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) scene.frame();
  testkit::count_allocations(state, before);
}

void BM_FeedsAndBackground(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_FeedsAndBackground);

void BM_FeedsPreWrapped(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_FeedsPreWrapped);

}  // namespace
