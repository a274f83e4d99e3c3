/*
 * Checks an install's multiplayer zones and its archives, and times both. run_stage lists the
 * zones, has decode_zone fill one ZoneRow per file, and folds each row into a shared Totals before
 * its line goes to zones.csv; the archive scan follows. Trouble inside a zone or an archive is
 * gathered as text in Totals::failures and settles the status at the end, while an unlistable zone
 * folder or an unwritable CSV ends the stage at once with an error. The functions that open a
 * zone, walk it or read its localized strings need no stage context and work on a single zone.
 */
#include "harness/stages/server/asset_load.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numeric>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "assets/vfs/search_path.h"
#include "assets/zone/drain.h"
#include "assets/zone/font.h"
#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "assets/zone/xanim.h"
#include "harness/perf/perf.h"
#include "logging/log.h"
#include "util/ascii.h"

namespace harness::asset_load {
namespace {

namespace z = assets::zone;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kStage = "asset-load";
constexpr std::string_view kZoneTarget = "assets::zone";
// The columns are tied to csv_line by position alone, so a field added or moved there must change
// here too.
constexpr std::string_view kCsvHeader = "zone,open_ms,decode_ms,inflated_bytes,assets,status,detail\n";

// Fractional milliseconds: a zone opened in 250 microseconds counts as 0.25, not 0.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool finite(std::span<const float> values) {
  return std::ranges::all_of(values, [](float v) { return std::isfinite(v); });
}

// A slot is sound when its raw sums and what a pose would make of them (the rotation normalized, the
// translation divided by its weight) are finite.
bool slot_is_finite(const sim::skel::BoneAccumulator& slot) {
  // The raw sums go first, because a zero length or a zero weight skips the steps below.
  if (!finite(slot.quat) || !finite(slot.trans)) return false;
  sim::skel::Quat q = slot.quat;
  const float length2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  // An all-zero rotation stays as it is: one over its length would be infinite, and infinity times
  // zero is NaN, which would condemn a slot that merely has no rotation.
  if (length2 > 0) {
    const float scale = 1.0f / std::sqrt(length2);
    for (float& c : q) c *= scale;
  }
  std::array<float, 3> t{slot.trans[0], slot.trans[1], slot.trans[2]};
  // A weight of zero leaves the sum undivided for the same reason. Testing after the division
  // catches what the raw test cannot: 1e30 divided by 1e-10 is beyond the range of a float and
  // becomes infinite.
  if (slot.weight != 0) {
    for (float& c : t) c /= slot.weight;
  }
  return finite(q) && finite(t);
}

// Views of the one filter a lookup of localized strings needs: only those entries are read whole.
class LocalizeOnly final : public z::AssetFilter {
 public:
  bool wants(z::AssetType type) const override { return type == z::AssetType::Localize; }
  bool keep_data() const override { return true; }
  bool wants_nested(z::AssetType) const override { return false; }
  // A localized entry names nothing but its key and text: everything else is read for its length alone.
  bool passes_over(z::AssetType) const override { return true; }
};

// Sums over one run, handed by reference to count_zone and scan_into. The set keeps the partial
// type names sorted and free of duplicates, so two zones that stop at the same kind name it once.
// The failures keep the order they arose in: zones in path order, then the archive scan, then the
// animation coverage test.
struct Totals {
  std::uint64_t decoded = 0, partial = 0, failed = 0;
  std::uint64_t assets = 0, inflated = 0, xanim_decoded = 0, xanim_samples = 0, takeoff = 0;
  std::vector<double> open_ms, decode_ms;
  std::set<std::string, std::less<>> partial_types;
  std::vector<std::string> failures;
};

// Fills every field of the row but its name. The outcome goes into the status instead of a return
// value, so that one bad zone does not stop the run; the row's default, Decoded, survives when
// neither the walk nor the sweep objects.
void decode_zone(const std::filesystem::path& path, ZoneRow& row) {
  const Clock::time_point start = Clock::now();
  auto zone = open_fastfile(path);
  if (!zone) {
    // The times and counts stay 0 on this path, and count_zone still adds those zeros to its
    // lists.
    row.status = Failed{fmt::format("open: {}", zone.error().text())};
    return;
  }
  row.open_ms = ms_since(start);
  // Must be read before the zone is moved into the walk. It is the length of the zone's own asset
  // list, so it does not shrink when the walk stops early.
  row.assets = zone->asset_types.size();
  const Clock::time_point decode_start = Clock::now();
  AssetSweep sweep(row);
  auto walked = walk_assets(std::move(*zone), sweep);
  if (walked) {
    row.inflated_bytes = walked->consumed;
  } else if (const auto* unsupported = std::get_if<z::ZoneError::Unsupported>(&walked.error().payload)) {
    row.status = Partial{std::string(z::asset_type_name(unsupported->type))};
    // The body is still inflated to its end, so that a damaged stream behind the first undecodable asset shows.
    auto again = open_fastfile(path);
    // The walk consumed the first LoadedZone, hence the second open. If that open fails, its error
    // takes the same way as a failed drain, and the Partial set above becomes Failed.
    z::ZoneResult<std::uint64_t> drained =
        again ? z::zone_stream::drain(again->stream) : z::ZoneResult<std::uint64_t>(std::unexpected(again.error()));
    if (drained) {
      row.inflated_bytes = *drained;
    } else {
      row.status = Failed{fmt::format("inflate: {}", drained.error().text())};
    }
  } else {
    row.status = Failed{fmt::format("decode: {}", walked.error().text())};
  }
  // A bad sample outranks the walk's own outcome: a Decoded or Partial zone becomes Failed, and
  // the text of a decode error gives way to the sample's. The inflated byte count is kept.
  if (sweep.failure) row.status = Failed{*sweep.failure};
  // Covers the animation sampling as well and, for a partial zone, the second open and the drain.
  row.decode_ms = ms_since(decode_start);
}

// Each row raises exactly one of three counters, so decoded, partial and failed add up to the
// number of zones.
void count_zone(const ZoneRow& row, Totals& totals) {
  if (const auto* failed = std::get_if<Failed>(&row.status)) {
    ++totals.failed;
    logging::warn(kTarget, fmt::format("zone {}: {}", row.zone, failed->detail));
    totals.failures.push_back(fmt::format("{}: {}", row.zone, failed->detail));
  } else if (const auto* partial = std::get_if<Partial>(&row.status)) {
    ++totals.partial;
    totals.partial_types.insert(partial->type_name);
  } else {
    ++totals.decoded;
  }
  logging::info(kTarget, fmt::format("zone {} {}: {} assets, {} bytes, open {:.1f} ms, decode {:.1f} ms", row.zone,
                                     status_text(row.status), row.assets, row.inflated_bytes, row.open_ms,
                                     row.decode_ms));
  // Added whatever the status is: animations sampled before a zone stopped still count towards the
  // coverage test in run_stage, and both time lists get one sample per zone.
  totals.open_ms.push_back(row.open_ms);
  totals.decode_ms.push_back(row.decode_ms);
  totals.assets += row.assets;
  totals.inflated += row.inflated_bytes;
  totals.xanim_decoded += row.xanim_decoded;
  totals.xanim_samples += row.xanim_samples;
  totals.takeoff += row.takeoff_anims;
}

util::Error io_error(const std::filesystem::path& file, std::string_view what) {
  return util::Error{fmt::format("{}: {}", file.string(), what)};
}

// Reports through its two reference parameters. A file system that does not open becomes one
// failure text and leaves the report without any vfs metric, rather than with zeros.
void scan_into(const std::filesystem::path& install, StageReport& report, Totals& totals) {
  logging::Span span("vfs-scan");
  auto scan = scan_vfs(install);
  if (!scan) {
    totals.failures.push_back(fmt::format("vfs: {}", scan.error().message));
    return;
  }
  logging::info(kTarget, fmt::format("vfs: {} zqds, {} entries, {} bytes read in {} ms, {} read errors, {} unresolved",
                                     scan->zqds, scan->entries, scan->bytes_read, scan->read_ms, scan->read_errors,
                                     scan->unresolved));
  report.metrics["vfs.open_ms"] = scan->open_ms;
  report.metrics["vfs.zqds"] = static_cast<double>(scan->zqds);
  report.metrics["vfs.entries"] = static_cast<double>(scan->entries);
  report.metrics["vfs.bytes_read"] = static_cast<double>(scan->bytes_read);
  report.metrics["vfs.read_ms"] = scan->read_ms;
  report.metrics["vfs.read_errors"] = static_cast<double>(scan->read_errors);
  report.metrics["vfs.unresolved"] = static_cast<double>(scan->unresolved);
  // One read error or one unresolved name is enough to fail the stage. The metrics are already
  // stored by now, so a failing report carries the counts too.
  if (scan->read_errors != 0 || scan->unresolved != 0) {
    totals.failures.push_back(
        fmt::format("vfs: {} read errors, {} unresolved names", scan->read_errors, scan->unresolved));
  }
}

}  // namespace

