// The files a server offers for download: the running user map's fastfiles and archive, and the mod
// folder's archives and mod.ff, each with its size and CRC-32 under the name a client stores it by. Reading
// and checksumming can cover gigabytes, so the list is built on a detached thread named "download-list"
// that owns copies of its inputs and hands the finished list over a channel; the server's thread only
// ever looks at the channel without waiting. A map change abandons the build under way (it stops at its
// next file) and starts a new one; a manifest request also rebuilds a list whose files changed on disk.
// The list keeps to the limits below; the server core's file service (server/core/file_service.h) answers
// file requests in 32 KiB windows and manifests from it.
//
//   fastdl::start_list_thread(server.downloads, vfs_root, mod_name, map_name, /*refresh=*/is_manifest);
//   for (std::string& note : std::exchange(server.downloads.notes, {})) print(note);
//   if (const fastdl::DownloadList* list = fastdl::finished_list(server.downloads)) ... answer from it
//
// Belongs to the network side (src/server/net/): below the server core, which reaches it through its network
// services; it depends only on the shared modules.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/file.h"
#include "util/channel.h"

namespace server::fastdl {

inline constexpr std::uint64_t kMaxFileBytes = 268'435'456;
inline constexpr std::size_t kMaxFiles = 64;
inline constexpr std::uint64_t kMaxListBytes = 2'147'483'648;

inline constexpr std::string_view kTooLarge = "it is larger than a client takes in one file";
inline constexpr std::string_view kListFull = "the list is full";
inline constexpr std::string_view kListTooLarge = "the list would be larger than a client takes";

// What the build saw of one offered file, to notice later changes.
struct WatchedFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::optional<std::chrono::nanoseconds> modified;  // since the epoch, as the file system reports it
};

struct DownloadList {
  std::vector<net::File> entries;    // in the order they were added
  std::vector<WatchedFile> watched;  // one per entry, same order
  std::vector<std::string> notes;    // console lines about files not offered
  std::map<std::string, std::filesystem::path, std::less<>> paths;  // offered name -> local file
  std::uint64_t total_bytes = 0;
};

// True once the build's result is no longer wanted.
using AbandonCheck = std::function<bool()>;

// The build thread's body; tests put their own in the state.
using Builder = std::function<DownloadList(const std::filesystem::path& root, const std::string& mod_name,
                                           const std::optional<std::string>& map_name, const AbandonCheck& abandoned)>;

using BuildResult = std::expected<DownloadList, std::string>;

struct PendingBuild {
  std::shared_ptr<util::Channel<BuildResult>> channel;
};
// A build that ended without a list; the next map tries again.
struct FailedBuild {};

struct DownloadListState {
  std::vector<std::string> notes;  // of collected builds, not printed yet
  // Never built (none), no map (an empty inner value) or the map's name.
  std::optional<std::optional<std::string>> built_for;
  std::variant<std::monostate, PendingBuild, DownloadList, FailedBuild> result;
  Builder build;  // empty: build_list
};

// Starts a build when none was made yet, when the map changed, or (refresh) when the finished list for
// this map is stale; then collects a build that has finished, without waiting.
void start_list_thread(DownloadListState& state, const std::filesystem::path& root, std::string_view mod_name,
                       const std::optional<std::string>& map_name, bool refresh);

// The finished list, or none while a build runs or after one failed.
const DownloadList* finished_list(const DownloadListState& state);

// The local file offered under exactly that name.
const std::filesystem::path* find_offered(const DownloadList& list, std::string_view name);

DownloadList build_list(const std::filesystem::path& root, const std::string& mod_name,
                        const std::optional<std::string>& map_name, const AbandonCheck& abandoned = {});

// Offers one file under `name` when the download-name rule takes it, it is not offered yet, it can be read
// and it fits the limits (else a note).
void add_file(DownloadList& list, std::string_view mod_name, std::string_view name, const std::filesystem::path& path);

// Whether an offered file changed size or modification time, or can no longer be read.
bool is_stale(const DownloadList& list);

// A name ending in ".zqd" or exactly "mod.ff", ASCII case ignored.
bool is_mod_file(std::string_view file_name);

}  // namespace server::fastdl
