/*
 * Runs the recording steps against a real shell and input state, with a temporary configuration
 * folder and a stub read-back that counts its calls. One test sends screenshot requests through
 * the frame loop and inspects the files and console lines; the other calls the menu, scoreboard
 * and memory steps directly.
 */
#include "client/app/live_record.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/testing/frame_fixture.h"
#include "client/input/events.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/menus.h"
#include "testkit/temp_dir.h"

namespace app {
namespace {

using ::testing::ElementsAre;

// A 4 × 2 frame: a red row over a black one.
ReadBack red_over_black() {
  ReadBack image{.width = 4, .height = 2, .rgba = std::vector<std::uint8_t>(4 * 2 * 4, 0), .lit_fraction = 0.5};
  // The first four pixels form the top row, so only bytes 0 to 15 are touched.
  for (std::size_t i = 0; i < 4; ++i) {
    image.rgba[i * 4] = 255;
    image.rgba[i * 4 + 3] = 255;
  }
  return image;
}

struct LiveRecord : ::testing::Test, testing::FrameFixture {
  LiveRecord() {
    // Two items share one name so that a group lookup has more than one result to return.
    shell.ui = ui::testing::state_of({{.name = "main", .items = {{.name = "grpTabs"}, {.name = "grpTabs"}}}});
    // The steps already exist here, but they hold a reference to this slot and so see the shell
    // from now on.
    shell_slot = &shell;
    input.config_dir = folder.path();
  }

  testkit::TempDir folder;
  input::InputState input = input::new_state();
  shell::Shell shell;
  shell::Shell* shell_slot = nullptr;
  netplay::Netplay* netplay_slot = nullptr;
  int read_backs = 0;
  // Declared last because it binds references to the input state and both slots above.
  LiveRecordSteps steps{{.input = input, .shell = shell_slot, .netplay = netplay_slot,
                         .hooks = {.image_size = {},
                                   .read_back = [this]() -> std::expected<ReadBack, std::string> {
                                     ++read_backs;
                                     return red_over_black();
                                   },
                                   .start_video = {},
                                   .poll_video = {}}}};
};

TEST_F(LiveRecord, ConsoleScreenshotsAreNumberedOrNamedFilesInTheScreenshotsFolder) {
  // Without a name the file is numbered, which gives shot0000 for this first request.
  app.recording.console_screenshot = shell::ScreenshotRequest{.name = std::nullopt, .format = shell::ScreenshotFormat::Tga, .silent = false};
  record_and_capture(app, steps, loop, 0);
  app.recording.console_screenshot = shell::ScreenshotRequest{.name = "view", .format = shell::ScreenshotFormat::Jpeg, .silent = true};
  record_and_capture(app, steps, loop, 0);
  app.recording.console_screenshot = shell::ScreenshotRequest{.name = "../out", .format = shell::ScreenshotFormat::Tga, .silent = false};
  record_and_capture(app, steps, loop, 0);

  const std::filesystem::path tga = folder.path() / "screenshots" / "shot0000.tga";
  ASSERT_TRUE(std::filesystem::exists(tga));
  // That is 18 + 24 = 42 bytes for the eight pixels.
  EXPECT_EQ(std::filesystem::file_size(tga), 18u + 4 * 2 * 3) << "a TGA header and three bytes a pixel";
  std::ifstream in(tga, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(static_cast<unsigned char>(bytes[18 + 2]), 255) << "the red of the top row, stored blue first";
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "screenshots" / "view.jpg"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.tga")) << "a name may not leave the folder";
  // Three requests but two read-backs: the refused name ends its request before an image is
  // fetched.
  EXPECT_EQ(read_backs, 2);
  // The silent JPEG request adds no line, while the refused one reports its failure.
  EXPECT_THAT(app.routing.console_lines, ElementsAre("Wrote screenshots/shot0000.tga", kScreenshotFailedLine));
}

TEST_F(LiveRecord, TheTourReadsTheRealMenus) {
  steps.open_menu("main");
  // The upper-case spelling checks that the lookup ignores case.
  EXPECT_TRUE(steps.is_menu_open("MAIN"));
  steps.run_menu_command("main", "setitemcolor grpTabs backcolor 1 0 0 1");
  // One command recolours both items of the group, hence two equal entries.
  EXPECT_THAT(steps.item_colors("main", "grpTabs"), ElementsAre(std::array<float, 4>{1, 0, 0, 1}, std::array<float, 4>{1, 0, 0, 1}));
  steps.set_scoreboard_rows({{.name = "Al", .team = 2, .score = 5, .kills = 0, .deaths = 0, .assists = 0, .ping = 0, .client_number = 7}});
  ASSERT_EQ(shell.scoreboard.rows.size(), 1u);
  // The client number must arrive in the shell's differently named field.
  EXPECT_EQ(shell.scoreboard.rows[0].client, 7);
  steps.close_all_menus();
  EXPECT_FALSE(steps.is_menu_open("main"));
  EXPECT_GT(steps.process_memory_bytes(), 0u);
}

}  // namespace
}  // namespace app