// Judges the name alone and does not touch the file. "MP_Yard.FF" gives ".ff" and "mp_yard" and is
// accepted; "ui_mp.ff.bak" has the extension ".bak" and is turned away at once.
bool is_mp_zone(const std::filesystem::path& file) {
  if (util::to_lower(file.extension().string()) != ".ff") return false;
  const std::string stem = util::to_lower(file.stem().string());
  return stem.size() > 2 && (stem.starts_with("mp_") || stem.ends_with("_mp"));
}

// An empty list is a success here; run_stage is what turns it into a failed report.
util::Result<std::vector<std::filesystem::path>> list_zones(const std::filesystem::path& install) {
  const std::filesystem::path zone = install / "zone";
  std::error_code error;
  std::filesystem::directory_iterator listing(zone, error);
  if (error) return util::fail(fmt::format("{}: {}", zone.string(), error.message()));
  std::optional<std::filesystem::path> english;
  for (auto it = listing; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    // The folder is found by listing its parent, since a fixed path would miss "English" on a
    // case-sensitive file system. The path is kept as spelled on disk.
    if (util::to_lower(it->path().filename().string()) == "english") {
      english = it->path();
      break;
    }
  }
  if (!english) return util::fail("zone/english missing");
  std::filesystem::directory_iterator zones(*english, error);
  if (error) return util::fail(fmt::format("{}: {}", english->string(), error.message()));
  std::vector<std::filesystem::path> found;
  for (auto it = zones; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (is_mp_zone(it->path())) found.push_back(it->path());
  }
  // Directory iteration has no defined order. Sorting makes the CSV rows and the failure texts
  // come out in the same order on each run.
  std::ranges::sort(found);
  return found;
}

