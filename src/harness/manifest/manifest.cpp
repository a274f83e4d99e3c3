/*
 * Builds the JSON manifest that describes a run: the program's build, the machine, the install
 * lookup and what the stages reported of their environment. read_system loads the text of a few
 * Linux system files and passes each to its parser, and the parsers fill one shared SystemInfo. A
 * source that can't be read leaves its fields untouched. build takes that struct as an argument
 * and writes null for the optional values still unset, so a reader finds the same keys whatever
 * was known.
 */
#include "harness/manifest/manifest.h"

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include <fmt/format.h>
#include <sys/utsname.h>

#include "harness/stage/run.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace harness::manifest {
namespace {

constexpr std::string_view kVersion = "0.0.0";
constexpr std::string_view kTarget = "x86_64-pc-linux-gnu";
constexpr std::uint64_t kSecondsPerDay = 86'400;

// Streams to the end and doesn't ask for the size first, because files under /proc report a size
// of zero. Only a file that can't be opened gives nullopt; an empty one gives an empty string.
std::optional<std::string> read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// Calls `line` with each line's key and value around its first `separator`, both trimmed.
template <class Fn>
void for_each_pair(std::string_view text, char separator, Fn&& line) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view row = text.substr(0, end);
    // A last line without a newline has end == npos: row then takes all the rest, and text is
    // emptied so that the loop stops.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t at = row.find(separator);
    // Drops lines without a separator, such as the blank ones between processors.
    if (at == std::string_view::npos) continue;
    line(util::trim(row.substr(0, at)), util::trim(row.substr(at + 1)));
  }
}

std::string unquoted(std::string_view value) {
  // Strips one pair of matching quotes. The length test keeps a lone quote from counting as both
  // ends.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// Counts physical cores as distinct pairs of physical id and core id, since threads of one core
// share a pair and each socket numbers its cores anew. Two sockets with cores 0 and 1 and two
// threads per core give 8 logical cores but 4 pairs.
void read_cpuinfo(std::string_view text, SystemInfo& info) {
  std::set<std::pair<std::string, std::string>> cores;
  std::string physical_id;
  bool has_core_ids = false;
  for_each_pair(text, ':', [&](std::string_view key, std::string_view value) {
    if (key == "processor") {
      ++info.logical_cores;
      // Each processor block starts afresh, so one without a physical id doesn't take over the
      // last block's. The id must come before the core id within a block, as the kernel prints it.
      physical_id.clear();
    } else if (key == "model name" && !info.cpu_brand) {
      info.cpu_brand = std::string(value);
    } else if (key == "physical id") {
      physical_id = value;
    } else if (key == "core id") {
      has_core_ids = true;
      cores.emplace(physical_id, value);
    }
  });
  // Without a core id line the count stays unset and is written as null, not as 0.
  if (has_core_ids) info.physical_cores = cores.size();
}

void read_meminfo(std::string_view text, SystemInfo& info) {
  for_each_pair(text, ':', [&](std::string_view key, std::string_view value) {
    if (key != "MemTotal") return;
    // The kernel's "kB" means 1024 bytes: "16384 kB" is cut at the space to 16384 and stored as
    // 16777216. A number that doesn't parse leaves the field alone.
    const std::string_view kib = util::trim(value.substr(0, value.find(' ')));
    if (const auto count = util::parse_decimal<std::uint64_t>(kib)) info.memory_bytes = *count * 1024;
  });
}

void read_os_release(std::string_view text, SystemInfo& info) {
  for_each_pair(text, '=', [&](std::string_view key, std::string_view value) {
    if (key == "NAME") info.os_name = unquoted(value);
    if (key == "VERSION_ID") info.os_version = unquoted(value);
  });
}

SystemInfo read_system() {
  SystemInfo info;
  if (const auto cpu = read_text("/proc/cpuinfo")) read_cpuinfo(*cpu, info);
  if (const auto memory = read_text("/proc/meminfo")) read_meminfo(*memory, info);
  if (const auto os = read_text("/etc/os-release")) read_os_release(*os, info);
  utsname names{};
  if (uname(&names) == 0) info.kernel = std::string(names.release);
  return info;
}

std::string utc_text(std::uint64_t seconds) {
  using namespace std::chrono;
  // Whole days give the date and the remainder the time: 90061 is 1 day and 3661 s, so
  // 1970-01-02T01:01:01Z.
  const sys_days day{days(static_cast<days::rep>(seconds / kSecondsPerDay))};
  const year_month_day date(day);
  const std::uint64_t of_day = seconds % kSecondsPerDay;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), of_day / 3600,
                     of_day / 60 % 60, of_day % 60);
}

Json build(std::uint64_t start_seconds, const install::InstallLookup& lookup, std::optional<std::uint64_t> mp_zones,
           const std::optional<std::string>& crash_error, std::span<const StageReport> reports,
           const SystemInfo& system) {
  Json manifest = Json::object();
  manifest["build"] = {{"hash", std::string(build_id())},
                       {"profile", ORVIK_BUILD_PROFILE},
                       {"target", kTarget},
                       {"version", kVersion}};
  manifest["cpu"] = {{"brand", optional_text(system.cpu_brand)},
                     {"logical_cores", system.logical_cores},
                     {"physical_cores", system.physical_cores ? Json(*system.physical_cores) : Json(nullptr)}};
  manifest["crash_capture"] = crash_error ? fmt::format("unavailable: {}", *crash_error) : std::string(kCrashCapture);
  manifest["created"] = utc_text(start_seconds);
  Json tried = Json::array();
  // Filled whether or not an install was found.
  for (const std::string& place : lookup.looked_at) tried.push_back(place);
  Json install = {{"found", lookup.found.has_value()},
                  {"mp_zones", mp_zones ? Json(*mp_zones) : Json(nullptr)},
                  {"path", lookup.found ? Json(lookup.found->path.string()) : Json(nullptr)},
                  {"source", lookup.found ? Json(lookup.found->label) : Json(nullptr)},
                  {"tried", std::move(tried)}};
  manifest["install"] = std::move(install);
  manifest["memory_bytes"] = system.memory_bytes;
  manifest["os"] = {{"arch", "x86_64"},
                    {"family", "linux"},
                    {"kernel", optional_text(system.kernel)},
                    {"name", optional_text(system.os_name)},
                    {"version", optional_text(system.os_version)}};
  manifest["schema"] = 1;
  for (const char* key : {"cvars", "display_modes", "gpu"}) {
    // Set first, so the key is there even when no report has it. Where several reports do, the
    // last one wins.
    manifest[key] = nullptr;
    for (const StageReport& report : reports) {
      if (report.environment && report.environment->is_object() && report.environment->contains(key)) {
        manifest[key] = (*report.environment)[key];
      }
    }
  }
  return manifest;
}

}  // namespace harness::manifest
