/*
 * Runs the window functions against a fake library and checks what they asked of it. Most tests
 * start from two_monitors(), call create_window, and then read the recorded state in
 * library.windows, which stays readable whatever happens to the window itself. Warnings and errors
 * are caught by wrapping the call in capture_events. The mode choice and the monitor record are
 * also tested directly, without a window.
 */
#include "client/display/window.h"

#include <string>

#include <gtest/gtest.h>

#include "client/display/testing/fake_window.h"
#include "logging/capture.h"

namespace display {
namespace {

using testing::FakeMonitor;
using testing::FakeWindowLibrary;

// The rectangle starts at the origin, so width and height are also the native size. 96 dpi makes
// the scale factor 1.
FakeMonitor monitor(std::string name, std::int32_t width, std::int32_t height, std::vector<VideoMode> modes) {
  return {.info = {.name = std::move(name), .left = 0, .top = 0, .right = width, .bottom = height,
                   .current_refresh_mhz = 60000, .dpi = 96},
          .modes = std::move(modes)};
}

// Two monitors, the second primary; the primary's native size is 1920x1080 with a 59.94 and a 75 Hz mode.
FakeWindowLibrary two_monitors() {
  FakeWindowLibrary library;
  library.monitors = {monitor("DP-1", 2560, 1440, {{2560, 1440, 144000, 32}}),
                      monitor("HDMI-1", 1920, 1080,
                              {{1920, 1080, 59940, 32}, {1280, 720, 60000, 32}, {1920, 1080, 75000, 32}})};
  library.primary = 1;
  // Deliberately not the primary monitor: creation falls back to id 1 and re-applying to id 0, so
  // a mix-up of the two shows.
  library.current_monitor = 0;
  return library;
}

// Size is assigned even when empty, so that the choice falls to the monitor's own size and not to
// whatever ClientOptions starts with.
ClientOptions exclusive(std::optional<Size> size, std::optional<double> refresh = std::nullopt) {
  ClientOptions options;
  options.fullscreen = FullscreenKind::Exclusive;
  options.size = size;
  options.refresh = refresh;
  return options;
}

TEST(Window, MonitorOptionOutOfRangeFallsBack) {
  // One value below and one above the valid range of 1 to 2.
  for (const std::optional<std::size_t> option : {std::optional<std::size_t>{0}, std::optional<std::size_t>{3}}) {
    SCOPED_TRACE(*option);
    FakeWindowLibrary library = two_monitors();
    ClientOptions options;
    options.fullscreen = FullscreenKind::Borderless;
    options.monitor = option;
    auto made = create_window(library, options);
    ASSERT_TRUE(made);
    // First creation: the primary monitor.
    EXPECT_EQ(library.windows[0]->created.fullscreen.monitor, MonitorId{1});
    // Re-applying: the window's current monitor.
    EXPECT_FALSE(apply_window_mode(library, *made->window, options));
    // The window was created on id 1 but reports id 0 as its current monitor, and re-applying
    // follows the report.
    EXPECT_EQ(library.windows[0]->fullscreen_calls.back().monitor, MonitorId{0});
  }
  FakeWindowLibrary library = two_monitors();
  ClientOptions options;
  options.monitor = 1;
  ASSERT_TRUE(create_window(library, options));
  // The window from the line above is already gone with its result, so a new FakeWindow is put on
  // the recorded state, which the library still holds.
  EXPECT_EQ(choose_monitor(library, testing::FakeWindow(library.windows[0]), 1), MonitorId{0});
}

// Neither monitor has a 1234x567 mode, so the fallback runs once at creation and once on
// re-applying, each time with a single warning.
TEST(Window, ExclusiveWithoutMatchingModeFallsBackOnce) {
  FakeWindowLibrary library = two_monitors();
  std::expected<WindowResult, std::string> made;
  // The result is declared outside the lambda because capture_events returns the events and not
  // what the call gave.
  const auto events = logging::capture_events([&] { made = create_window(library, exclusive(Size{1234, 567})); });
  ASSERT_TRUE(made);
  EXPECT_EQ(made->note, std::string(kFallbackNote));
  EXPECT_EQ(library.windows[0]->created.fullscreen.mode, FullscreenMode::Borderless);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].target, "orvik::display");
  EXPECT_EQ(events[0].message, kFallbackNote);
  EXPECT_EQ(events[0].field("size"), "1234x567");

  std::optional<std::string> note;
  const auto again = logging::capture_events([&] { note = apply_window_mode(library, *made->window, exclusive(Size{1234, 567})); });
  EXPECT_EQ(note, std::string(kFallbackNote));
  EXPECT_EQ(again.size(), 1u);
  EXPECT_EQ(library.windows[0]->fullscreen_calls.back().mode, FullscreenMode::Borderless);
}

TEST(Window, ExclusiveModeChoice) {
  struct Case {
    std::optional<Size> size;
    std::optional<double> refresh;
    std::uint32_t refresh_mhz;
  };
  // No case names a monitor, so each runs on the primary one. In the third, 75 Hz is 5 away from
  // the wanted 80 and 59.94 Hz is 20.06 away, so 75000 wins.
  const Case cases[] = {
      {std::nullopt, 60, 59940},   // the monitor's own size, nearest to 60 Hz
      {std::nullopt, std::nullopt, 75000},  // highest
      {Size{1920, 1080}, 80, 75000},
      {Size{1280, 720}, std::nullopt, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refresh_mhz);
    FakeWindowLibrary library = two_monitors();
    auto made = create_window(library, exclusive(c.size, c.refresh));
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->note);
    const Fullscreen& fullscreen = library.windows[0]->created.fullscreen;
    EXPECT_EQ(fullscreen.mode, FullscreenMode::Exclusive);
    EXPECT_EQ(fullscreen.monitor, MonitorId{1});
    EXPECT_EQ(fullscreen.video_mode.refresh_mhz, c.refresh_mhz);
  }
}

