// How a client run's frames were paced: late pipelines and material passes, view clock jumps, and hitches
// with the frame phase that held them.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <limits>
#include <numeric>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/perf/perf.h"
#include "harness/stages/client_match/client_match.h"
#include "harness/stages/common/lines.h"
#include "util/check.h"
#include "util/utf8.h"

namespace harness::client_match {
namespace {

using Json = nlohmann::json;

// The comparison is strict: a frame that prepared exactly 64 passes goes unreported, and 65 is the
// first count that produces a text.
constexpr double kLatePassLimit = 64;
// This limit applies to the sum of the whole clock_jumps list, not to one entry: [3] is tolerated,
// while [1, 1, 2] adds up to 4 and is reported.
constexpr std::uint64_t kClockJumpLimit = 3;
// A fraction of all the frames, which the hitch count must exceed: in 1000 frames, 10 hitches stay
// silent and 11 are reported.
constexpr double kHitchShare = 0.01;

// A NaN cost must not upset a sort: doubles are ordered as IEEE's total order has them.
bool total_less(double a, double b) { return std::strong_order(a, b) < 0; }

// The fields are views into the given line, so the text behind it must outlive them. An empty line
// still gives one empty field, and a trailing comma gives an empty last field: "x," splits into
// "x" and "".
std::vector<std::string_view> split_commas(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    fields.push_back(util::trim_unicode(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

// The unsigned test comes first so that a value above the signed 64-bit maximum is not forced
// through int64. Negative integers, fractions and non-numbers give nullopt, which the clock jump
// sum counts as 0.
std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// The two rules cross at a median of about 16.7 ms. Below that the fixed margin decides (8 ms
// gives 33, not 20); above it the ratio does (20 ms gives 50, not 45).
double threshold_of(double median) { return std::max(2.5 * median, median + 25); }

std::vector<std::size_t> hitching_frames(std::span<const double> costs, double threshold) {
  std::vector<std::size_t> frames;
  for (std::size_t i = 0; i < costs.size(); ++i) {
    // A cost equal to the threshold is no hitch, and neither is a NaN, since it compares false.
    // The indices come out in ascending order, so front() is the earliest hitch.
    if (costs[i] > threshold) frames.push_back(i);
  }
  return frames;
}

std::string_view without_ms(std::string_view name) {
  if (name.ends_with("_ms")) name.remove_suffix(3);
  return name;
}

// The detail of a hitch text: where the hitching frames spent the time a usual frame does not.
std::string attribution(const PhaseTable& table, std::span<const double> costs, std::span<const std::size_t> hitches,
                        std::size_t m) {
  // The caller must pass at least one hitch and an m of at least 1, because hitches.front() and m
  // - 1 are used below. frame_pacing ensures both: it returns early when nothing hitches and skips
  // this call when m is 0.
  const std::span<const std::string_view> phases(kPacingPhases);
  const std::vector<double> usual = phase_median(table, 0, m, phases);
  const std::vector<double> excess = phase_excess(table, hitches, m, phases, usual);
  std::optional<std::size_t> worst;
  for (const std::size_t frame : hitches) {
    // Frames from m on have no table row to explain them, so they cannot be the worst. "Not less"
    // lets a later frame win a tie: with frames 10 and 20 both at 50 ms, frame 20 is named.
    if (frame < m && (!worst || !total_less(costs[frame], costs[*worst]))) worst = frame;
  }
  // The fallback applies when every hitch lies past the table; it then gives the last row, m - 1.
  // With two rows and the one hitch at frame 9, frame 1 is described.
  const std::size_t w = worst.value_or(std::min(m - 1, hitches.front()));
  constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  // The floor of epsilon keeps the divisions below defined when a sum is zero. If no phase has any
  // excess, sx becomes 0 and the verdict is the "stretched alike" one.
  const double usual_sum = std::max(std::accumulate(usual.begin(), usual.end(), 0.0), kEpsilon);
  const double excess_sum = std::max(std::accumulate(excess.begin(), excess.end(), 0.0), kEpsilon);

  std::vector<std::size_t> by_excess(phases.size());
  std::iota(by_excess.begin(), by_excess.end(), 0);
  std::vector<std::size_t> by_worst = by_excess;
  // The arguments are swapped to sort in descending order, and the sort is stable so that equal
  // phases keep the order of kPacingPhases. When all excesses are zero, the first phase of that
  // list therefore leads.
  std::ranges::stable_sort(by_excess, [&](std::size_t a, std::size_t b) { return total_less(excess[b], excess[a]); });
  std::ranges::stable_sort(by_worst, [&](std::size_t a, std::size_t b) {
    return total_less(phase_ms(table, w, phases[b]), phase_ms(table, w, phases[a]));
  });

  const std::size_t d = by_excess.front();
  const double sx = excess[d] / excess_sum;
  const double su = usual[d] / usual_sum;
  // A phase is blamed when it holds at least 60% of the excess and at least twice its usual share.
  // At 70% of the excess, a usual share of 10% passes (0.7 against 0.2), but 40% does not (0.7
  // against 0.8): a phase that is large anyway grows along with the frame.
  const std::string verdict =
      sx >= 0.6 && sx >= 2 * su
          ? fmt::format("{} held the stalls ({:.0f}% of the excess against {:.0f}% of a usual frame): the client "
                        "blocks there",
                        without_ms(phases[d]), sx * 100, su * 100)
          : fmt::format("every phase stretched alike (the largest, {}, holds {:.0f}% of the excess and {:.0f}% of a "
                        "usual frame): the process was not being scheduled, which is the machine, not a call the "
                        "client blocks in",
                        without_ms(phases[d]), sx * 100, su * 100);

  // The span points into the vector passed in, so it must be given the local orders and not a
  // temporary. The min covers a phase list shorter than five.
  const auto top_five = [](const std::vector<std::size_t>& order) {
    return std::span(order).first(std::min<std::size_t>(5, order.size()));
  };
  // Here k is a phase's index in kPacingPhases, not its rank: the sorted orders hold such indices,
  // and both excess and phases are addressed by them.
  const auto excess_of = [&](std::size_t k) { return list_value(excess, k); };
  const auto worst_of = [&](std::size_t k) { return phase_value(table, w, phases, k); };
  const auto excess_list = phase_list(top_five(by_excess), phases, excess_of, excess_of);
  const auto worst_list = phase_list(top_five(by_worst), phases, worst_of, worst_of);
  return fmt::format("; ms over the median across them: {}; the worst, frame {} ({:.0f} ms): {}; {}",
                     fmt::join(excess_list, ", "), w, costs[w], fmt::join(worst_list, ", "), verdict);
}

}  // namespace

// The first line names the columns and later lines are rows, so columns may come in any order in
// the file. The frame costs are stored before the header is looked for, so an empty text still
// gives a table with its total_ms set.
PhaseTable read_phase_table(std::string_view text, std::vector<double> frame_costs) {
  PhaseTable table;
  table.total_ms = std::move(frame_costs);
  stages::LineCursor lines(text);
  const auto header = lines.next();
  if (!header) return table;
  const std::vector<std::string_view> names = split_commas(*header);
  std::vector<std::vector<double>*> columns;
  // These pointers are taken while more columns are still being inserted, so the container must
  // keep its values in place on insertion, as node-based maps do.
  for (const std::string_view name : names) columns.push_back(&table.columns[std::string(name)]);
  while (const auto line = lines.next()) {
    const std::vector<std::string_view> fields = split_commas(*line);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // A missing or unreadable field becomes 0 instead of being skipped; otherwise the later
      // values of that column would slide up to the wrong frame. Fields beyond the header's
      // columns are ignored.
      const auto value = i < fields.size() ? devctrl::protocol::read_decimal_word(fields[i]) : std::nullopt;
      columns[i]->push_back(value.value_or(0));
    }
    ++table.row_count;
  }
  // A name given twice is one column; it keeps the first of the values its fields gave each row.
  for (auto& [name, values] : table.columns) {
    if (values.size() > table.row_count) values.resize(table.row_count);
  }
  return table;
}

double phase_ms(const PhaseTable& table, std::size_t row, std::string_view phase) {
  return phase_value(table, row, phase);
}

// Sums, for each phase, the time by which the given rows exceed its baseline. The result is
// parallel to phases, which is why the baselines must have the same length.
std::vector<double> phase_excess(const PhaseTable& table, std::span<const std::size_t> rows, std::size_t row_limit,
                                 std::span<const std::string_view> phases, std::span<const double> baselines) {
  ORVIK_CHECK(baselines.size() == phases.size(), "phase_excess: one baseline a phase");
  std::vector<double> excess(phases.size(), 0.0);
  for (const std::size_t row : rows) {
    if (row >= row_limit) continue;
    for (std::size_t p = 0; p < phases.size(); ++p) {
      const double over = phase_ms(table, row, phases[p]) - baselines[p];
      // A row below the baseline is dropped, not subtracted, so a quick frame cannot hide a slow
      // one. With a baseline of 2, values 5, 1 and 7 give 3 + 0 + 5 = 8.
      if (over > 0) excess[p] += over;
    }
  }
  return excess;
}

double list_value(std::span<const double> values, std::size_t k) {
  ORVIK_CHECK(k < values.size(), "list_value: an index into the list");
  return values[k];
}

// The index refers to the caller's phase list, not to a column of the table; it is turned into a
// name before the lookup.
double phase_value(const PhaseTable& table, std::size_t row, std::span<const std::string_view> phases, std::size_t k) {
  ORVIK_CHECK(k < phases.size(), "phase_value: an index into the phase list");
  return phase_ms(table, row, phases[k]);
}

std::vector<std::string> pipeline_lines(const Json& list) {
  std::vector<std::string> lines;
  if (!list.is_array()) return lines;
  for (const Json& entry : list) {
    if (!entry.is_string()) continue;
    const std::string_view text = entry.get_ref<const std::string&>();
    const std::size_t space = text.find(' ');
    // What follows the first space must begin with "pipeline " including its trailing space. "x
    // pipeline y" matches; "x pipeline", "x shader pipeline y" and "late  pipeline y" with two
    // spaces do not.
    if (space != std::string_view::npos && text.substr(space + 1).starts_with("pipeline ")) lines.emplace_back(text);
  }
  return lines;
}

// Uses the same threshold as frame_pacing but leaves out the 1% rule, so small shares are returned
// too. Without frames there is no share, which is nullopt and not 0.
std::optional<double> hitch_share(std::span<const double> frame_costs) {
  const auto summary = perf::percentiles(frame_costs);
  if (!summary) return std::nullopt;
  const auto hitches = hitching_frames(frame_costs, threshold_of(summary->p50));
  return static_cast<double>(hitches.size()) / static_cast<double>(frame_costs.size());
}

// Texts are appended in a fixed order: pipelines, material passes, clock jumps, hitches. Input
// that is absent or of the wrong type skips its own check and leaves the others running.
std::vector<std::string> frame_pacing(const Json& report, std::span<const double> frame_costs,
                                      const PhaseTable& phases, bool hitches) {
  std::vector<std::string> texts;
  if (report.is_object()) {
    if (const auto late = report.find("late_builds"); late != report.end()) {
      const auto pipelines = pipeline_lines(*late);
      if (!pipelines.empty()) {
        texts.push_back(fmt::format(
            "{} pipelines were missing while playing (their draws were skipped, or a frame compiled them), first: {}",
            pipelines.size(), pipelines.front()));
      }
    }
  }

  if (const auto passes = phases.columns.find("late_passes"); passes != phases.columns.end() && !passes->second.empty()) {
    std::size_t row = 0;
    for (std::size_t i = 1; i < passes->second.size(); ++i) {
      // Ties go to the later row, as with the worst hitch: 65, 2, 65 names frame 2.
      if (!total_less(passes->second[i], passes->second[row])) row = i;
    }
    const double most = passes->second[row];
    if (most > kLatePassLimit) {
      const auto ms = phases.columns.find("late_pass_ms");
      // The milliseconds are a detail of the message, so a table without that column reports 0 ms
      // and still names the frame.
      const double late_ms = ms != phases.columns.end() && row < ms->second.size() ? ms->second[row] : 0;
      texts.push_back(fmt::format("frame {} prepared {:.0f} material passes itself ({:.0f} ms): the precached models "
                                  "were not warmed ahead of their first draw",
                                  row, most, late_ms));
    }
  }

  const Json* jumps = nullptr;
  if (report.is_object()) {
    if (const auto net = report.find("net"); net != report.end() && net->is_object()) {
      if (const auto found = net->find("clock_jumps"); found != net->end()) jumps = &*found;
    }
  }
  if (jumps != nullptr && jumps->is_array()) {
    std::uint64_t sum = 0;
    for (const Json& entry : *jumps) sum += non_negative_integer(entry).value_or(0);
    if (sum > kClockJumpLimit) {
      texts.push_back(fmt::format(
          "the view's clock jumped {} times to catch up with the server's: the server runs off the client's pace", sum));
    }
  }

  if (!hitches) return texts;
  // The phase left over ("other") is each frame's cost less its named phases.
  PhaseTable own;
  // "other" is derived from the table's total_ms, so these must be the costs being judged. If they
  // differ, a copy of the table takes the caller's costs and the passed table stays unchanged.
  const bool has_costs = std::ranges::equal(phases.total_ms, frame_costs);
  if (!has_costs) {
    own = phases;
    own.total_ms.assign(frame_costs.begin(), frame_costs.end());
  }
  const PhaseTable& table = has_costs ? phases : own;
  const auto summary = perf::percentiles(frame_costs);
  if (!summary) return texts;
  const double threshold = threshold_of(summary->p50);
  const auto hitching = hitching_frames(frame_costs, threshold);
  const std::size_t n = frame_costs.size();
  // This also returns when nothing hitches, so attribution is never handed an empty list.
  if (static_cast<double>(n) * kHitchShare >= static_cast<double>(hitching.size())) return texts;
  // Attribution needs both a row and a cost for a frame, so it covers the shorter of the two. With
  // no rows at all the hitch text is still written, without its detail.
  const std::size_t m = std::min(table.row_count, n);
  const std::string detail = m == 0 ? std::string() : attribution(table, frame_costs, hitching, m);
  texts.push_back(fmt::format("{} of {} frames cost over {:.0f} ms (median {:.1f} ms, worst {:.0f} ms): the frames hitch{}",
                              hitching.size(), n, threshold, summary->p50, summary->max, detail));
  return texts;
}

}  // namespace harness::client_match
