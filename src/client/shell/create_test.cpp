#include "client/shell/create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/input/cvar.h"
#include "client/shell/frame.h"
#include "client/shell/testing/headless_shell.h"
#include "client/shell/ui_env.h"
#include "client/ui/items.h"
#include "client/ui/runtime.h"
#include "logging/capture.h"
#include "client/ui/testing/ui_install.h"
#include "render/ui2d/ui2d.h"
#include "testkit/gpu/gpu.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/install_tree.h"
#include "testkit/xvfb.h"

namespace shell {
namespace {

// The standard install with the UI zone of the menu tests written into a fresh tree.
struct UiInstall {
  UiInstall() { testing::write_ui_install(tree); }
  testkit::InstallTree tree;
};

std::vector<std::string> map_names(const Shell& shell) {
  std::vector<std::string> names;
  for (const auto& row : shell.tables.maps) names.push_back(row.name);
  return names;
}

TEST(ShellCreate, BuildsTheUiTablesAndInstallFilesAndRegistersOnlyMissingDvars) {
  UiInstall install;
  input::InputState input;
  input::cvar::set(input.dvars, "ui_netGametype", "7", false);
  auto made = create({.width = 800, .height = 600, .install = {install.tree.root(), std::string(testkit::kStandardMod)}},
                     input);
  ASSERT_TRUE(made) << made.error();
  const Shell& shell = **made;

  EXPECT_EQ(input::cvar::text_or_empty(input.dvars, "ui_netGametype"), "7");
  EXPECT_EQ(input::cvar::text_or_empty(input.dvars, "ui_netGametypeName"), "war");
  EXPECT_EQ(input::cvar::text_or_empty(input.dvars, "cg_scoreboardHeight"), "435");
  EXPECT_EQ(input::cvar::text_or_empty(input.dvars, "ui_mousePitch"), "0");

  EXPECT_TRUE(ui::find_menu(shell.ui, "main"));
  EXPECT_TRUE(shell.ui.open_stack.empty());
  EXPECT_TRUE(shell.ui.active);
  EXPECT_EQ(map_names(shell), (std::vector<std::string>{"mp_alpha", "mp_bravo"}));
  ASSERT_TRUE(shell.install_files);
  EXPECT_EQ(shell.install_files->mod_name, testkit::kStandardMod);
  EXPECT_EQ(shell.mod_name, testkit::kStandardMod);
  EXPECT_EQ(shell.install_root, install.tree.root());
  EXPECT_EQ(shell.languages, std::vector<std::uint8_t>{0});
  EXPECT_EQ(shell.display_modes.size(), kDefaultDisplayModes.size());
  EXPECT_EQ(shell.refresh_rates, std::vector<std::int32_t>{60});
  EXPECT_EQ(shell.stats.size(), kStatCount);
  // The HUD's records come from the defaults, not from the live table.
  EXPECT_EQ(shell.scoreboard_settings.height, 435);
  // The browser lists the server list's rows through the input state's filters.
  EXPECT_NE(shell.browser, nullptr);
  EXPECT_EQ(shell.browser, shell.own_browser.get());
  // Without a GPU context there is no drawing side.
  EXPECT_FALSE(shell.ui2d);
  EXPECT_FALSE(shell.images);
  EXPECT_TRUE(shell.adapter_name.empty());
}

TEST(ShellCreate, AnInstallThatCannotBeOpenedOrLoadedGivesNoShell) {
  UiInstall install;
  struct Case {
    std::filesystem::path root;
    std::string mod;
    std::string_view error_start;
  };
  const Case cases[] = {
      {install.tree.root(), "mods/absent", "cannot open the install: "},
      // An empty folder opens, but holds no UI zones: the zone loader's own error comes back unchanged.
      {install.tree.root() / "absent", "", "Could not find zone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root.string() + " " + c.mod);
    input::InputState input;
    const auto made = create({.install = {c.root, c.mod}}, input);
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().starts_with(c.error_start)) << made.error();
    EXPECT_FALSE(input::cvar::get(input.dvars, "ui_netGametypeName"));
  }
}

// The shell's two opens of the install each decide something of their own: the first whether the shell
// keeps install files, the second whether there is a shell at all.
TEST(ShellCreate, EachInstallOpenFailsInItsOwnWay) {
  struct Case {
    int failing_open;  // from 1
    bool made;
    bool has_install_files;
  };
  const Case cases[] = {{0, true, true}, {1, true, false}, {2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_open);
    int opens = 0;
    testing::HeadlessOptions options;
    options.open_install = [&](const std::filesystem::path& root, std::string_view mod) -> std::expected<content::Vfs, assets::IoError> {
      if (++opens == c.failing_open) return std::unexpected(assets::IoError{.detail = "the disk went away"});
      return content::open_game_files(root, mod);
    };
    std::optional<testing::HeadlessShell> made;
    const auto events = logging::capture_events([&] { made.emplace(std::move(options)); });
    // A failing first open does not end creation: the second still runs.
    EXPECT_EQ(opens, 2);
    ASSERT_EQ(made->made(), c.made) << made->error();
    const auto warning = std::ranges::find_if(events, [](const logging::CapturedEvent& e) {
      return e.target == "orvik::shell" && e.message.starts_with("install files unavailable to the shell: ");
    });
    EXPECT_EQ(warning != events.end(), c.failing_open == 1);
    if (warning != events.end()) {
      EXPECT_EQ(warning->message, "install files unavailable to the shell: the disk went away");
      EXPECT_EQ(warning->field("root"), made->tree.root().string());
    }
    if (c.made) {
      EXPECT_EQ(made->shell().install_files.has_value(), c.has_install_files);
      EXPECT_TRUE(made->shell().ui.active);
    } else {
      EXPECT_EQ(made->error(), "cannot open the install: the disk went away");
      // What was registered before the failing open stays.
      EXPECT_EQ(input::cvar::text_or_empty(made->input.dvars, "ui_netGametypeName"), "war");
    }
  }
}

// The menus' clock counts from the creation instant of the injected clock.
TEST(ShellCreate, TheShellReadsTheInjectedClock) {
  testing::HeadlessShell h;
  ASSERT_TRUE(h.made()) << h.error();
  EXPECT_EQ(h.shell().clock, &h.clock);
  EXPECT_EQ(h.shell().start_instant, h.clock.now());
  EXPECT_EQ(h.shell().server_list.seams.clock, &h.clock);
}

class ShellOnGpu : public testkit::gpu::GpuTest {};

// The loading screen of a real shell on a virtual display: the map's picture over the whole target (white:
// the install has none), the progress bar's dark back at the bottom, nothing left of what the target held.
TEST_F(ShellOnGpu, DrawsTheLoadingScreenIntoTheFrameTarget) {
  testkit::XvfbDisplay display(640, 480);
  if (!display.ready()) GTEST_SKIP() << display.problem();
  constexpr std::uint32_t kWidth = 320, kHeight = 240;
  testing::HeadlessShell h({.width = kWidth, .height = kHeight,
                            .gpu = std::make_shared<const render::gpu::GpuContext>(*context)});
  ASSERT_TRUE(h.made()) << h.error();
  Shell& shell = h.shell();
  ASSERT_TRUE(shell.ui2d);

  auto texture = context->device.create_texture(
      {.label = "loading screen",
       .size = {kWidth, kHeight, 1},
       .format = render::gpuapi::TextureFormat::Rgba8Unorm,
       .usage = render::gpuapi::TextureUsage::RenderAttachment | render::gpuapi::TextureUsage::CopySrc});
  ASSERT_TRUE(texture);
  const auto view = texture->create_view();
  // What the previous frame left: red everywhere.
  render::ui2d::begin_frame(*shell.ui2d, kWidth, kHeight);
  render::ui2d::flush(*shell.ui2d, *view, render::gpuapi::Color{1, 0, 0, 1});

  draw_loading_screen(shell, kWidth, kHeight, *view, {.map_name = "mp_alpha", .progress = 0});
  const testkit::Image image = testkit::gpu::read_image(context->device, *texture);
  ASSERT_EQ(image.rgba.size(), std::size_t{kWidth} * kHeight * 4);
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * kWidth + x) * 4;
    return std::array<int, 4>{image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
  };
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const auto p = pixel(x, y);
      ASSERT_FALSE(p[0] > 200 && p[1] < 50) << "red left at " << x << "," << y;
    }
  }
  // The middle of the screen: below the heading, above the description and the bar.
  EXPECT_EQ(pixel(kWidth / 2, kHeight / 2), (std::array<int, 4>{255, 255, 255, 255}));
  // The bar's back: black at 0.8 over the white picture.
  const ui::PixelRect back = ui::place_rect(shell.ui.placement, -128, -40, 260, 4, 2, 3);
  const auto bar = pixel(static_cast<std::uint32_t>(back.x + back.w / 2), static_cast<std::uint32_t>(back.y + back.h / 2));
  for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(bar[channel], 51, 3) << channel;
}

