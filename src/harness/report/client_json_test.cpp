/*
 * Checks both from_json functions with tables of cases, where a case pairs a JSON text with either
 * the record it must give or the exact error. Shared key lists and the functions video and pose
 * build the two sides of a case separately, so their values have to be changed together. The
 * expected errors include line and column, which makes the spacing and line breaks inside the raw
 * strings part of the test.
 */
#include "harness/report/client_json.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/report/testing/report_builder.h"

namespace harness {
namespace {

using testing::ReadCase;

// The keys come without braces and without last_slot, so that a case can add that slot as a number
// or as null. The text spans three lines, and its indentation counts in error columns: on the
// second line, 7 spaces, 9 bytes of key and separator and 10 digits put the end of a width of
// 4294967296 at column 26.
constexpr std::string_view kVideoKeys =
    R"("file": "flythrough.mp4", "frames": 600, "dropped": 2, "source_width": 1920, "source_height": 1080,
       "width": 1280, "height": 720, "fps": 60, "ring_full": 0, "queue_full": 1, "map_failed": 0, "gpu_reset": 0,
       "pacing_missed": 3, "first_slot": 0, "first_encoded_slot": 1, "last_encoded_slot": 599, "duration_ticks": 9000)";

// origin is left out for the cases to append in good and bad forms. It lands on the second line
// after 63 bytes, so "origin": [1, 2] closes at column 81.
constexpr std::string_view kPoseKeys =
    R"("map": "mp_ruins", "frame": 42, "yaw": 90, "pitch": -10.5, "cg_fov": 65, "fov_x": 80.5, "width": 1280,
       "height": 720, "setviewpos": "setviewpos 1 2 3 90 -10.5")";

// Mirrors kVideoKeys. The one value that differs between cases is the parameter, and nullopt
// stands for a slot that is null or missing.
VideoJson video(std::optional<std::uint64_t> last_slot) {
  return {.file = "flythrough.mp4", .frames = 600, .dropped = 2, .source_width = 1920, .source_height = 1080,
          .width = 1280, .height = 720, .fps = 60, .ring_full = 0, .queue_full = 1, .map_failed = 0, .gpu_reset = 0,
          .pacing_missed = 3, .first_slot = 0, .last_slot = last_slot, .first_encoded_slot = 1,
          .last_encoded_slot = 599, .duration_ticks = 9000};
}

// Mirrors kPoseKeys with a valid origin. Its three numbers reach the reader as an unsigned, a
// float and a negative token, so the three number branches of read_f64 are used.
PoseJson pose() {
  return {.map = "mp_ruins", .frame = 42, .origin = {1, 2.5, -3}, .yaw = 90, .pitch = -10.5, .cg_fov = 65,
          .fov_x = 80.5, .width = 1280, .height = 720, .setviewpos = "setviewpos 1 2 3 90 -10.5"};
}

// Doubled braces are literal braces to fmt, so the result is one object holding both lists.
// Neither list may be empty, or the comma would make the text invalid JSON.
std::string with(std::string_view keys, std::string_view more) { return fmt::format("{{{}, {}}}", keys, more); }

