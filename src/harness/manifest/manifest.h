// The run manifest: where and with what a run happened. The suite builds it once after the last stage and
// writes it as manifest.json at the root of the run folder; the bundle comparison shows how two runs'
// manifests differ. Keys are in byte order at every level (a plain JSON object keeps them so).
//
//   const Json manifest = manifest::build(start_seconds, lookup, zone_count, crash_error, reports);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "harness/report/stage_report.h"
#include "install/locate.h"

namespace harness::manifest {

inline constexpr std::string_view kCrashCapture = "minidump server";

// The machine as the system describes it; every part may be missing.
struct SystemInfo {
  std::optional<std::string> cpu_brand;
  std::uint64_t logical_cores = 0;
  std::optional<std::uint64_t> physical_cores;
  std::uint64_t memory_bytes = 0;
  std::optional<std::string> os_name;
  std::optional<std::string> os_version;
  std::optional<std::string> kernel;
};

// /proc/cpuinfo, /proc/meminfo, /etc/os-release and uname of this machine.
SystemInfo read_system();

// The readers under read_system, over the files' texts.
void read_cpuinfo(std::string_view text, SystemInfo& info);
void read_meminfo(std::string_view text, SystemInfo& info);
void read_os_release(std::string_view text, SystemInfo& info);

// Seconds since 1970-01-01 UTC as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_text(std::uint64_t seconds);

Json build(std::uint64_t start_seconds, const install::InstallLookup& lookup, std::optional<std::uint64_t> mp_zones,
           const std::optional<std::string>& crash_error, std::span<const StageReport> reports,
           const SystemInfo& system = read_system());

}  // namespace harness::manifest
