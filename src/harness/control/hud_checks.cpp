/*
 * Judges parts of the client's HUD from its reported state and from screenshots. The record level
 * is read at several microphone gains, each time after the meter's smoothing has been refilled,
 * and compared with the level at the start. The meter's outline is checked by counting white
 * pixels along the top and bottom edges of the reported rectangle. The scoreboard check turns the
 * wheel one notch and compares the top line before and after. Measurements that help to read a
 * result go into the caller's notes.
 */
#include "harness/control/hud_checks.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "devctrl/expectation.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "util/check.h"
#include "util/decimal.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Json;

// The share of an edge's columns that must be white, reached or exceeded at both edges.
constexpr double kEdgeShare = 0.8;
// The least value of red, green and blue alike for a pixel to count as white, which leaves room
// for blending.
constexpr std::uint8_t kWhiteFrom = 200;
constexpr std::uint64_t kSmoothingSlots = 6;

util::Result<std::uint64_t> unsigned_value(control::ControlSession& session, std::string_view path,
                                           std::string_view missing) {
  auto value = control::state_value(session, path);
  if (!value) return std::unexpected(std::move(value.error()));
  // Negative numbers and fractions are refused along with absent values, and `missing` is then the
  // whole failure text.
  if (!value->is_number_unsigned()) return util::fail(std::string(missing));
  return value->get<std::uint64_t>();
}

std::string number_text(double value) { return util::shortest_double(value); }

// A pixel coordinate of a reported one: truncated toward zero, never below 0 (nor for a value that is not a
// number), saturating at the largest unsigned 32-bit value.
std::uint32_t pixel_coordinate(double value) {
  // Written as a negation so that NaN, for which every comparison is false, also gives 0.
  if (!(value > 0)) return 0;
  // Converting a double beyond the integer's range is undefined, so large values are caught before
  // the cast.
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// The best white share among the rows `edge` - 1 to `edge` + 1 that lie on the picture, over the columns
// [first_column, end_column); 0 when no row does.
double band_share(const client_models::Screenshot& image, double edge, std::uint32_t first_column,
                  std::uint32_t end_column) {
  // An empty column range would divide by zero. With 1 in its place no pixel is counted and the
  // share is 0.
  const std::uint32_t columns = end_column > first_column ? end_column - first_column : 1;
  // The end row is exclusive: edge 10 covers rows 9, 10 and 11. At edge 0 the row above is cut off
  // and rows 0 and 1 remain.
  const std::uint32_t end_row = std::min(image.height, pixel_coordinate(edge + 2));
  double best = 0;
  for (std::uint32_t row = pixel_coordinate(edge - 1); row < end_row; ++row) {
    std::uint32_t white = 0;
    for (std::uint32_t column = first_column; column < end_column; ++column) {
      // Three bytes a pixel, row after row: at width 640, row 2 and column 5 start at (1280 + 5) *
      // 3 = 3855. The row is widened first so that the product cannot wrap at 32 bits.
      const std::size_t at = (std::size_t{row} * image.width + column) * 3;
      if (image.pixels[at] >= kWhiteFrom && image.pixels[at + 1] >= kWhiteFrom && image.pixels[at + 2] >= kWhiteFrom) {
        ++white;
      }
    }
    // The best single row counts, not the sum, so a thin line drawn one row off still passes while
    // white scattered over three rows does not add up.
    best = std::max(best, static_cast<double>(white) / columns);
  }
  return best;
}

}  // namespace

