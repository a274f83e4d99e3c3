// The download job: fetching a server's missing files on the thread "map-download" while the client keeps
// drawing frames. The job shares with its worker the byte counters, a status text under a lock and a cancel
// flag; the worker's one outcome comes back over a result channel that the frame polls.
//
//   auto job = download::start(install, server, mod, map, web_address, worker);
//   if (auto done = download::poll_result(*job)) ...;   // nothing yet while the worker runs
//   draw(download::progress_text(*job));
//
// The worker body itself (asking the server for its list, fast downloads, the in-game fall-back through
// net::download::fetch_file with `progress` and `cancel`) is the server browser's; it comes in as `Worker`.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "client/loader/result.h"
#include "client/serverlist/server_list.h"
#include "net/download.h"

namespace download {

inline constexpr std::string_view kFirstStatus = "Asking the server for its files";

using Outcome = std::expected<void, std::string>;

struct Status {
  std::mutex lock;
  std::string text;
};

// What the worker thread gets: its own copies and its own references to the shared state.
struct WorkerInput {
  std::filesystem::path install;
  client::serverlist::ServerEntry server;
  std::string mod;
  std::string map;
  std::string web_address;
  loader::ResultSender<Outcome> result;
  std::shared_ptr<net::download::Progress> progress;
  std::shared_ptr<Status> status;
  std::shared_ptr<std::atomic<bool>> cancel;
};

using Worker = std::function<void(WorkerInput&)>;

struct DownloadJob {
  loader::ResultReceiver<Outcome> result;
  std::string map;
  std::string mod;
  client::serverlist::ServerEntry server;
  std::string web_address;
  std::shared_ptr<net::download::Progress> progress;
  std::shared_ptr<Status> status;
  std::shared_ptr<std::atomic<bool>> cancel;
};

// Starts the worker on its own thread, which is not joined: the job learns of its end through the channel.
// The error is the system's text when no thread could be started.
std::expected<DownloadJob, std::string> start(const std::filesystem::path& install, const client::serverlist::ServerEntry& server,
                                              std::string_view mod, std::string_view map, std::string_view web_address,
                                              Worker worker);

// Nothing while the worker runs; its outcome once sent; the closed-channel error when it ended without one.
std::optional<Outcome> poll_result(DownloadJob& job);

// Blocks until the outcome arrives; the job is released afterwards.
Outcome wait(DownloadJob job);

// The status alone while the total is 0, else "<status>: <done> of <total> MB" in millions, one decimal.
std::string progress_text(const DownloadJob& job);

}  // namespace download
