// One paint of a front-end menu of 80 items at 1920 × 1080: 40 texts (some centred, some wrapped), 20
// sliders, 19 edit fields and a list box of 20 visible rows in three columns with its scroll bar. Aim: under
// 0.3 ms a frame. Measured into the test kit's recording context and into the real 2D batcher's queue
// (glyph layout and quads, no GPU); allocations per frame are reported beside each: the painter's item
// texts and dvar texts are built per item, which is what a user of the menus pays. Beside them, the shell's
// whole paint frame over the same menu in the front end, with its own menu services (dvars from the input
// state, the list's rows from a browser of 40 servers): what the client pays each frame in the main menu.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "client/input/cvar.h"
#include "client/shell/frame.h"
#include "client/shell/testing/fake_browser.h"
#include "client/shell/ui_env.h"
#include "client/ui/paint/frame.h"
#include "client/ui/paint/paint.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "render/ui2d/ui2d.h"
#include "testkit/bench_loop.h"
#include "testkit/ui2d/blank_images.h"
#include "testkit/ui2d/recording_ui2d.h"
#include "util/string_hash.h"

namespace {

using ui::testing::ItemSpec;

struct NoItems final : ui::paint::ItemDrawer {
  void owner_draw(const ui::UiState&, ui::DrawContext&, const ::assets::zone::MenuItem&, const ui::PixelRect&,
                  const ui::Rgba&, std::string_view) override {}
  void draw_feed_window(const ui::UiState&, ui::DrawContext&, const ::assets::zone::MenuItem&, const ui::UiRect&,
                        const ui::Rgba&) override {}
};

ui::testing::WindowSpec window(float x, float y, float w, float h) {
  return {.rect = {.x = x, .y = y, .w = w, .h = h}, .style = 1, .border = 1, .border_size = 1,
          .initial_flags = ui::kItemShown, .fore = {1, 1, 1, 1}, .back = {0, 0, 0, 0.5f},
          .border_color = {1, 1, 1, 1}};
}

struct Menu {
  ui::UiState ui;
  ui::testing::RecordingEnv env;
  NoItems items;

  Menu() {
    std::vector<ItemSpec> specs;
    for (int i = 0; i < 40; ++i) {
      ItemSpec text{.name = "t", .text = "Option number " + std::to_string(i), .type = 1,
                    .window = window(20, 10 + 11.0f * static_cast<float>(i), 200, 10), .text_align = i % 3,
                    .text_scale = 0.25f};
      if (i % 4 == 0) text.window.static_flags = 0x800000;
      specs.push_back(text);
    }
    for (int i = 0; i < 20; ++i) {
      ItemSpec slider{.name = "s", .type = 10, .window = window(240, 10 + 20.0f * static_cast<float>(i), 120, 18),
                      .dvar = "s" + std::to_string(i), .min_max = std::array<float, 2>{0, 1}};
      specs.push_back(slider);
    }
    for (int i = 0; i < 19; ++i) {
      ItemSpec edit{.name = "e", .text = "Name", .type = 4,
                    .window = window(380, 10 + 20.0f * static_cast<float>(i), 120, 18), .text_scale = 0.25f,
                    .dvar = "e" + std::to_string(i), .max_paint_chars = 12};
      specs.push_back(edit);
    }
    ItemSpec list{.name = "l", .type = 6, .window = window(520, 10, 110, 402), .text_scale = 0.25f, .feeder = 2};
    list.element_height = 20;
    list.columns = {{0, 40, 8, 0}, {40, 40, 0, 1}, {80, 30, 0, 2}};
    specs.push_back(list);
    ui = ui::testing::state_of({{.name = "main", .items = specs}}, 1920, 1080);
    testkit::add_test_fonts(ui.assets, 16);
    ui.open_stack = {0};
    ui.menus[0].flags |= ui::kMenuShown;
    env.rows[2] = 40;
    for (int i = 0; i < 20; ++i) env.dvars["s" + std::to_string(i)] = "0.5";
    for (int i = 0; i < 19; ++i) env.dvars["e" + std::to_string(i)] = "Player";
  }
  void paint(ui::DrawContext& ctx) { ui::paint_frame(ui, env, items, ctx, false); }
};

void BM_MenuPaintRecording(benchmark::State& state) {
  Menu menu;
  testkit::RecordingUi2d ctx;
  for (int i = 0; i < 4; ++i) {
    ctx.clear();
    menu.paint(ctx);
  }
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    ctx.clear();
    menu.paint(ctx);
  }
  testkit::count_allocations(state, before);
  state.counters["draws"] = static_cast<double>(ctx.draws().size());
}
BENCHMARK(BM_MenuPaintRecording);

void BM_MenuPaintBatcher(benchmark::State& state) {
  Menu menu;
  render::ui2d::Ui2d batch;
  testkit::BlankImages images;
  batch.white = images.white();
  ui::BatchContext ctx(batch, images);
  for (int i = 0; i < 4; ++i) {
    render::ui2d::begin_frame(batch, 1920, 1080);
    menu.paint(ctx);
  }
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    render::ui2d::begin_frame(batch, 1920, 1080);
    menu.paint(ctx);
  }
  testkit::count_allocations(state, before);
  state.counters["quads"] = static_cast<double>(batch.vertices.size() / 6);
}
BENCHMARK(BM_MenuPaintBatcher);

void BM_ShellPaintFrame(benchmark::State& state) {
  Menu menu;
  shell::Shell shell;
  shell.ui = std::move(menu.ui);
  input::InputState input;
  for (const auto& [name, value] : menu.env.dvars) input::cvar::set(input.dvars, name, value, false);
  shell::testing::FakeBrowser browser;
  for (int i = 0; i < 40; ++i) browser.rows.push_back(shell::testing::answered_server("Host " + std::to_string(i), "mp_alpha"));
  shell.browser = &browser;
  shell::FrameFields frame;
  shell::ShellUiEnv env(shell, input);
  testkit::RecordingUi2d ctx;
  for (int i = 0; i < 4; ++i) {
    ctx.clear();
    shell::paint_frame(shell, frame, env, input, env, ctx);
  }
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    ctx.clear();
    shell::paint_frame(shell, frame, env, input, env, ctx);
  }
  testkit::count_allocations(state, before);
  state.counters["draws"] = static_cast<double>(ctx.draws().size());
}
BENCHMARK(BM_ShellPaintFrame);

}  // namespace