// Two waits in a fixed order: first for a microphone block newer than the call, then for every
// smoothing slot to be replaced. Without the second, the level would still be mixed with values
// from before a gain change.
util::Result<double> settled_record_level(control::ControlSession& session) {
  auto heard = unsigned_value(session, "voice.heard", "missing voice.heard");
  if (!heard) return std::unexpected(std::move(heard.error()));
  if (auto fresh = control::expect_within(session, Json{{"voice.heard", Json{{"ge", *heard + 1}}}}, 10s,
                                          "the record meter received no fresh microphone block");
      !fresh) {
    return std::unexpected(std::move(fresh.error()));
  }
  // Read only after the fresh block has arrived, so the slots are counted from there: 40 marks now
  // means waiting for 46.
  auto marks = unsigned_value(session, "hud.report.record_meter_marks", "missing record meter marks");
  if (!marks) return std::unexpected(std::move(marks.error()));
  if (auto replaced = control::expect_within(session,
                                             Json{{"hud.report.record_meter_marks", Json{{"ge", *marks + kSmoothingSlots}}}},
                                             10s, "the record meter did not replace its six smoothing slots");
      !replaced) {
    return std::unexpected(std::move(replaced.error()));
  }
  auto level = control::state_value(session, "hud.report.record_level");
  if (!level) return std::unexpected(std::move(level.error()));
  // Any kind of number will do here, unlike the two counters, since the level is a fraction.
  if (!level->is_number()) return util::fail("missing record level");
  return level->get<double>();
}

util::Result<void> record_level(bool microphone_present, std::vector<std::string>& notes,
                                control::ControlSession& session) {
  // Without a microphone the check passes, and the note records that nothing was measured.
  if (!microphone_present) {
    notes.emplace_back(kNoMicrophoneNote);
    return {};
  }
  if (auto rising = control::expect_within(session, Json{{"hud.report.record_level", Json{{"ge", 0.1}}}}, 10s,
                                           "the record level stayed under 0.1 with the test tone on the microphone");
      !rising) {
    return std::unexpected(std::move(rising.error()));
  }
  // The later readings at half and restored gain are judged relative to this one, so the check
  // does not depend on how loud the tone is.
  const auto baseline = settled_record_level(session);
  if (!baseline) return std::unexpected(baseline.error());
  // The level was seen at 0.1 or more above, but this reading comes later and may have fallen
  // again. A tiny baseline would make the relative bounds meaningless.
  if (*baseline < 0.1) return util::fail(fmt::format("settled full record level {} is below 0.1", number_text(*baseline)));

  // The level at one gain: typed on the console, then read once it has settled.
  const auto level_at = [&session](std::string_view gain) -> util::Result<double> {
    if (auto typed = control::console_command(session, fmt::format("set winvoice_mic_reclevel {}", gain)); !typed) {
      return std::unexpected(std::move(typed.error()));
    }
    return settled_record_level(session);
  };
  const auto half = level_at("32767");
  if (!half) return std::unexpected(half.error());
  // 32767 is about half of 65535, the gain typed last. With a baseline of 0.5 the level must lie
  // between 0.2 and 0.3.
  if (!(0.4 * *baseline <= *half && *half <= 0.6 * *baseline)) {
    return util::fail(fmt::format("half record level {} is not 0.4-0.6 of baseline {}", number_text(*half),
                                  number_text(*baseline)));
  }
  const auto zero = level_at("0");
  if (!zero) return std::unexpected(zero.error());
  // An absolute bound, since silence should not scale with the baseline.
  if (*zero > 0.01) return util::fail(fmt::format("zero record level {} exceeds 0.01", number_text(*zero)));
  const auto restored = level_at("65535");
  if (!restored) return std::unexpected(restored.error());
  // Shows that the zero gain was not permanent: a baseline of 0.5 allows 0.4 to 0.6.
  if (!(0.8 * *baseline <= *restored && *restored <= 1.2 * *baseline)) {
    return util::fail(fmt::format("recovered record level {} is not near baseline {}", number_text(*restored),
                                  number_text(*baseline)));
  }
  notes.push_back(fmt::format("record level full={}, half={}, zero={}, recovered={}", number_text(*baseline),
                              number_text(*half), number_text(*zero), number_text(*restored)));
  return {};
}

EdgeShares edge_shares(const client_models::Screenshot& image, double x, double y, double width, double height) {
  // band_share indexes the pixels without a bounds test of its own and relies on this check and on
  // the clamped rows and columns.
  ORVIK_CHECK(image.pixels.size() >= std::size_t{image.width} * image.height * 3,
              "edge_shares: the screenshot holds three bytes for each of its pixels");
  const std::uint32_t first_column = pixel_coordinate(x);
  // Clamped to the picture's width. A rectangle wholly to the right of it leaves no columns, and
  // both shares come out as 0.
  const std::uint32_t end_column = std::min(image.width, pixel_coordinate(x + width));
  // The bottom edge is the last row inside the rectangle: y 100 and height 20 give row 119, so
  // rows 118 to 120 are looked at.
  return {band_share(image, y, first_column, end_column), band_share(image, y + height - 1, first_column, end_column)};
}

