/*
 * Checks the judgement, the file list, the run document and the profile without starting the real
 * client. The judge tests feed it a hand-written document and small grey pictures that pass the
 * checks, then spoil one input at a time and compare the exact reason text. The document test
 * connects a session to a fake program instead, so finish_run runs against scripted state answers
 * and its requests can be counted. Since whole strings are compared, a reworded message or a new
 * order of checks in judge shows up here.
 */
#include "harness/stages/client_hud/client_gfx_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace harness::client_gfx {
namespace {

using control::Json;

// A run document the run-report checks pass, with the device loss the device check needs.
Json sound_document() {
  // Parsed as the client's report would be: counts read as unsigned numbers.
  return Json::parse(R"({
    "steps": [{"note": "", "ok": true, "secs": 0.5, "step": "main menu"}],
    "gpu_health": {"errors": [], "device_losses": [{"frame": 9}]},
    "render": {"material_failures": {}, "image_failures": []},
    "net": {"spawned": true, "players_seen": [1], "players_drawn": [1], "player_faults": [],
            "remote_weapon_frames": 0, "torso_clips": []},
    "hud": {"live": true, "health": 100, "max_health": 100, "weapon": {"clip": 30}, "map": "compass_map",
            "sprint": [0, 4000], "sprint_facts": {"scale": 1, "player_sprint_time": 4, "perk_sprint_multiplier": 2,
                                                  "perks": 0},
            "drawn": {"112": 1, "117": 1, "159": 1, "150": 1}}
  })");
}

// Writes a grey square of 20 by 20 pixels in which the columns left of lit_columns have the value
// 250. With lit_columns 5 that makes 5 * 20 = 100 bright pixels; with 20 the whole picture is
// bright, and with the default 0 it is one even level.
void picture(const testkit::TempDir& dir, std::string_view name, std::uint8_t level, std::uint32_t lit_columns = 0) {
  testkit::DecodedPng png{.width = 20, .height = 20, .rgba = {}};
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 0; x < 20; ++x) {
      const std::uint8_t v = x < lit_columns ? 250 : level;
      png.rgba.insert(png.rgba.end(), {v, v, v, 255});
    }
  }
  dir.write(name, testkit::encode_png(png));
}

// The pictures of a sound run: the laser and the dynamic light brighten, gamma 2 is brighter, the
// distortion draws no white and the recovered scene is lit.
void sound_pictures(const testkit::TempDir& dir) {
  // The pictures of a pair share their base level, so the lit columns are the only difference: 50
  // against 250 for the laser and the dynamic light.
  picture(dir, "laser-off.png", 50);
  picture(dir, "laser-on.png", 50, 20);
  picture(dir, "dlight-off.png", 50);
  picture(dir, "dlight-on.png", 50, 5);
  // The gamma pair differs in its level over the whole picture, 40 against 90.
  picture(dir, "gamma-lo.png", 40);
  picture(dir, "gamma-hi.png", 90);
  picture(dir, "distort-on.png", 60);
  picture(dir, "distort-off.png", 60);
  picture(dir, "recovered.png", 60);
}

// The exit that lets a run pass: the client ended by itself with code 0.
const control::ExitOutcome kClean{.exited = true, .code = 0};

TEST(ClientGfxStage, ASoundRunPassesWithItsNotesInOrder) {
  const testkit::TempDir dir;
  sound_pictures(dir);
  StageReport report = StageReport::make("client-gfx", Status::Passed);
  // Stands for the notes that the launch and the steps leave before the judgement. judge must
  // append to them, so the laser's note lands at index 2 and the success note at index 3.
  report.notes = {"channel 127.0.0.1:4000", "blood and brass\n impacts: []"};
  judge(report, dir.path(), {}, sound_document(), kClean);
  EXPECT_EQ(report.status, Status::Passed);
  EXPECT_FALSE(report.reason.has_value());
  ASSERT_EQ(report.notes.size(), 4u);
  EXPECT_EQ(report.notes[2], "a laser sight's post light brightened 6 pixels where it struck");
  EXPECT_EQ(report.notes[3],
            "vsync, aspect, antialiasing, specular, depth of field, glow and shadows took the menu's values, in the "
            "menu and in a running match");
}

