// The asset-load stage: every multiplayer zone of the install's zone/english folder opened and decoded through
// the shared fastfile reader (every animation sampled over its whole length on the way), every archive of the
// install's file system read entry by entry, and the outcome per zone in zones.csv. A zone that stops at an
// asset kind the reader has no decoder for is partial, not a failure. It runs inside the stage child and
// starts no server or client.
//
//   auto zones = asset_load::list_zones(install);           // also what the manifest counts
//   auto report = asset_load::run_stage(ctx);              // the stage table's function
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assets/zone/load.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "sim/skel/anim.h"
#include "util/error.h"

namespace harness::asset_load {

inline constexpr std::string_view kTarget = "harness::stages::asset_load";

// Extension "ff" in any case and a lower-cased stem of more than two characters that begins with "mp_" or
// ends with "_mp".
bool is_mp_zone(const std::filesystem::path& file);

// The MP zone files of the install's zone/english folder (its name in any case), in path order.
util::Result<std::vector<std::filesystem::path>> list_zones(const std::filesystem::path& install);

// Opens the zone file through a buffered reader. A file that cannot be opened is an Io error, logged by
// nobody here; a decoder's refusal is logged here ("cannot open fastfile") and returned.
assets::zone::ZoneResult<assets::zone::LoadedZone> open_fastfile(const std::filesystem::path& file);

// How one zone ended. Partial names the first asset kind the reader has no decoder for.
struct Decoded {};
struct Partial {
  std::string type_name;
};
struct Failed {
  std::string detail;
};
using ZoneStatus = std::variant<Decoded, Partial, Failed>;

std::string_view status_text(const ZoneStatus& status);  // "decoded", "partial", "failed"
std::string detail_text(const ZoneStatus& status);       // "", "no decoder for {type}", the failure

struct ZoneRow {
  std::string zone;  // the file's stem
  ZoneStatus status = Decoded{};
  double open_ms = 0;
  double decode_ms = 0;
  std::uint64_t inflated_bytes = 0;
  std::uint64_t assets = 0;
  std::uint64_t xanim_decoded = 0;
  std::uint64_t xanim_samples = 0;
  std::uint64_t takeoff_anims = 0;
};

// One line of zones.csv (with its line end): the times with three decimals, the detail in double quotes with
// every double quote inside it turned into an apostrophe.
std::string csv_line(const ZoneRow& row);

// The sweep's view of a zone: every asset read whole, every animation counted and sampled at 2F + 1 evenly
// spaced times (F its frame count, at least 1) into one reused pose buffer, each sample checked for finite
// rotations and translations. The first bad sample of an animation ends its sampling and its text replaces
// any earlier one in `failure`.
class AssetSweep final : public assets::zone::AssetFilter {
 public:
  static constexpr std::size_t kPoseSlots = 255;
  static constexpr std::string_view kTakeoff = "pb_runjump_takeoff";

  explicit AssetSweep(ZoneRow& row);

  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return false; }

  void take(const assets::zone::ZoneAsset& asset);
  void sample_animation(const assets::zone::XAnimParts& anim);

  std::optional<std::string> failure;

 private:
  ZoneRow& row_;
  std::array<sim::skel::BoneAccumulator, kPoseSlots> pose_{};
  std::array<std::uint8_t, kPoseSlots> identity_{};
};

// Decodes the zone through the sweep, the way the stage walks it: its summary, or the error the walk ended on
// (logged here as "cannot decode fastfile").
assets::zone::ZoneResult<assets::zone::ZoneSummary> walk_assets(assets::zone::LoadedZone zone, AssetSweep& sweep);

// The texts of the wanted localized strings a zone holds, under the names exactly as asked (names compared
// ignoring ASCII case; the last entry of a name wins). Only localized strings are read whole.
assets::zone::ZoneResult<std::map<std::string, std::string, std::less<>>> lookup_localized(
    assets::zone::LoadedZone zone, std::span<const std::string> names);

// Every localized string the zone holds, key and text as stored, in zone order; the decoding's error
// (logged here as "cannot decode fastfile") when the walk fails.
assets::zone::ZoneResult<void> each_localized(assets::zone::LoadedZone zone,
                                              const std::function<void(const std::string& key, const std::string& text)>& take);

struct VfsScan {
  double open_ms = 0;
  std::uint64_t zqds = 0;
  std::uint64_t entries = 0;
  std::uint64_t bytes_read = 0;
  double read_ms = 0;
  std::uint64_t read_errors = 0;
  std::uint64_t unresolved = 0;
};

// Opens the install's file system and reads every entry of every mounted archive, looking each name up
// through the search path.
util::Result<VfsScan> scan_vfs(const std::filesystem::path& install);

// Each non-empty series' percentiles into the report.
void add_series(StageReport& report, std::span<const std::pair<std::string_view, std::span<const double>>> series);

// The per-zone open and decode times (milliseconds) as the series "zone.open_ms" and "zone.decode_ms";
// a list without samples adds none.
void zone_time_series(StageReport& report, std::span<const double> open_ms, std::span<const double> decode_ms);

// The stage function.
util::Result<StageReport> run_stage(const StageCtx& ctx);

}  // namespace harness::asset_load