z::ZoneResult<z::LoadedZone> open_fastfile(const std::filesystem::path& file) {
  // A zone that cannot be opened is the caller's to report; only one the decoder refuses is logged here.
  auto source = z::FileSource::open(file);
  if (!source) return std::unexpected(z::ZoneError::io(source.error()));
  auto zone = z::load_fastfile(std::move(*source));
  if (!zone) logging::error(kZoneTarget, "cannot open fastfile", {{"error", zone.error().text()}});
  return zone;
}

std::string_view status_text(const ZoneStatus& status) {
  if (std::holds_alternative<Partial>(status)) return "partial";
  if (std::holds_alternative<Failed>(status)) return "failed";
  return "decoded";
}

std::string detail_text(const ZoneStatus& status) {
  if (const auto* partial = std::get_if<Partial>(&status)) return fmt::format("no decoder for {}", partial->type_name);
  if (const auto* failed = std::get_if<Failed>(&status)) return failed->detail;
  return {};
}

std::string csv_line(const ZoneRow& row) {
  std::string detail = detail_text(row.status);
  // A double quote would end the quoted field early. Commas need no change, since they stand
  // inside the quotes.
  std::ranges::replace(detail, '"', '\'');
  return fmt::format("{},{:.3f},{:.3f},{},{},{},\"{}\"\n", row.zone, row.open_ms, row.decode_ms, row.inflated_bytes,
                     row.assets, status_text(row.status), detail);
}

// The row is kept by reference and must outlive the sweep. The slot map handed to sample_part is
// 0, 1, ... 254, so its largest value fits a std::uint8_t.
AssetSweep::AssetSweep(ZoneRow& row) : row_(row) {
  std::iota(identity_.begin(), identity_.end(), std::uint8_t{0});
}

void AssetSweep::take(const z::ZoneAsset& asset) {
  // Other kinds need nothing more here: the filter asked for them whole, and an error in decoding
  // one ends the walk itself.
  if (asset.kind != z::ZoneAssetKind::XAnimParts) return;
  if (const auto anim = asset.get<z::XAnimParts>()) sample_animation(*anim);
}

