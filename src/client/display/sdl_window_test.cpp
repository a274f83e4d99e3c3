// The program's window library on a virtual X display.
#include "client/display/sdl_window.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "testkit/xvfb.h"

// SDL's X11 video starts D-Bus, whose library keeps a buffer for the life of the process by design; the
// leak checker of the checked tree is told so, and only of that library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace display {
namespace {

class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.ready()) GTEST_SKIP() << xvfb_.problem();
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    auto opened = open_sdl_library();
    ASSERT_TRUE(opened) << opened.error();
    library_ = std::move(*opened);
  }
  void TearDown() override { ::unsetenv("SDL_VIDEODRIVER"); }

  testkit::XvfbDisplay xvfb_{1600, 900};
  std::unique_ptr<WindowLibrary> library_;
};

TEST_F(SdlWindowTest, WindowedOpensTheDefaultClientArea) {
  ClientOptions options;
  options.size.reset();
  auto made = create_window(*library_, options);
  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(made->note);
  EXPECT_EQ(made->window->inner_size(), (Size{1280, 720}));
  EXPECT_EQ(made->window->current_monitor(), MonitorId{0});

  made->window->request_inner_size({640, 480});
  EXPECT_EQ(made->window->inner_size(), (Size{640, 480}));
}

TEST_F(SdlWindowTest, MonitorRecordOfTheVirtualScreen) {
  ASSERT_EQ(library_->monitor_count(), 1u);
  EXPECT_EQ(library_->primary_monitor(), MonitorId{0});
  const devctrl::Json record = monitor_record(*library_, 0);
  EXPECT_EQ(record["primary"], true);
  EXPECT_EQ(record["native"]["width"], 1600);
  EXPECT_EQ(record["native"]["height"], 900);
  EXPECT_TRUE(record["name"].is_string());
  EXPECT_TRUE(record["scale_factor"].is_number());
  const devctrl::Json& modes = record["modes"];
  ASSERT_TRUE(modes.is_array());
  ASSERT_FALSE(modes.empty());
  for (std::size_t i = 1; i < modes.size(); ++i) {
    const auto key = [&](std::size_t at) {
      return std::tuple(modes[at]["width"].get<int>(), modes[at]["height"].get<int>(), modes[at]["refresh_mhz"].get<int>());
    };
    EXPECT_LE(key(i - 1), key(i));
  }
  for (const auto& mode : modes) {
    EXPECT_EQ(mode["refresh_mhz"].get<int>() % 1000, 0);  // whole hertz
    EXPECT_EQ(mode.size(), 4u);
  }
  const std::string keys = record.dump();
  EXPECT_LT(keys.find("\"modes\""), keys.find("\"name\""));
}

}  // namespace
}  // namespace display
