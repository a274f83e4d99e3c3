/*
 * Runs a map download on a detached thread and lets the caller follow it from outside. start makes
 * the result channel and the shared progress, status and cancel objects, gives the worker one
 * reference to each and keeps the other in the returned job. From then on the two sides meet only
 * through these: progress_text reads the counters and the status, and poll_result or wait takes
 * the outcome from the channel.
 */
#include "client/loader/download.h"

#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/thread_name.h"

namespace download {

std::expected<DownloadJob, std::string> start(const std::filesystem::path& install, const client::serverlist::ServerEntry& server,
                                              std::string_view mod, std::string_view map, std::string_view web_address,
                                              Worker worker) {
  auto [sender, receiver] = loader::result_channel<Outcome>();
  auto progress = std::make_shared<net::download::Progress>();
  auto status = std::make_shared<Status>();
  status->text = kFirstStatus;
  auto cancel = std::make_shared<std::atomic<bool>>(false);

  WorkerInput input{.install = install,
                    .server = server,
                    .mod = std::string(mod),
                    .map = std::string(map),
                    .web_address = std::string(web_address),
                    .result = std::move(sender),
                    .progress = progress,
                    .status = status,
                    .cancel = cancel};
  try {
    std::jthread thread([input = std::move(input), worker = std::move(worker)]() mutable {
      platform::set_thread_name("map-download");
      worker(input);
      // Whatever the worker did, its end closes the channel when `input` goes.
    });
    // Without this the jthread's destructor would join, and start would block until the worker had
    // finished.
    thread.detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return DownloadJob{.result = std::move(receiver),
                     .map = std::string(map),
                     .mod = std::string(mod),
                     .server = server,
                     .web_address = std::string(web_address),
                     .progress = std::move(progress),
                     .status = std::move(status),
                     .cancel = std::move(cancel)};
}

std::optional<Outcome> poll_result(DownloadJob& job) {
  std::optional<Outcome> outcome;
  switch (job.result.poll(outcome)) {
    case loader::PollState::Waiting: return std::nullopt;
    case loader::PollState::Ready: return outcome;
    case loader::PollState::Closed: break;
  }
  // A worker that ended without sending becomes an error here, so that a caller polling until it
  // gets a value does not wait for ever.
  return Outcome(std::unexpected(std::string(loader::kClosedChannel)));
}

Outcome wait(DownloadJob job) {
  if (auto outcome = job.result.wait()) return std::move(*outcome);
  return std::unexpected(std::string(loader::kClosedChannel));
}

std::string progress_text(const DownloadJob& job) {
  std::string status;
  if (job.status) {
    // The worker may be rewriting the text, so it is copied under the lock and formatted after the
    // release.
    std::lock_guard lock(job.status->lock);
    status = job.status->text;
  }
  const std::uint64_t done = job.progress ? job.progress->stored.load() : 0;
  const std::uint64_t total = job.progress ? job.progress->total.load() : 0;
  if (total == 0) return status;
  // With 1500000 bytes stored of 4000000 the text ends in ": 1.5 of 4.0 MB".
  return fmt::format("{}: {:.1f} of {:.1f} MB", status, static_cast<double>(done) / 1e6, static_cast<double>(total) / 1e6);
}

}  // namespace download