void AssetSweep::sample_animation(const z::XAnimParts& anim) {
  // Counted before any sampling, so an animation that fails its first sample still counts as
  // decoded.
  ++row_.xanim_decoded;
  if (anim.name && *anim.name == kTakeoff) ++row_.takeoff_anims;
  // Without the floor of one frame, an empty animation would have samples == 0 and t would be 0/0,
  // a NaN.
  const std::uint32_t frames = anim.num_frames == 0 ? 1u : anim.num_frames;
  const std::uint32_t samples = 2 * frames;
  // The upper bound is included so that both ends, t = 0 and t = 1, are sampled. With 10 frames,
  // samples is 20 and the loop makes 21 passes in steps of 0.05.
  for (std::uint32_t k = 0; k <= samples; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(samples);
    // The slots hold sums, so what the pass before left must not enter this one's check.
    pose_.fill({});
    const bool in_range = sim::skel::skel_anim::sample_part(anim, identity_, t, 1.0f, pose_);
    ++row_.xanim_samples;
    const bool all_finite = std::ranges::all_of(pose_, slot_is_finite);
    // An animation with more than 255 parts fails at its first sample, even when the text below
    // says true for both in_range and finite.
    if (in_range && all_finite && anim.names.size() <= kPoseSlots) continue;
    failure = fmt::format("animation {} at {}: in_range={}, finite={}", anim.name ? *anim.name : std::string("?"), t,
                          in_range, all_finite);
    return;
  }
}

// Consumes the zone; a caller that needs it again has to open the file again. The sweep is fed
// while decoding runs, so its row already holds the counts of the animations before an error.
z::ZoneResult<z::ZoneSummary> walk_assets(z::LoadedZone zone, AssetSweep& sweep) {
  auto summary = z::decode_assets(std::move(zone), sweep, [&](z::ZoneAsset asset) { sweep.take(asset); });
  if (!summary) logging::error(kZoneTarget, "cannot decode fastfile", {{"error", summary.error().text()}});
  return summary;
}

// A failed walk returns the error and drops what was found so far. A name the zone lacks is simply
// absent from the map.
z::ZoneResult<std::map<std::string, std::string, std::less<>>> lookup_localized(z::LoadedZone zone,
                                                                               std::span<const std::string> names) {
  std::map<std::string, std::string, std::less<>> found;
  const LocalizeOnly filter;
  auto summary = z::decode_assets(std::move(zone), filter, [&](z::ZoneAsset asset) {
    const auto entry = asset.get<z::Localize>();
    if (!entry || !entry->key || !entry->text) return;
    // The first matching name takes the text: asked for both "MENU_START" and "menu_start", the
    // map gets an entry under whichever comes first in the list.
    const auto wanted = std::ranges::find_if(names, [&](const std::string& name) { return util::iequals(name, *entry->key); });
    if (wanted != names.end()) found[*wanted] = *entry->text;
  });
  if (!summary) {
    logging::error(kZoneTarget, "cannot decode fastfile", {{"error", summary.error().text()}});
    return std::unexpected(summary.error());
  }
  return found;
}

// The callback runs during the walk, so it may already have been given some strings when an error
// comes back. Entries without a key or a text are passed by.
z::ZoneResult<void> each_localized(z::LoadedZone zone,
                                   const std::function<void(const std::string& key, const std::string& text)>& take) {
  const LocalizeOnly filter;
  auto summary = z::decode_assets(std::move(zone), filter, [&](z::ZoneAsset asset) {
    const auto entry = asset.get<z::Localize>();
    if (entry && entry->key && entry->text) take(*entry->key, *entry->text);
  });
  if (!summary) {
    logging::error(kZoneTarget, "cannot decode fastfile", {{"error", summary.error().text()}});
    return std::unexpected(summary.error());
  }
  return {};
}

// Fails only when the file system cannot be opened; an unreadable entry is logged and counted, and
// the scan goes on.
util::Result<VfsScan> scan_vfs(const std::filesystem::path& install) {
  namespace vfs = assets::vfs;
  VfsScan scan;
  const Clock::time_point open_start = Clock::now();
  auto opened = vfs::open_base(install, vfs::read_language(install));
  if (!opened) return util::fail(opened.error().text());
  scan.open_ms = ms_since(open_start);
  const Clock::time_point read_start = Clock::now();
  for (const vfs::VfsMount& mount : opened->mounts) {
    // Other mounts are not read, but the look-up below is still given the whole opened file
    // system.
    if (!mount.is_archive()) continue;
    ++scan.zqds;
    for (const vfs::ZqdEntry& entry : mount.archive->entries) {
      // A folder's own entry holds no file: nothing is looked up or read for it.
      if (entry.name.ends_with('/')) continue;
      // Look-up and read are separate checks: an unresolved entry is read all the same, and one
      // entry can raise both counters. The look-up asks whether the name is found at all, not
      // whether this archive supplies it.
      if (!vfs::find(*opened, entry.name)) ++scan.unresolved;
      auto bytes = vfs::zqd::read_entry(*mount.archive, entry);
      if (bytes) {
        scan.bytes_read += bytes->size();
      } else {
        logging::warn(kTarget, fmt::format("{}:{}: {}", mount.path.string(), entry.name, bytes.error().text()));
        ++scan.read_errors;
      }
      // Counts failed reads too, so entries minus read_errors is the number read successfully.
      ++scan.entries;
    }
  }
  scan.read_ms = ms_since(read_start);
  return scan;
}