util::Result<void> check_record_meter_outline(const std::filesystem::path& png, const Json& rect) {
  const std::string rect_text = devctrl::protocol::to_text(rect);
  if (!rect.is_array()) return util::fail(fmt::format("the record meter reported no rectangle: {}", rect_text));
  // The numbers of the list make the rectangle; a list with any other count of them is a degenerate one.
  std::vector<double> numbers;
  for (const Json& value : rect) {
    if (value.is_number()) numbers.push_back(value.get<double>());
  }
  // The count is tested first, since the indexing needs it. A height of 4 also keeps the two bands
  // apart: at y 10 the top covers rows 9 to 11 and the bottom 12 to 14, while a height of 3 would
  // share row 11.
  if (numbers.size() != 4 || !(numbers[2] >= 4 && numbers[3] >= 4)) {
    return util::fail(fmt::format("the record meter's rectangle is degenerate: {}", rect_text));
  }
  auto image = client_models::read_screenshot(png);
  if (!image) return std::unexpected(std::move(image.error()));
  const EdgeShares shares = edge_shares(*image, numbers[0], numbers[1], numbers[2], numbers[3]);
  // Both edges must pass, so a white line at only one of them is not taken for an outline.
  if (shares.top >= kEdgeShare && shares.bottom >= kEdgeShare) return {};
  return util::fail(fmt::format("the record meter's outline is not on screen at {}: top edge {:.2f} white, bottom {:.2f}",
                                rect_text, shares.top, shares.bottom));
}

util::Result<void> record_meter_rect(control::ControlSession& session, std::vector<std::string>& notes) {
  auto shot = control::capture(session, "record-level");
  if (!shot) return std::unexpected(std::move(shot.error()));
  auto rect = control::state_value(session, "hud.report.record_meter_rect");
  if (!rect) return std::unexpected(std::move(rect.error()));
  // Noted before the check, so the rectangle is on record even when the outline fails.
  notes.push_back(fmt::format("record meter rect {}", devctrl::protocol::to_text(*rect)));
  return check_record_meter_outline(*shot, *rect);
}

// Takes the note by value and extends that copy: "quiet" becomes "quiet; voice " followed by the
// JSON text.
std::string voice_note(std::string note, const Json& voice) {
  note += "; voice ";
  note += devctrl::protocol::to_text(voice);
  return note;
}

util::Result<void> scoreboard_scroll(control::ControlSession& session) {
  // Being shown is not enough: the wait also needs a top line of at least 1 before the first
  // reading is taken.
  if (auto shown = control::expect_within(session, Json{{"hud.scoreboard_shown", true}, {"hud.scores_top", Json{{"ge", 1}}}},
                                          10s, "the scoreboard did not come up on the bind");
      !shown) {
    return std::unexpected(std::move(shown.error()));
  }
  const auto top = [&session]() -> util::Result<std::uint64_t> {
    auto value = control::state_value(session, "hud.scores_top");
    if (!value) return std::unexpected(std::move(value.error()));
    return value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
  };
  const auto before = top();
  if (!before) return std::unexpected(before.error());
  if (auto turned = control::wheel(session, -1.0); !turned) return turned;
  // Gives the client time to act on the wheel before the second reading.
  if (auto paused = control::pause(session, 300ms); !paused) return paused;
  const auto after = top();
  if (!after) return std::unexpected(after.error());
  // Exactly two lines down, such as from 1 to 3. The step of 2 is not set here, so the caller must
  // have set it, and the list must be long enough to scroll that far.
  if (*after == *before + 2) return {};
  return util::fail(fmt::format("with cg_scoreboardScrollStep 2 one wheel notch moved the scoreboard from line {} to {}",
                                *before, *after));
}

}  // namespace harness::client_hud
