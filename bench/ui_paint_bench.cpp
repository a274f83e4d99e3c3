// One frame of the UI's painters over a 1920 × 1080 scene: 64 world icons (by name and by index), 64
// overhead names with rank badges, the performance overlay in its fullest mode, the console panel with its
// 22 latest lines and the vote prompt. Aim: at most 40 µs a frame, allocating only the texts the painters
// build (the overlay's lines, the prompts' lines). Measured twice: into the test kit's recording context,
// whose fixed-width measures cost next to nothing, and into the real 2D batcher's queue (glyph layout and
// quads, no GPU: flushing is the batcher's own benchmark), which is what the client pays.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ui/draw.h"
#include "client/ui/images.h"
#include "client/ui/overlay.h"
#include "client/ui/prompts.h"
#include "client/ui/world_labels.h"
#include "render/ui2d/ui2d.h"
#include "testkit/bench_loop.h"
#include "testkit/ui2d/blank_images.h"
#include "testkit/ui2d/recording_ui2d.h"
#include "util/string_hash.h"

namespace {

namespace paint = ui::paint;

struct Scene {
  ui::UiState ui;
  testkit::FakeHudLookups hud;
  paint::FrameView view;
  paint::LabelLists labels;
  paint::LabelSettings settings{.near_distance = 500, .far_distance = 1500, .far_alpha = 0.25f, .text_scale = 0.4f,
                                .rank_icon_scale = 1.2f, .rank_text_scale = 0.3f, .font_id = 1,
                                .min_icon_size = 0.01f};
  paint::LabelStatistics stats;
  paint::FrameTimes times;
  paint::ChatInput chat = paint::ConsoleTyping{{U"map mp_bravo", 12}};
  std::vector<std::string> console_lines;
  ui::VoteState vote{.text = "&MP_VOTE_KICK", .end_time_ms = 40000, .server_time_ms = 12000, .yes = 5, .no = 2};

  Scene() {
    ui.placement = ui::screen_placement(1920, 1080);
    testkit::add_test_fonts(ui.assets, 16);
    for (const char* key : {"EXE_SAY", "CGAME_VOTE", "CGAME_YES", "CGAME_NO", "MP_VOTE_KICK"}) {
      ui.assets.localized[key] = std::make_shared<const std::string>(std::string(key).substr(0, 8));
    }
    view.valid = view.labels = true;
    view.view_projection = {{{1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 0, 0}}};
    for (int i = 0; i < 8; ++i) view.icon_names.push_back("objective_" + std::to_string(i));
    for (int i = 0; i < 64; ++i) {
      const auto f = static_cast<float>(i);
      paint::WorldIcon icon{.name_index = static_cast<std::uint16_t>(i % 8),
                            .position = {f * 10 - 320, 200 + f * 20, f * 3 - 90},
                            .size = 8,
                            .constant_size = static_cast<std::uint8_t>(i % 2)};
      if (i % 4 == 0) icon.name = "hud_flag_" + std::to_string(i % 3);
      labels.icons.push_back(std::move(icon));
      labels.names.push_back({.name = "Player " + std::to_string(i),
                              .colour = {1, 1, 1, 0.9f},
                              .position = {f * 12 - 380, 300 + f * 30, 40},
                              .counted = i == 0,
                              .rank = static_cast<std::uint8_t>(i % 16),
                              .prestige = 0});
    }
    for (std::uint8_t r = 0; r < 16; ++r) hud.ranks[{r, 0}] = {"rank_" + std::to_string(r), std::to_string(r + 1)};
    for (auto& d : times.durations_ms) d = 16;
    times.durations_ms[3] = 22;
    times.frames_recorded = 1000;
    for (int i = 0; i < 40; ++i) console_lines.push_back("console line " + std::to_string(i));
    vote.keys_by_command["vote yes"] = "F1";
    vote.keys_by_command["vote no"] = "F2";
  }

  void paint_frame(ui::DrawContext& ctx) {
    paint::draw_world_labels(ui, ctx, hud, view, labels, settings, stats);
    benchmark::DoNotOptimize(paint::draw_debug_overlay(ui, ctx, times, {.mode = 3}, 123456));
    paint::draw_chat_prompt(ui, ctx, hud, chat, console_lines, {10, 300});
    ui::draw_vote_prompt(ui, ctx, hud, vote, {10, 200});
  }
};

void BM_PaintFrameRecording(benchmark::State& state) {
  Scene scene;
  testkit::RecordingUi2d ctx;
  for (int i = 0; i < 4; ++i) {
    ctx.clear();
    scene.paint_frame(ctx);
  }
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    ctx.clear();
    scene.paint_frame(ctx);
  }
  testkit::count_allocations(state, before);
  state.counters["draws"] = static_cast<double>(ctx.draws().size());
}
BENCHMARK(BM_PaintFrameRecording);

void BM_PaintFrameBatcher(benchmark::State& state) {
  Scene scene;
  render::ui2d::Ui2d batch;
  batch.white = std::make_shared<const render::ui2d::Ui2dImage>();
  testkit::BlankImages images;
  ui::BatchContext ctx(batch, images);
  for (int i = 0; i < 4; ++i) {
    render::ui2d::begin_frame(batch, 1920, 1080);
    scene.paint_frame(ctx);
  }
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    render::ui2d::begin_frame(batch, 1920, 1080);
    scene.paint_frame(ctx);
  }
  testkit::count_allocations(state, before);
  state.counters["quads"] = static_cast<double>(batch.vertices.size() / 6);
}
BENCHMARK(BM_PaintFrameBatcher);

}  // namespace
