/*
 * Answers two memory questions: how much this process holds now, taken straight from the platform
 * layer, and how high its control group has peaked. The peak takes two reads, the first to learn
 * the group's path and the second for the number.
 */
#include "harness/perf/perf.h"

#include <string_view>

#include "platform/process.h"
#include "platform/whole_file.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace harness::perf {
namespace {

// Both files are a line or two; a larger one is not the file asked for.
constexpr std::size_t kMaxProcFileBytes = 64 * 1024;

std::optional<std::string> small_text(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path, kMaxProcFileBytes);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::optional<std::uint64_t> process_memory() { return platform::resident_memory(); }

std::optional<std::uint64_t> cgroup_memory_peak(const std::filesystem::path& root) {
  const auto cgroup = small_text(root / "proc/self/cgroup");
  if (!cgroup) return std::nullopt;
  std::string_view lines = *cgroup;
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    // A last line without a newline has no end to skip past, so the whole rest is dropped and the
    // loop ends.
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    if (!line.starts_with("0::")) continue;
    // Joined as text because the group path starts with a slash: as the right operand of / it
    // would replace the root. "0::/job" gives sys/fs/cgroup/job/memory.peak.
    const auto peak = small_text(root / ("sys/fs/cgroup" + std::string(line.substr(3)) + "/memory.peak"));
    if (!peak) return std::nullopt;
    return util::parse_decimal<std::uint64_t>(util::trim(*peak));
  }
  return std::nullopt;
}

}  // namespace harness::perf