// A shell made for the real batcher draws its first frame: the main menu open with the cursor over it.
TEST_F(ShellOnGpu, CreatedShellUpdatesAndPaintsAFrame) {
  UiInstall install;
  input::InputState input;
  constexpr std::uint32_t kWidth = 320, kHeight = 240;
  const auto gpu = std::make_shared<const render::gpu::GpuContext>(*context);
  auto made = create({.gpu = gpu, .format = render::gpuapi::TextureFormat::Rgba8Unorm, .width = kWidth,
                      .height = kHeight, .install = {install.tree.root(), ""}},
                     input);
  ASSERT_TRUE(made) << made.error();
  Shell& shell = **made;
  ASSERT_TRUE(shell.ui2d);
  ASSERT_TRUE(shell.images);
  EXPECT_EQ(shell.adapter_name, context->adapter.info().name);

  {
    ShellUiEnv env(shell, input);
    open_menu(shell, env, "main");
  }
  ASSERT_EQ(shell.ui.open_stack.size(), 1u);
  shell.ui.cursor = {160, 120};

  auto texture = context->device.create_texture(
      {.label = "shell frame",
       .size = {kWidth, kHeight, 1},
       .format = render::gpuapi::TextureFormat::Rgba8Unorm,
       .usage = render::gpuapi::TextureUsage::RenderAttachment | render::gpuapi::TextureUsage::CopySrc});
  ASSERT_TRUE(texture);
  const auto view = texture->create_view();
  render::ui2d::begin_frame(*shell.ui2d, kWidth, kHeight);
  render::ui2d::flush(*shell.ui2d, *view, render::gpuapi::Color{0, 0, 0, 1});

  FrameFields frame;
  {
    ShellUiEnv env(shell, input);
    update_frame(shell, frame, env, input);
  }
  paint_frame(shell, frame, input, *view, kWidth, kHeight);
  const testkit::Image image = testkit::gpu::read_image(context->device, *texture);
  ASSERT_EQ(image.rgba.size(), std::size_t{kWidth} * kHeight * 4);
  // The cursor is an image the install lacks: drawn white, 32 virtual units square about the cursor.
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * kWidth + x) * 4;
    return std::array<std::uint8_t, 4>{image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
  };
  EXPECT_EQ(pixel(160, 120), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(2, kHeight - 2), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_FALSE(frame.debug_overlay);

  // After a lost device the drawing side is made again over the same install.
  ASSERT_TRUE(rebuild_gpu_resources(shell, gpu, render::gpuapi::TextureFormat::Rgba8Unorm));
  EXPECT_TRUE(shell.ui2d);
  EXPECT_TRUE(shell.images);
  EXPECT_EQ(shell.images->size(), 0u);
}

}  // namespace
}  // namespace shell