// Covers the run report: values present, null and missing, then the errors with their places.
TEST(ClientJson, ReadsTheClientsRunReport) {
  ClientJson full;
  full.status = "ok";
  full.error = "device lost";
  full.video = video(600);
  full.screenshot = "shot.png";
  full.pose = pose();
  full.frames = 600;
  // The text gives 12 without a fraction, which must still be read into this double.
  full.zone_load_ms = 12;
  full.world = WorldJson{.surfaces_drawn_p50 = 1500.5};
  full.mode = ModeJson{.fullscreen = "borderless"};
  full.gpu_health = nlohmann::json::parse(R"({"device_losses": 0})");

  // Expected by two cases, the one with last_slot null and the one without the key; the two must
  // read alike.
  ClientJson with_null_slot;
  with_null_slot.video = video(std::nullopt);

  // Columns point at the last byte of the offending token: in {"frames": 12.0} the number ends at
  // byte 15. A missing field is reported at the object's closing brace, and a duplicate at the
  // closing quote of the second key. In the depth case the outer object is level 1, so the 128th
  // bracket opens level 129, at column 15 + 128 = 143.
  const std::vector<ReadCase<ClientJson>> cases = {
      {.label = "empty", .text = "{}", .record = ClientJson{}},
      {.label = "every key, and keys the driver does not read",
       .text = fmt::format(R"({{"status": "ok", "error": "device lost", "video": {}, "screenshot": "shot.png",
                              "pose": {}, "frames": 600, "zone_load_ms": 12, "world": {{"surfaces_drawn_p50": 1500.5}},
                              "mode": {{"fullscreen": "borderless", "requested": "exclusive"}},
                              "gpu_health": {{"device_losses": 0}}, "phases": {{"net": [1, 2]}}}})",
                           with(kVideoKeys, R"("last_slot": 600)"), with(kPoseKeys, R"("origin": [1, 2.5, -3])")),
       .record = full},
      {.label = "nulls where they are allowed",
       .text = R"({"error": null, "video": null, "screenshot": null, "pose": null, "frames": null,
                   "zone_load_ms": null, "world": {"surfaces_drawn_p50": null}, "mode": {"fullscreen": null}})",
       .record = [] {
         // The text gives world and mode as objects with a null inside, so both optionals hold a
         // record whose own member is empty. A null in place of the object would leave the
         // optional itself empty.
         ClientJson c;
         c.world = WorldJson{};
         c.mode = ModeJson{};
         return c;
       }()},
      {.label = "a slot that holds null",
       .text = fmt::format(R"({{"video": {}}})", with(kVideoKeys, R"("last_slot": null)")),
       .record = with_null_slot},
      {.label = "a slot that is missing reads as absent",
       .text = fmt::format(R"({{"video": {{{}}}}})", kVideoKeys),
       .record = with_null_slot},
      {.label = "frames with a fraction",
       .text = R"({"frames": 12.0})",
       .error = "invalid type: floating point `12.0`, expected u64 at line 1 column 15"},
      {.label = "status null", .text = R"({"status": null})", .error = "invalid type: null, expected a string at line 1 column 15"},
      {.label = "a pose without setviewpos",
       .text = R"({"pose": {"map": "mp_ruins"}})",
       .error = "missing field `frame` at line 1 column 28"},
      {.label = "an origin of two",
       .text = fmt::format(R"({{"pose": {}}})", with(kPoseKeys, R"("origin": [1, 2])")),
       .error = "invalid length 2, expected an array of length 3 at line 2 column 81"},
      {.label = "an origin of four",
       .text = fmt::format(R"({{"pose": {}}})", with(kPoseKeys, R"("origin": [1, 2, 3, 4])")),
       .error = "trailing characters at line 2 column 86"},
      {.label = "an origin of text",
       .text = fmt::format(R"({{"pose": {}}})", with(kPoseKeys, R"("origin": "1 2 3")")),
       .error = "invalid type: string \"1 2 3\", expected an array of length 3 at line 2 column 82"},
      {.label = "a width beyond 32 bits",
       .text = [] {
         // Works on a copy, since kVideoKeys is constant. The opening quote in the search text
         // keeps it from matching source_width, and 13 is the length of the text replaced.
         std::string keys(kVideoKeys);
         keys.replace(keys.find(R"("width": 1280)"), 13, R"("width": 4294967296)");
         return fmt::format(R"({{"video": {}}})", with(keys, R"("last_slot": 1)"));
       }(),
       .error = "invalid value: integer `4294967296`, expected u32 at line 2 column 26"},
      {.label = "two modes", .text = R"({"mode": null, "mode": null})", .error = "duplicate field `mode` at line 1 column 21"},
      {.label = "129 levels",
       .text = R"({"gpu_health": )" + std::string(128, '[') + std::string(128, ']') + "}",
       .error = "recursion limit exceeded at line 1 column 143"},
      {.label = "a second document", .text = "{} {}", .error = "trailing characters at line 1 column 4"},
  };
  testing::expect_reads<ClientJson>(cases, ClientJson::from_json);

  // Spells out two results without the case table: an integer becomes a double, and an absent
  // gpu_health is a JSON null.
  const auto read = ClientJson::from_json(R"({"zone_load_ms": 12})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->zone_load_ms, 12.0);
  EXPECT_TRUE(read->gpu_health.is_null());
}