TEST(Window, EqualRefreshDistanceKeepsLibraryOrder) {
  FakeWindowLibrary library;
  // 70 and 50 Hz both lie 10 away from the wanted 60, and bit depth alone tells the two 70 Hz
  // modes apart.
  library.monitors = {monitor("A", 800, 600, {{800, 600, 70000, 16}, {800, 600, 50000, 32}, {800, 600, 70000, 32}})};
  const auto mode = choose_video_mode(library, 0, exclusive(std::nullopt, 60));
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->bit_depth, 16);
  // With no wanted rate the two 70 Hz modes tie for highest, and again the library's first one is
  // taken.
  EXPECT_EQ(choose_video_mode(library, 0, exclusive(std::nullopt))->bit_depth, 16);
}

TEST(Window, WindowedSizesAndPosition) {
  FakeWindowLibrary library = two_monitors();
  ClientOptions options;
  // Cleared so that kDefaultWindowSize has to fill in.
  options.size.reset();
  options.window_position = Position{-20, 40};
  auto made = create_window(library, options);
  ASSERT_TRUE(made);
  EXPECT_EQ(library.windows[0]->created.title, "orvik");
  EXPECT_EQ(library.windows[0]->created.inner_size, kDefaultWindowSize);
  EXPECT_EQ(library.windows[0]->created.position, (Position{-20, 40}));
  // Equality with a default Fullscreen means mode None and no monitor: a windowed request passes
  // on no monitor, although one was found.
  EXPECT_EQ(library.windows[0]->created.fullscreen, Fullscreen{});

  options.size = Size{800, 600};
  options.window_position = Position{5, 6};
  // An empty result means that no fallback took place.
  EXPECT_FALSE(apply_window_mode(library, *made->window, options));
  EXPECT_EQ(library.windows[0]->fullscreen_calls.back(), Fullscreen{});
  EXPECT_EQ(library.windows[0]->size_requests.back(), (Size{800, 600}));
  EXPECT_EQ(library.windows[0]->moves.back(), (Position{5, 6}));
}

TEST(Window, CreationFailureIsLoggedAndReturned) {
  FakeWindowLibrary library = two_monitors();
  library.refusal = "no display";
  std::expected<WindowResult, std::string> made;
  const auto events = logging::capture_events([&] { made = create_window(library, ClientOptions{}); });
  // Has to stop the test here, since error() may be read only when there is no value.
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "no display");
  // A single event also shows that no fallback warning came with the error.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "cannot create the window");
  EXPECT_EQ(events[0].field("error"), "no display");
}

TEST(Window, VideoModesInWholeHertz) {
  FakeWindowLibrary library = two_monitors();
  auto made = create_window(library, ClientOptions{});
  ASSERT_TRUE(made);
  // Option 2 means id 1, while the window reports id 0, so these lists come from the option and
  // not from the window.
  const ModeList list = video_modes(library, *made->window, 2);
  EXPECT_EQ(list.sizes, (std::vector<Size>{{1920, 1080}, {1280, 720}, {1920, 1080}}));
  // 59.94 Hz rounds up to 60 and so looks the same as the true 60 Hz entry beside it.
  EXPECT_EQ(list.refresh_hz, (std::vector<std::uint32_t>{60, 60, 75}));
}

TEST(MonitorRecord, SortedModesAndMembers) {
  FakeWindowLibrary library = two_monitors();
  const devctrl::Json record = monitor_record(library, 1);
  // Comparing the dumped text fixes the order of members and the form of numbers too, such as 1.0
  // for the scale. The modes were given out of order, so the sort is tested as well.
  EXPECT_EQ(record.dump(),
            R"({"modes":[{"bit_depth":32,"height":720,"refresh_mhz":60000,"width":1280},)"
            R"({"bit_depth":32,"height":1080,"refresh_mhz":59940,"width":1920},)"
            R"({"bit_depth":32,"height":1080,"refresh_mhz":75000,"width":1920}],)"
            R"("name":"HDMI-1","native":{"height":1080,"refresh_mhz":60000,"width":1920},"primary":true,"scale_factor":1.0})");

  // Takes away what a monitor may lack: the rate becomes null, the scale 1.0, and the modes an
  // empty array instead of a missing member.
  library.monitors[0].info.current_refresh_mhz.reset();
  library.monitors[0].info.dpi.reset();
  library.monitors[0].modes.clear();
  const devctrl::Json bare = monitor_record(library, 0);
  EXPECT_EQ(bare["modes"], devctrl::Json::array());
  EXPECT_TRUE(bare["native"]["refresh_mhz"].is_null());
  EXPECT_EQ(bare["scale_factor"], 1.0);
  EXPECT_EQ(bare["primary"], false);
  library.monitors[0].info.dpi = 144;
  EXPECT_EQ(monitor_record(library, 0)["scale_factor"], 1.5);
}

}  // namespace
}  // namespace display