void add_series(StageReport& report, std::span<const std::pair<std::string_view, std::span<const double>>> series) {
  for (const auto& [name, samples] : series) {
    if (auto summary = perf::percentiles(samples)) report.series[std::string(name)] = *summary;
  }
}

void zone_time_series(StageReport& report, std::span<const double> open_ms, std::span<const double> decode_ms) {
  const std::pair<std::string_view, std::span<const double>> series[] = {{"zone.open_ms", open_ms},
                                                                         {"zone.decode_ms", decode_ms}};
  add_series(report, series);
}

// A missing install or an empty zone list gives a Failed report with a reason; an error is
// returned when the folder cannot be listed or the CSV cannot be written.
util::Result<StageReport> run_stage(const StageCtx& ctx) {
  if (!ctx.install) return StageReport::failed(std::string(kStage), "install not found");
  const std::filesystem::path& install = *ctx.install;
  auto zones = list_zones(install);
  if (!zones) return std::unexpected(zones.error());
  if (zones->empty()) {
    return StageReport::failed(std::string(kStage), fmt::format("no MP zones in {}", (install / "zone").string()));
  }

  const std::filesystem::path csv_path = ctx.stage_dir / "zones.csv";
  std::ofstream csv(csv_path, std::ios::binary | std::ios::trunc);
  if (!csv) return std::unexpected(io_error(csv_path, "cannot create"));
  csv << kCsvHeader;

  Totals totals;
  for (const std::filesystem::path& path : *zones) {
    logging::Span span("zone", {{"zone", path.string()}});
    ZoneRow row{.zone = path.stem().string()};
    decode_zone(path, row);
    count_zone(row, totals);
    csv << csv_line(row);
    // Testing after each row stops the run soon after a write fails. The stream buffers, though,
    // so a failure may first show at the flush below, which is why the test is repeated there.
    if (!csv) return std::unexpected(io_error(csv_path, "write failed"));
  }
  csv.flush();
  if (!csv) return std::unexpected(io_error(csv_path, "write failed"));
  csv.close();

  StageReport report = StageReport::make(std::string(kStage), Status::Passed);
  report.files.emplace_back("zones.csv");
  // Runs after the zones, so its failure text follows theirs in the reason.
  scan_into(install, report, totals);

  report.metrics["zones.total"] = static_cast<double>(zones->size());
  report.metrics["zones.decoded"] = static_cast<double>(totals.decoded);
  report.metrics["zones.partial"] = static_cast<double>(totals.partial);
  report.metrics["zones.failed"] = static_cast<double>(totals.failed);
  report.metrics["zones.assets_listed"] = static_cast<double>(totals.assets);
  report.metrics["xanim.decoded"] = static_cast<double>(totals.xanim_decoded);
  report.metrics["xanim.samples"] = static_cast<double>(totals.xanim_samples);
  report.metrics["xanim.takeoff_anims"] = static_cast<double>(totals.takeoff);
  report.metrics["zones.inflated_bytes"] = static_cast<double>(totals.inflated);
  if (const auto rss = perf::process_memory()) report.metrics["process.rss_bytes"] = static_cast<double>(*rss);

  zone_time_series(report, totals.open_ms, totals.decode_ms);

  std::string suffix;
  if (!totals.partial_types.empty()) {
    suffix = fmt::format(" ({})", fmt::join(totals.partial_types, ", "));
  }
  // Failed zones are left to the reason: with 1 decoded, 2 partial and 2 failed, the note speaks
  // of 1 of 5 and of 2 that stop.
  report.notes.push_back(fmt::format("{} of {} MP zones decode fully; {} stop at an asset type with no decoder yet{}",
                                     totals.decoded, zones->size(), totals.partial, suffix));
  // Keeps a run that sampled no takeoff animation from passing merely because nothing went wrong.
  if (totals.xanim_decoded == 0 || totals.xanim_samples == 0 || totals.takeoff == 0) {
    totals.failures.emplace_back("animation sweep did not cover pb_runjump_takeoff");
  }
  // Partial zones add no failure text, so a run with no other trouble stays Passed.
  if (!totals.failures.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(totals.failures, "; "));
  }
  return report;
}

}  // namespace harness::asset_load
