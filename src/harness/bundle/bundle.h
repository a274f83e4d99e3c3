// The run bundle: every file of a run folder in one zip, texts and crash dumps scrubbed of personal values,
// kept under a size cap by leaving optional files out (videos, then images, trace files, CSV tables), which
// DROPPED.txt inside lists. The zip is written to a work file created exclusively beside the bundle and
// moved to its name only when complete and under the cap; the move never replaces an existing bundle.
//
//   auto result = bundle::write(run_dir, out_dir / "orvik-run-20261227-210000.zip", scrubber, 100 << 20);
//   auto run = bundle::read(result->path);  // manifest, stage reports, log texts
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/io/io_error.h"
#include "harness/report/stage_report.h"
#include "harness/scrub/scrub.h"
#include "util/error.h"

namespace assets::vfs {
struct ZqdArchive;
struct ZqdEntry;
}

namespace harness {

struct BundleFile {
  std::string entry_name;  // relative to the run folder, "/" between components
  std::filesystem::path path;
};

struct DropCandidate {
  std::string entry_name;
  std::string group;        // the top folder, or "stages/{stage folder}"
  std::uint8_t kind = 0;    // 0 video, 1 image, 2 trace file, 3 CSV table: lower goes first
  std::uint64_t cost = 0;   // bytes leaving it out is expected to save
  bool is_image = false;
};

struct BundleResult {
  std::filesystem::path path;         // where the bundle landed
  std::vector<std::string> left_out;  // in the order they were left out
  std::uint64_t bytes = 0;
};

struct RunBundle {
  std::filesystem::path path;
  Json manifest;
  std::vector<StageReport> stages;
  std::vector<std::pair<std::string, std::string>> logs;  // (entry name, text) of every ".log" entry, when kept
  // The logs read only up to a limit, to the end of the last line within it: the entry is larger than a
  // text the writer stores, larger than its header says, or past what one bundle is read for in all.
  std::vector<std::string> cut_logs;
};

// One written zip: its size on disk and each entry's compressed size, in entry order.
struct ZipWritten {
  std::uint64_t bytes = 0;
  std::vector<std::pair<std::string, std::uint64_t>> compressed;
};

namespace bundle {

inline constexpr std::uint64_t kSuiteCap = 104'857'600;
inline constexpr std::uint64_t kTextKeep = 4'194'304;  // bytes kept at each end of a long text
inline constexpr std::uint64_t kTextLimit = 2 * kTextKeep;
// Between the two kept ends of a long text, with the number of bytes left out.
inline constexpr std::string_view kCutLine = "\n[... {} bytes cut by the bundle writer ...]\n";
// A bundle comes from outside, so its reader takes in no more than a writer could have put there: one text
// at most as the writer stores it (both kept ends and the cut line with the longest count, each byte made up
// to three by U+FFFD or a placeholder), and one bundle's members together at most its size cap.
inline constexpr std::uint64_t kMemberLimit = 3 * (kTextLimit + kCutLine.size() - 2 + 20);
inline constexpr std::uint64_t kReadLimit = kSuiteCap;

// Told the lines of a bundle's logs as they are inflated, one log after another in entry order, so that a
// reader that needs only some lines never holds a log whole.
class LogLines {
 public:
  virtual ~LogLines() = default;
  virtual void begin(std::string_view entry) = 0;
  // One line with its line feed, or the last line of a log without one.
  virtual void line(std::string_view text) = 0;
  // A log that could not be read, or is no UTF-8 text, ends unreadable: its lines are to count for nothing.
  virtual void end(bool readable) = 0;
};


util::Result<BundleResult> write(const std::filesystem::path& run_dir, const std::filesystem::path& bundle_path,
                                 const Scrubber& scrubber, std::uint64_t cap);

// Appends the folder tree's files in byte order of their names, depth first. Links are neither followed
// nor stored; each logs "bundle skips link {}".
util::Result<void> collect_files(const std::filesystem::path& folder, const std::filesystem::path& base,
                                 std::vector<BundleFile>& files);

// One complete zip at `path`, which must not exist yet (it is created exclusively); on failure, no file.
util::Result<ZipWritten> write_zip(std::span<const BundleFile> files, std::span<const std::string> left_out,
                                   const Scrubber& scrubber, const std::filesystem::path& path);

// What leaving the file out would save: compressed size plus both headers' fixed parts and names.
std::uint64_t entry_cost(std::string_view name, std::uint64_t compressed_size);

std::optional<DropCandidate> drop_candidate(const BundleFile& file, const ZipWritten& table);

// The order in which optional files go: by kind, largest first, one image per group held back to the end.
std::vector<DropCandidate> drop_order(std::vector<DropCandidate> candidates);

void remove_partial(const std::filesystem::path& path);

// The text entry as the bundle stores it: cut when long, made valid UTF-8, scrubbed (JSON that parses has
// only its string values scrubbed, so a user name inside a key never renames it).
std::string bundled_text(std::string_view entry_name, std::string_view bytes, const Scrubber& scrubber);

// The logs' texts are kept in `logs`.
std::expected<RunBundle, assets::IoError> read(const std::filesystem::path& path);
// The logs go line by line to `lines`, and `logs` stays empty.
std::expected<RunBundle, assets::IoError> read(const std::filesystem::path& path, LogLines& lines);
// An archive opened already; `shown` is the bundle's path in the result and in every error.
std::expected<RunBundle, assets::IoError> read_archive(const std::filesystem::path& shown,
                                                       const assets::vfs::ZqdArchive& archive, LogLines* lines);

// Paths by their text forms, byte by byte; a prefix sorts first.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);
// The names of the entries that end in ".log", in entry order: the logs a bundle's reader brings back.
std::vector<std::string> log_names(std::span<const assets::vfs::ZqdEntry> entries);
// The member named exactly so, whole, as UTF-8 text; none when the archive has no such member. One larger
// than `limit` is refused before it is inflated, or as soon as it passes its declared size; every error's
// text names the member.
std::expected<std::optional<std::string>, assets::IoError> read_member(const assets::vfs::ZqdArchive& archive,
                                                                       std::string_view name,
                                                                       std::uint64_t limit = kMemberLimit);
// The member as one JSON value: "{bundle}: not a harness bundle: no {member}" without it,
// "{bundle}: {member}: {parse error}" when it is no JSON, "{bundle}: bundle member {member} is larger than
// {limit} bytes" when it is too large.
std::expected<Json, assets::IoError> read_json_member(const std::filesystem::path& bundle,
                                                      const assets::vfs::ZqdArchive& archive, std::string_view member,
                                                      std::uint64_t limit = kMemberLimit);
// "{bundle}: summary.json stages: {error}".
assets::IoError stages_error(const std::filesystem::path& bundle, std::string_view error);

}  // namespace bundle
}  // namespace harness
