/*
 * Checks the small platform services, with fakes where the real answer depends on the machine and
 * a real directory tree where links must be resolved. The message box handler is shared by the
 * whole process, so the test that installs one also removes it; the test for "unavailable" relies
 * on that.
 */
#include <array>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/env.h"
#include "platform/folders.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "testkit/temp_dir.h"

namespace platform {
namespace {

TEST(Folders, ConfigRootPrefersAppdataThenXdgThenHome) {
  struct Case {
    FakeEnvironment env;
    std::filesystem::path expected;
  };
  // The winner of one row is missing or empty in the next. In the last, APPDATA is present but
  // empty, so HOME decides and .config is added.
  const Case cases[] = {
      {{{"APPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/a"},
      {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x"},
      {{{"APPDATA", ""}, {"HOME", "/h"}}, "/h/.config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    EXPECT_EQ(config_root(c.env), c.expected);
  }
}

TEST(Folders, ExecutableFolderIsKnown) {
  auto folder = executable_folder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
}

// Names that look inside but lead out (through "..", or a link in the folder) are outside; files not
// made yet are judged by where they would be.
TEST(Folders, LiesInsideFollowsLinksAndDots) {
  const testkit::TempDir tmp;
  const auto folder = tmp.mkdir("run/stage");
  tmp.write("run/stage/shot.png", "p");
  tmp.write("elsewhere/x.png", "x");
  // Two links in the folder lead out of it, and into.png below lies outside but leads in, so
  // comparing the names alone would be wrong in both directions.
  std::filesystem::create_directory_symlink(tmp / "elsewhere", folder / "out");
  std::filesystem::create_symlink(tmp / "elsewhere/x.png", folder / "link.png");
  std::filesystem::create_symlink(folder / "shot.png", tmp / "into.png");
  struct Case {
    std::filesystem::path path;
    bool inside;
  };
  // The rows cover both ways of resolving: not-yet and sub do not exist, so they are settled by
  // name, while out/x.png follows its link to elsewhere/x.png.
  const Case cases[] = {
      {folder / "shot.png", true},
      {folder / "not-yet/written.png", true},
      {folder / "sub/../shot.png", true},
      {folder, true},
      {tmp / "into.png", true},
      {folder / "../x.png", false},
      {tmp / "elsewhere/x.png", false},
      {folder / "out/x.png", false},
      {folder / "link.png", false},
      {"/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto inside = lies_inside(c.path, folder);
    // Stops here on an error, because the value must not be read from a result that holds none.
    ASSERT_TRUE(inside) << inside.error().message();
    EXPECT_EQ(*inside, c.inside);
  }
  // The folder named with a trailing separator or through a link holds the same files.
  EXPECT_EQ(lies_inside(folder / "shot.png", folder.string() + "/"), true);
  std::filesystem::create_directory_symlink(folder, tmp / "stage-link");
  // Here the folder argument is the link; it resolves to run/stage, so both sides meet at the real
  // directory.
  EXPECT_EQ(lies_inside(folder / "shot.png", tmp / "stage-link"), true);
  EXPECT_EQ(lies_inside(tmp / "elsewhere/x.png", tmp / "stage-link"), false);
}

TEST(Registry, FakeFoldsKeyCaseAndSystemAnswersNothingElse) {
  FakeRegistry reg;
  reg.set(Hive::LocalMachine, "SOFTWARE\\Vendor\\Game", "InstallPath", "/games/q4");
  EXPECT_EQ(reg.read_string(Hive::LocalMachine, "software\\vendor\\game", "installpath"), "/games/q4");
  // The hive is part of the lookup: the same key and value name under another hive find nothing.
  EXPECT_EQ(reg.read_string(Hive::CurrentUser, "SOFTWARE\\Vendor\\Game", "InstallPath"), std::nullopt);
  EXPECT_EQ(system_registry().read_string(Hive::LocalMachine, "SOFTWARE\\Vendor\\Game", "InstallPath"), std::nullopt);
}

TEST(Registry, SteamKeyAnswersFromTheLinuxSteamFolder) {
  const auto home = std::filesystem::temp_directory_path() / "orvik-steam-home-test";
  // The folder name is fixed, so a run that stopped early may have left it behind, and the first
  // check needs it absent.
  std::filesystem::remove_all(home);
  FakeEnvironment env{{"HOME", home.string()}};
  // The environment is the same in both checks; only creating the folder on disk changes the
  // answer.
  EXPECT_EQ(linux_steam_path(env), std::nullopt);
  std::filesystem::create_directories(home / ".local/share/Steam");
  EXPECT_EQ(linux_steam_path(env), (home / ".local/share/Steam").string());
  std::filesystem::remove_all(home);
}

TEST(Dialogs, ReportUnavailable) {
  EXPECT_EQ(show_message_box("t", "x").error(), "unavailable");
  EXPECT_EQ(pick_folder("t").error(), "unavailable");
}

TEST(Dialogs, InstalledMessageBoxIsUsedUntilRemoved) {
  // Static because the handler is a plain function pointer: a lambda converts to one only if it
  // captures nothing, and it can use a static without capturing it.
  static std::string shown;
  set_message_box_handler([](std::string_view title, std::string_view text) -> std::expected<void, std::string> {
    shown = std::string(title) + "|" + std::string(text);
    return {};
  });
  EXPECT_TRUE(show_message_box("t", "x"));
  EXPECT_EQ(shown, "t|x");
  set_message_box_handler(nullptr);
  EXPECT_EQ(show_message_box("t", "y").error(), "unavailable");
  // The old text shows that the removed handler was not called for "y".
  EXPECT_EQ(shown, "t|x");
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  using namespace std::chrono_literals;
  ManualClock clock(5s);
  EXPECT_EQ(clock.now(), 5s);
  clock.advance(250ms);
  EXPECT_EQ(clock.now(), 5250ms);
  const auto a = system_clock().now();
  // Two readings may be equal, so only a step backwards fails.
  EXPECT_LE(a, system_clock().now());
}

TEST(Random, FillsBuffers) {
  std::array<std::uint8_t, 64> a{}, b{};
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  // Two random fills of 64 bytes match with a chance of 1 in 2^512, while buffers left at zero
  // would be equal and fail.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace platform