// Covers the mode listing, where null is accepted for a refresh rate but a missing monitors or
// native is refused.
TEST(DisplayModes, ReadsTheModeListing) {
  // The second monitor spells out the defaults that must result when its text gives native alone.
  const DisplayModes listing{
      .gpu = nlohmann::json::parse(R"({"name": "lavapipe"})"),
      .monitors = {{.name = "DP-1", .primary = true, .native = {2560, 1440, 143998}, .modes = {{1920, 1080, 60000}, {2560, 1440, 143998}}},
                   {.name = "", .primary = false, .native = {1280, 1024, 60020}, .modes = {}}},
      .present_modes = {"fifo", "mailbox"},
  };
  // The first text puts present_modes before monitors, reorders the keys of a mode and adds an
  // unknown scale, and must still give the same listing. A bad value is reported where it stands:
  // the case with primary as 1 fails at column 27, before the missing native of that monitor is
  // noticed.
  const std::vector<ReadCase<DisplayModes>> cases = {
      {.label = "a listing",
       .text = R"({"gpu": {"name": "lavapipe"}, "present_modes": ["fifo", "mailbox"], "monitors": [
                   {"name": "DP-1", "primary": true, "native": {"width": 2560, "height": 1440, "refresh_mhz": 143998},
                    "modes": [{"width": 1920, "height": 1080, "refresh_mhz": 60000},
                              {"refresh_mhz": 143998, "height": 1440, "width": 2560, "scale": 1}]},
                   {"native": {"width": 1280, "height": 1024, "refresh_mhz": 60020}}]})",
       .record = listing},
      {.label = "no monitors", .text = R"({"monitors": []})", .record = DisplayModes{}},
      {.label = "a native rate the client could not read",
       .text = R"({"monitors": [{"native": {"width": 1280, "height": 1024, "refresh_mhz": null}}]})",
       .record = DisplayModes{.gpu = nullptr, .monitors = {{.name = "", .primary = false, .native = {1280, 1024, 0}, .modes = {}}},
                              .present_modes = {}}},
      {.label = "monitors missing", .text = R"({"gpu": null})", .error = "missing field `monitors` at line 1 column 13"},
      {.label = "a monitor without native",
       .text = R"({"monitors": [{"name": "DP-1", "modes": []}]})",
       .error = "missing field `native` at line 1 column 43"},
      {.label = "a refresh below zero",
       .text = R"({"monitors": [{"native": {"width": 1, "height": 1, "refresh_mhz": -1}}]})",
       .error = "invalid value: integer `-1`, expected u32 at line 1 column 68"},
      {.label = "a refresh beyond 32 bits",
       .text = R"({"monitors": [{"native": {"width": 1, "height": 1, "refresh_mhz": 4294967296}}]})",
       .error = "invalid value: integer `4294967296`, expected u32 at line 1 column 76"},
      {.label = "primary as a number",
       .text = R"({"monitors": [{"primary": 1}]})",
       .error = "invalid type: integer `1`, expected a boolean at line 1 column 27"},
      {.label = "a present mode that is no text",
       .text = R"({"monitors": [], "present_modes": [null]})",
       .error = "invalid type: null, expected a string at line 1 column 39"},
  };
  testing::expect_reads<DisplayModes>(cases, DisplayModes::from_json);
}

}  // namespace
}  // namespace harness