TEST(ClientGfxStage, FailuresHideTheExitAndAStepFailureHidesTheRest) {
  const testkit::TempDir dir;
  sound_pictures(dir);
  // Without a device loss in the document the device check fails although recovered.png is sound.
  Json no_loss = sound_document();
  no_loss["gpu_health"]["device_losses"] = Json::array();
  // An empty step list fails the run-report check.
  Json no_steps = sound_document();
  no_steps["steps"] = Json::array();
  struct Case {
    std::string_view name;
    util::Result<void> steps;
    util::Result<Json> document;
    control::ExitOutcome exit;
    std::string_view reason;  // empty: passed
  };
  // The first row also has a client that did not exit, and the third an exit code of 3; neither
  // may show up in the reason. The fourth row fails two checks and so shows the "; " between them
  // in judge's order. The last two have no failure, which lets the exit decide.
  const Case cases[] = {
      {"a failed step alone", util::fail("2D: cgame hud2d is \"1\", want \"0\""), sound_document(), {.exited = false},
       "2D: cgame hud2d is \"1\", want \"0\""},
      {"no run document", {}, util::fail("control-run.json: No space left on device"), kClean,
       "the run's report could not be read: control-run.json: No space left on device"},
      {"checks joined", {}, no_steps, {.exited = true, .code = 3},
       "the run reported no steps, so nothing was exercised"},
      {"run and device", {}, [&] {
         Json both = no_loss;
         both["steps"] = Json::array();
         return both;
       }(),
       kClean, "the run reported no steps, so nothing was exercised; the device was destroyed and the client did not notice"},
      {"exit 1", {}, sound_document(), {.exited = true, .code = 1}, "the client exited 1"},
      {"killed", {}, sound_document(), {.exited = false, .code = 0}, "the client did not quit and was killed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh report, as judge appends notes and changes the status in place.
    StageReport report = StageReport::make("client-gfx", Status::Passed);
    judge(report, dir.path(), c.steps, c.document, c.exit);
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_EQ(report.reason, std::string(c.reason));
    // The success note never comes with a failure, and a step failure reads no picture.
    for (const std::string& note : report.notes) EXPECT_FALSE(note.starts_with("vsync")) << note;
    // The laser pictures in the folder are sound and would have earned a note, so an empty list
    // shows that the laser check did not run.
    if (!c.steps) {
      EXPECT_TRUE(report.notes.empty());
    }
  }
}

TEST(ClientGfxStage, MissingPicturesFailTheirChecksAndAreNotListed) {
  const testkit::TempDir dir;
  sound_pictures(dir);
  // One picture is taken from the gamma pair and one from the laser pair, so two separate checks
  // fail.
  std::filesystem::remove(dir / "gamma-hi.png");
  std::filesystem::remove(dir / "laser-on.png");
  dir.mkdir("fps.png");  // a folder of a picture's name is no picture
  // Only its presence matters for the list: judge gets its document as an argument below.
  dir.write("control-run.json", std::string_view("{}"));
  const std::vector<std::string> files = run_files(dir.path());
  // The nine sound pictures less the two removed, plus the record, make eight names, in the order
  // of kRunFiles and not in that of writing.
  EXPECT_EQ(files, (std::vector<std::string>{"control-run.json", "dlight-off.png", "dlight-on.png", "gamma-lo.png",
                                             "distort-on.png", "distort-off.png", "recovered.png", "laser-off.png"}));
  StageReport report = StageReport::make("client-gfx", Status::Passed);
  judge(report, dir.path(), {}, sound_document(), kClean);
  // The gamma check runs before the laser check, which fixes the order of the two messages.
  EXPECT_EQ(report.reason, fmt::format("{}: No such file or directory; {}: No such file or directory",
                                       (dir / "gamma-hi.png").string(), (dir / "laser-on.png").string()));
}

TEST(ClientGfxStage, TheRunDocumentIsCopiedFromTheRecord) {
  control::testing::FakeClient client;
  // The client section has a frames value that must not reach the document, and hud has no
  // "report" member, so the document's hud must come out null.
  client.document = {{"client", {{"gpu_health", {{"errors", Json::array()}}}, {"frames", 10}}},
                     {"render", {{"material_failures", Json::object()}}},
                     {"report", {{"spawned", true}}},
                     {"hud", {{"live", true}}},
                     {"gfx", {{"aa", "1"}}}};
  control::testing::FakeProgram program(control::testing::client_script(client));
  const testkit::TempDir dir;
  auto session = control::connect(program.address(), dir.path());
  ASSERT_TRUE(session.has_value());
  // The steps come from the session and not from the fake client, so one is added by hand to be
  // found again in the document.
  session->add_step(control::make_step("main menu", true, "", 0.25));
  const auto document = finish_run(*session);
  ASSERT_TRUE(document.has_value()) << document.error().message;
  EXPECT_EQ(*document, (Json{{"steps", Json::array({control::make_step("main menu", true, "", 0.25)})},
                             {"gpu_health", {{"errors", Json::array()}}},
                             {"render", {{"material_failures", Json::object()}}},
                             {"net", {{"spawned", true}}},
                             {"hud", nullptr}}));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "control-run.json"));
  // One request goes out for each section named in finish_run, in its order, with gfx and cgame
  // among them although the document leaves them out.
  EXPECT_EQ(control::testing::request_words(program.requests()),
            (std::vector<std::string>{"state client", "state render", "state report", "state hud", "state gfx",
                                      "state cgame"}));
}

TEST(ClientGfxStage, TheProfilePlacesTheWindow) {
  const testkit::TempDir dir;
  // The test makes none of the nested folders; write_profile has to create them.
  ASSERT_TRUE(write_profile(dir.path()));
  EXPECT_EQ(testkit::read_text(dir / "config/players/profiles/harness/config_mp.cfg"),
            "seta vid_xpos 40\nseta vid_ypos 60\n");
}

}  // namespace
}  // namespace harness::client_gfx
