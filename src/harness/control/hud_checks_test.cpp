// The HUD checks of the control client: the record level at four gains, the record meter's outline on a
// captured frame, the voice note and the scoreboard's wheel scroll, against a fake client.
#include "harness/control/hud_checks.h"

#include <map>

#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace harness::client_hud {
namespace {

using control::Json;
using control::testing::FakeClient;
using control::testing::FakeProgram;

// Members are built in this order and destroyed in reverse: the program's script is made from the
// client, and the session needs the running program's address and the directory. Tests change
// `client.document` and `client.hook` after construction and the program answers accordingly, so
// it works on this very client, not on a copy.
struct Fixture {
  FakeClient client;
  FakeProgram program{control::testing::client_script(client)};
  testkit::TempDir dir;
  control::ControlSession session = std::move(*control::connect(program.address(), dir.path()));
};

// A microphone whose settled level follows the gain typed on the console: every wait lets a fresh block
// arrive and the meter's six slots refresh.
void microphone(Fixture& f, std::map<std::string, double> level_at_gain, double first_level) {
  // The console must start closed, because console_command taps its key and then waits for it to
  // be open. The counts 7 and 60 are only starting points; what matters to the check is that they
  // grow.
  f.client.document = Json{{"console", Json{{"open", false}}},
                           {"voice", Json{{"heard", 7}}},
                           {"hud", Json{{"report", Json{{"record_level", first_level}, {"record_meter_marks", 60}}}}}};
  // `typed` lives in the mutable lambda and carries the text from the "text" request to the
  // "enter" that follows it.
  f.client.hook = [levels = std::move(level_at_gain), typed = std::string()](const Json& request,
                                                                             Json& document) mutable -> std::optional<Json> {
    const std::string cmd = request.value("cmd", "");
    if (cmd == "key" && request.value("name", "") == "backquote") {
      // One key both opens and closes the console, so the flag is flipped: console_command's first
      // tap makes it true and its last makes it false again.
      document["console"]["open"] = !document["console"]["open"].get<bool>();
    } else if (cmd == "text") {
      typed = request.value("text", "");
    } else if (cmd == "key" && request.value("name", "") == "enter") {
      // The gain is the last word of the typed line, so a line ending in " 32767" gives "32767". A
      // gain that is not in the map makes `at` throw, which keeps a test from running on with an
      // unplanned level.
      const std::string gain = typed.substr(typed.rfind(' ') + 1);
      document["hud"]["report"]["record_level"] = levels.at(gain);
    } else if (cmd == "wait") {
      // One wait is enough to settle the level: the block count goes from 7 to 8 and the marks
      // from 60 to 66, which is one fresh block and all six slots.
      document["voice"]["heard"] = document["voice"]["heard"].get<int>() + 1;
      Json& marks = document["hud"]["report"]["record_meter_marks"];
      marks = marks.get<int>() + 6;
    }
    return std::nullopt;
  };
}

// A missing microphone counts as a pass with a note, and the note is added behind those already
// there.
TEST(ClientHudRecordLevel, WithoutAMicrophoneOnlyANote) {
  Fixture f;
  std::vector<std::string> notes = {"earlier"};
  EXPECT_TRUE(record_level(false, notes, f.session));
  EXPECT_EQ(notes, (std::vector<std::string>{"earlier", std::string(kNoMicrophoneNote)}));
  // No request at all reached the client, so the check gives up before it touches the console or
  // reads the level.
  EXPECT_TRUE(f.program.lines().empty());
}

TEST(ClientHudRecordLevel, TheLevelFollowsTheGain) {
  struct Case {
    double baseline;
    double half;
    double zero;
    double restored;
    std::string outcome;  // the note, or the error
  };
  // Each failing row breaks one limit. 0.31 is 0.62 of the baseline 0.5, just over 0.6; 0.02 is
  // over 0.01; 0.7 is 1.4 times the baseline, over 1.2. In the passing row 0.25 is half and 0.55
  // is 1.1 times. The last row never gets past the baseline, since 0.05 stays under the 0.1 that
  // shows the test tone is heard at all.
  const Case cases[] = {
      {0.5, 0.25, 0.0, 0.55, "record level full=0.5, half=0.25, zero=0, recovered=0.55"},
      {0.5, 0.31, 0.0, 0.5, "half record level 0.31 is not 0.4-0.6 of baseline 0.5"},
      {0.5, 0.25, 0.02, 0.5, "zero record level 0.02 exceeds 0.01"},
      {0.5, 0.25, 0.0, 0.7, "recovered record level 0.7 is not near baseline 0.5"},
      {0.05, 0.025, 0.0, 0.05,
       R"(the record level stayed under 0.1 with the test tone on the microphone: not within 10 s; observed {"hud.report.record_level":0.05})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    Fixture f;
    // The baseline is the level already in the document, before any gain is typed. That is why
    // "65535" can stand for the restored level alone and differ from the baseline.
    microphone(f, {{"32767", c.half}, {"0", c.zero}, {"65535", c.restored}}, c.baseline);
    std::vector<std::string> notes;
    const auto checked = record_level(true, notes, f.session);
    // The result picks the branch and the expected text tells whether it was the right one: a pass
    // where an error was expected fails on the note, and the other way round on the message.
    if (checked) {
      EXPECT_EQ(notes, std::vector<std::string>{c.outcome});
    } else {
      EXPECT_EQ(checked.error().message, c.outcome);
      // The levels are noted only once all four have passed, so a failure leaves the notes
      // untouched.
      EXPECT_TRUE(notes.empty());
    }
  }
}

// A member of the wrong kind counts as missing: a string for the blocks heard, a negative number
// of marks, a string for the level. The first two rows have no level either, yet the counter is
// what they report, so the counters are looked at before the level.
TEST(ClientHudRecordLevel, TheSettledLevelNeedsTheMetersCounters) {
  struct Case {
    Json voice;
    Json report;
    std::string error;
  };
  const Case cases[] = {
      {Json{{"heard", "7"}}, Json{{"record_meter_marks", 1}}, "missing voice.heard"},
      {Json{{"heard", 7}}, Json{{"record_meter_marks", -1}}, "missing record meter marks"},
      {Json{{"heard", 7}}, Json{{"record_meter_marks", 1}, {"record_level", "loud"}},
       "missing record level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f;
    f.client.document = Json{{"voice", c.voice}, {"hud", Json{{"report", c.report}}}};
    // The counters in this document never move, so waits are answered with a plain success. This
    // lets the third row get past them to the level itself.
    f.client.hook = [](const Json& request, Json&) -> std::optional<Json> {
      if (request.value("cmd", "") == "wait") return Json{{"ok", true}};
      return std::nullopt;
    };
    const auto level = settled_record_level(f.session);
    ASSERT_FALSE(level);
    EXPECT_EQ(level.error().message, c.error);
  }
}

// A dark, noisy frame (as large as a screenshot file must be) with white lines on the rectangle's top and
// bottom edges.
testkit::DecodedPng frame_with_outline(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  // Filling with 255 sets the alpha once and for all; the loop below overwrites only the three
  // colour channels.
  testkit::DecodedPng frame{.width = 64, .height = 48, .rgba = std::vector<std::uint8_t>(64 * 48 * 4, 255)};
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < frame.rgba.size(); i += 4) {
    for (std::size_t channel = 0; channel < 3; ++channel) {
      // The fixed seed gives the same picture on every run, and the unsigned product may wrap.
      // Masking with 0x7f keeps each channel at 127 or less, well under the 200 that counts as
      // white, so noise can't add to a share.
      noise = noise * 1103515245u + 12345u;
      frame.rgba[i + channel] = static_cast<std::uint8_t>((noise >> 16) & 0x7f);
    }
  }
  // There is no bounds check here: the outline asked for must lie within 64 by 48.
  const auto paint = [&frame](std::uint32_t px, std::uint32_t py) {
    std::uint8_t* pixel = &frame.rgba[(py * frame.width + px) * 4];
    pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255;
  };
  // Only the two horizontal edges are drawn. With y 5 and height 10 they are rows 5 and 14, and 14
  // lies in the middle of the bottom band, rows 13 to 15.
  for (std::uint32_t px = x; px < x + width; ++px) {
    paint(px, y);
    paint(px, y + height - 1);
  }
  return frame;
}

// Rows and columns off the picture count for nothing, and a share is of the columns on it.
TEST(ClientHudRecordMeter, EdgeBandsAroundTheRectangle) {
  struct Outline {
    std::uint32_t x, y, width, height;
  };
  struct Case {
    Outline drawn;
    double x, y, width, height;
    double top, bottom;
  };
  // The rectangle judged may differ from the outline drawn at rows 5 and 14. With y 4 the bands
  // are rows 3 to 5 and 12 to 14, and each still touches a line; with y 8 they are 7 to 9 and 16
  // to 18, and neither does. With x 5 the columns are 5 to 24, of which 10 to 24 are white: 15 of
  // 20. The width 1e30 leaves columns 10 to 63, so 20 of 54. With x 90 no column is left, and the
  // share is 0.
  const Case cases[] = {
      {{10, 5, 20, 10}, 10, 5, 20, 10, 1.0, 1.0},
      {{10, 5, 20, 10}, 10, 4, 20, 10, 1.0, 1.0},    // a row off: still within the bands
      {{10, 5, 20, 10}, 10, 8, 20, 10, 0.0, 0.0},    // three rows off
      {{10, 5, 20, 10}, 5, 5, 20, 10, 0.75, 0.75},   // a quarter of the columns outside the outline
      {{10, 5, 20, 10}, 10.5, 5.9, 20, 10, 1.0, 1.0},  // fractions truncated
      {{10, 5, 20, 10}, 60, 40, 8, 20, 0.0, 0.0},    // reaching past the picture
      {{44, 5, 20, 10}, 44, 5, 30, 10, 1.0, 1.0},    // past the right edge: only the columns on screen
      {{0, 5, 20, 10}, -10, 5, 30, 10, 1.0, 1.0},    // left of the picture: the same
      {{10, 2, 20, 10}, 10, 0, 20, 12, 0.0, 1.0},    // at the top: rows 0 and 1 only, not row 2
      {{10, 5, 20, 10}, 90, 5, 20, 10, 0.0, 0.0},    // wholly right of the picture
      {{10, 5, 20, 10}, 10, 5, 1e30, 10, 20.0 / 54, 20.0 / 54},  // a width beyond any picture ends at its edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << "," << c.width << "," << c.height);
    // The frame goes through PNG and the screenshot reader, so the shares are taken from the same
    // kind of image as a real capture.
    const auto image = client_models::decode_screenshot(
        testkit::encode_png(frame_with_outline(c.drawn.x, c.drawn.y, c.drawn.width, c.drawn.height)));
    ASSERT_TRUE(image) << image.error().message;
    const EdgeShares shares = edge_shares(*image, c.x, c.y, c.width, c.height);
    EXPECT_DOUBLE_EQ(shares.top, c.top);
    EXPECT_DOUBLE_EQ(shares.bottom, c.bottom);
  }
}

// The rectangle is judged before the capture is read; the capture's faults are the screenshot reader's
// own texts.
TEST(ClientHudRecordMeter, TheOutlineOnACapturedFrame) {
  const testkit::TempDir dir;
  const auto png = dir.write("frame.png", testkit::encode_png(frame_with_outline(10, 5, 20, 10)));
  // Every sample is 255, so the edges would pass as white; the refusal can only come from the
  // missing colour.
  const auto grey = dir.write("grey.png", testkit::encode_png_as({.width = 64, .height = 48, .colour = testkit::PngColour::Grey,
                                                                  .samples = std::vector<std::uint8_t>(64 * 48, 255),
                                                                  .palette = {}}));
  const auto text = dir.write("text.png", "not a picture");
  const auto missing = dir / "none.png";
  struct Case {
    std::filesystem::path capture;
    Json rect;
    std::string error;  // empty: passes
  };
  // Strings in the rectangle are passed over and four numbers must remain: [10,"x",5,20,10] is
  // judged as 10, 5, 20, 10, while [10,5,"20",10] leaves three. Sides of 3 and 3.5 are too small.
  // The missing file with a width of 3 reports the rectangle, which shows the order of the two
  // steps. The 0.75 of the second row falls short of 0.8.
  const Case cases[] = {
      {png, Json{10, 5, 20, 10}, ""},
      {png, Json{5, 5, 20, 10}, "the record meter's outline is not on screen at [5,5,20,10]: top edge 0.75 white, bottom 0.75"},
      {png, nullptr, "the record meter reported no rectangle: null"},
      {png, Json{10, 5, 20}, "the record meter's rectangle is degenerate: [10,5,20]"},
      {png, Json{10, 5, 20, 10, 1}, "the record meter's rectangle is degenerate: [10,5,20,10,1]"},
      {png, Json{10, 5, "20", 10}, R"(the record meter's rectangle is degenerate: [10,5,"20",10])"},
      {png, Json{10, "x", 5, 20, 10}, ""},
      {png, Json{10, 5, 3, 10}, "the record meter's rectangle is degenerate: [10,5,3,10]"},
      {png, Json{10, 5, 20, 3.5}, "the record meter's rectangle is degenerate: [10,5,20,3.5]"},
      {missing, Json{10, 5, 3, 10}, "the record meter's rectangle is degenerate: [10,5,3,10]"},
      {missing, Json{10, 5, 20, 10}, missing.string() + ": No such file or directory"},
      {text, Json{10, 5, 20, 10}, "Not a PNG file"},
      {grey, Json{10, 5, 20, 10}, "screenshot is not colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capture.filename().string() + " " + c.rect.dump());
    const auto checked = check_record_meter_outline(c.capture, c.rect);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
}

TEST(ClientHudRecordMeter, TheCaptureIsNotedAndTested) {
  Fixture f;
  const auto frame = f.dir.write("shot.png", testkit::encode_png(frame_with_outline(10, 5, 20, 10)));
  f.client.document = Json{{"hud", Json{{"report", Json{{"record_meter_rect", Json{10, 5, 20, 10}}}}}}};
  // The capture request is answered with the path of a prepared picture, which the check must then
  // bring into the session's directory under its own name.
  f.client.hook = [&frame](const Json& request, Json&) -> std::optional<Json> {
    if (request.value("cmd", "") == "capture") return Json{{"path", frame.string()}};
    return std::nullopt;
  };
  std::vector<std::string> notes;
  const auto checked = record_meter_rect(f.session, notes);
  EXPECT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(notes, std::vector<std::string>{"record meter rect [10,5,20,10]"});
  EXPECT_TRUE(std::filesystem::exists(f.dir / "record-level.png"));

  // The same session sees the changed document on its next request. The notes are cleared because
  // the check only appends.
  f.client.document["hud"]["report"].erase("record_meter_rect");
  notes.clear();
  const auto missing = record_meter_rect(f.session, notes);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "the record meter reported no rectangle: null");
  // The rectangle is noted before it is judged, so even a failure leaves on record what the client
  // reported.
  EXPECT_EQ(notes, std::vector<std::string>{"record meter rect null"});
}

TEST(ClientHudVoice, TheNoteCarriesTheVoiceSection) {
  EXPECT_EQ(voice_note("no voice heard", Json{{"heard", 0}, {"talking", Json::array()}}),
            R"(no voice heard; voice {"heard":0,"talking":[]})");
  EXPECT_EQ(voice_note("no voice heard", Json(nullptr)), "no voice heard; voice null");
}

TEST(ClientHudScoreboard, OneNotchScrollsByTheStep) {
  struct Case {
    int step;
    std::string error;
  };
  for (const Case& c : {Case{2, ""}, Case{1, "with cg_scoreboardScrollStep 2 one wheel notch moved the scoreboard from "
                                              "line 1 to 2"}}) {
    SCOPED_TRACE(c.step);
    Fixture f;
    f.client.document = Json{{"hud", Json{{"scoreboard_shown", true}, {"scores_top", 1}}}};
    f.client.hook = [step = c.step](const Json& request, Json& document) -> std::optional<Json> {
      // Only exactly one notch down moves the fake's scoreboard; another amount or direction would
      // leave the top line at 1.
      if (request.value("cmd", "") == "wheel" && request.value("y", 0.0) == -1.0) {
        document["hud"]["scores_top"] = document["hud"]["scores_top"].get<int>() + step;
      }
      return std::nullopt;
    };
    const auto scrolled = scoreboard_scroll(f.session);
    if (c.error.empty()) {
      EXPECT_TRUE(scrolled) << scrolled.error().message;
    } else {
      ASSERT_FALSE(scrolled);
      EXPECT_EQ(scrolled.error().message, c.error);
    }
    // Two requests come before the wheel, so it is the third line and has id 3. The line is the
    // same whether the check passes or fails.
    EXPECT_EQ(f.program.lines()[2], R"({"cmd":"wheel","id":3,"y":-1.0})");
  }
  // With no hook the scoreboard never shows. The document has no "scores_top", which the error
  // reports as null.
  Fixture hidden;
  hidden.client.document = Json{{"hud", Json{{"scoreboard_shown", false}}}};
  const auto scrolled = scoreboard_scroll(hidden.session);
  ASSERT_FALSE(scrolled);
  EXPECT_EQ(scrolled.error().message,
            R"(the scoreboard did not come up on the bind: not within 10 s; observed {"hud.scoreboard_shown":false,"hud.scores_top":null})");
}

}  // namespace
}  // namespace harness::client_hud
