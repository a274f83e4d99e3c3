// The map download: when the client joins a server whose map or mod files it lacks, a worker thread asks
// the server for its file list, picks the listed files that are missing or differ, checks that they fit
// on the disk and fetches each one, over HTTP from the web address the server advertises when it has one
// and otherwise (or when that fails) from the game server itself. Files land in the install under their
// listed paths, only where `net::download::Destination` allows and never through a link. While it runs
// the job publishes the current file's progress and a status line for the loading screen, and at the end
// it sends one result. Client program only.
//
//   client::download::DownloadJob job = client::download::make_job(install, fs_game, map, server, "1.2.3.4:28960");
//   auto handle = job;                                  // the shared parts: progress, status, cancel, result
//   std::jthread worker([job = std::move(job)] { client::download::download(job); });   // "map-download"
//   if (auto done = handle.result->try_recv()) ...     // each frame: success, or the error to show
//   handle.cancel->store(true);                        // the player gave up
//
// Logs on target "orvik::download".
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/download/disks.h"
#include "client/download/http.h"
#include "client/download/web_filter.h"
#include "net/address.h"
#include "net/download.h"
#include "net/file.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "util/channel.h"

namespace client::download {

inline constexpr std::string_view kTarget = "orvik::download";

inline constexpr std::string_view kAsking = "Asking the server for its files";
inline constexpr std::string_view kDownloadsOff = "Downloads are not enabled on this server";
inline constexpr std::string_view kTooLarge = "The server's files are too large";
inline constexpr std::string_view kNotListed = "the web server's file is not the one the server listed";
inline constexpr std::string_view kSentMore = "the web server sent more than the server listed";

inline constexpr std::uint64_t kMaxTotalBytes = 2'147'483'648;
inline constexpr std::uint64_t kSpareDiskBytes = 67'108'864;

// The loading screen's line; the worker replaces it whole.
class StatusLine {
 public:
  void set(std::string text) {
    const std::lock_guard hold(lock_);
    text_ = std::move(text);
  }
  std::string get() const {
    const std::lock_guard hold(lock_);
    return text_;
  }

 private:
  mutable std::mutex lock_;
  std::string text_{kAsking};
};

using DownloadResult = std::expected<void, std::string>;
using ResultChannel = util::Channel<DownloadResult>;

// What the job takes from the machine; tests put in their own.
struct Services {
  const platform::Clock* clock = &platform::system_clock();
  DiskLister disks = list_disks;
  Resolver resolver = system_resolve;
};

struct DownloadJob {
  std::filesystem::path install_folder;
  std::string game;  // fs_game: "mods/<folder>", empty for none
  std::string map;
  net::Address server;
  std::string server_text;
  // Of the file being fetched, not the whole job. Written by the worker only.
  std::shared_ptr<net::download::Progress> progress;
  std::shared_ptr<StatusLine> status;
  std::shared_ptr<std::atomic<bool>> cancel;
  // Carries exactly one message; the receiver closes it when it stops waiting.
  std::shared_ptr<ResultChannel> result;
  Services services;
};

// A job with progress {0, 0}, the status kAsking, the cancel flag clear and an empty result channel.
DownloadJob make_job(std::filesystem::path install_folder, std::string game, std::string map, net::Address server,
                     std::string server_text);

// The worker thread's body: binds its socket, runs fast_download, logs and sends the outcome.
void download(const DownloadJob& job);

// Everything after the socket: the list, the selection, the checks and every file's transfer.
DownloadResult fast_download(net::Transport& socket, const net::Address& server,
                             const std::filesystem::path& install_folder, std::string_view game, std::string_view map,
                             net::download::Progress& progress, const std::atomic<bool>& cancel, StatusLine& status,
                             const Services& services = {});

// The first required content the install lacks: "the mod {}" or "the map {}"; none when nothing is known
// to be missing (a map is judged missing only in an install that has its language's zone folder).
std::optional<std::string> missing_content(const std::filesystem::path& install_folder, std::string_view game,
                                           std::string_view map);

// Whether the file at `path` reads whole with this size and CRC-32; any failure is false.
bool file_matches(const std::filesystem::path& path, std::uint64_t size, std::uint32_t crc);

// path with ".part" appended to its file name.
std::filesystem::path part_path(const std::filesystem::path& path);

// The job's steps on their own.

struct FetchItem {
  net::File file;
  std::string local_path;  // below the install, '/' separated
  net::download::Destination destination;
};

// The listed files to fetch, in list order: refused names are logged and skipped, another map's user-map
// files are never taken (nor this map's when it is installed elsewhere), and matching copies are kept.
std::vector<FetchItem> select_files(const std::filesystem::path& install_folder, std::string_view game,
                                    std::string_view map, std::span<const net::File> files);

// The selected bytes, or kTooLarge past kMaxTotalBytes.
std::expected<std::uint64_t, std::string> total_size(std::span<const FetchItem> items);

// Fails when the disk holding the canonical install folder has less than total + kSpareDiskBytes free.
// No matching disk, or a folder that cannot be made canonical, is no check.
std::expected<void, std::string> check_disk_space(const std::filesystem::path& install_folder, std::uint64_t total,
                                                  std::span<const Disk> disks);

// Walks from the install folder down the local path without following links, creating missing folders
// one level at a time; a link on the way (or at the end) is refused.
std::expected<void, std::string> walk_to(const std::filesystem::path& install_folder, std::string_view local_path);

// One file over HTTP into its part file, then into place.
DownloadResult http_fetch(const FetchItem& item, std::string_view www, const net::Address& server,
                          net::download::Progress& progress, const std::atomic<bool>& cancel,
                          const Services& services);

}  // namespace client::download
