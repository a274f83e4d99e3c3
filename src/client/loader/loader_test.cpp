/*
 * Starts download jobs whose worker is a scripted lambda and checks the progress text, the outcome
 * and the starting state a caller sees. Control goes both ways: the worker fills counters and
 * status text through its input and sends one outcome, while the test reads them back with
 * progress_text, poll_result or wait. The lambdas capture locals of the test by reference, so a
 * test has to see the job's outcome before it reads what the worker wrote or lets those locals go.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "client/loader/download.h"
#include "logging/capture.h"

namespace {

// A worker that stands in for the server browser's: it does what the test asks and then ends.
download::Worker scripted_worker(std::function<void(download::WorkerInput&)> body) { return body; }

// The fixed arguments matter to the last test, which expects to find them again in the worker's
// input.
download::DownloadJob start_job(download::Worker worker) {
  client::serverlist::ServerEntry server;
  auto job = download::start("/install", server, "mods/x", "mp_tiny", "http://fast.example/", std::move(worker));
  EXPECT_TRUE(job) << job.error();
  return std::move(*job);
}

TEST(DownloadJob, ProgressTextFollowsTheCountersTheWorkerFills) {
  struct Case {
    std::uint64_t done, total;
    std::string_view status;
    std::string_view text;
  };
  // A megabyte is 1,000,000 bytes here, with one decimal: 49,999 bytes are under 0.05 and show as
  // 0.0. While the total is 0 the size part is left out, even with 700 bytes stored.
  const Case cases[] = {
      {0, 0, "", "Asking the server for its files"},
      {700, 0, "", "Asking the server for its files"},
      {1'500'000, 3'000'000, "Downloading mp_tiny.ff", "Downloading mp_tiny.ff: 1.5 of 3.0 MB"},
      {49'999, 3'000'000, "Downloading mp_tiny.ff", "Downloading mp_tiny.ff: 0.0 of 3.0 MB"},
      {3'000'000, 3'000'000, "", "Asking the server for its files: 3.0 of 3.0 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::atomic<bool> filled{false};
    auto job = start_job(scripted_worker([&](download::WorkerInput& in) {
      in.progress->stored = c.done;
      in.progress->total = c.total;
      // An empty status leaves the text the job started with, which the rows without a status
      // expect.
      if (!c.status.empty()) {
        std::lock_guard lock(in.status->lock);
        in.status->text = c.status;
      }
      filled = true;
      in.result.send({});
    }));
    // The worker's outcome is sent after it filled the counters; waiting for it orders the reads.
    while (!download::poll_result(job)) std::this_thread::yield();
    EXPECT_TRUE(filled);
    EXPECT_EQ(download::progress_text(job), c.text);
  }
}

TEST(DownloadJob, OutcomesAndAWorkerGoneWithoutOne) {
  // Success and an error travel unchanged.
  auto ok = start_job(scripted_worker([](download::WorkerInput& in) { in.result.send({}); }));
  EXPECT_EQ(download::wait(std::move(ok)), download::Outcome{});
  auto refused = start_job(scripted_worker([](download::WorkerInput& in) { in.result.send(std::unexpected("no files")); }));
  EXPECT_EQ(download::wait(std::move(refused)), download::Outcome(std::unexpected("no files")));

  // A worker that ends unsent: polling gives the closed-channel error instead of waiting for ever.
  auto silent = start_job(scripted_worker([](download::WorkerInput&) {}));
  // The loop tests only whether the poll gave an outcome; the outcome itself is an error here.
  std::optional<download::Outcome> outcome;
  while (!(outcome = download::poll_result(silent))) std::this_thread::yield();
  EXPECT_EQ(*outcome, download::Outcome(std::unexpected(std::string(loader::kClosedChannel))));
  auto silent_wait = start_job(scripted_worker([](download::WorkerInput&) {}));
  EXPECT_EQ(download::wait(std::move(silent_wait)), download::Outcome(std::unexpected(std::string(loader::kClosedChannel))));
}

TEST(DownloadJob, StartsWithTheFirstStatusAndHandsTheWorkerItsCopiesAndTheCancelFlag) {
  // Holds the worker in its loop, so that the checks below meet a job that is surely still
  // running.
  std::atomic<bool> release{false};
  std::atomic<bool> saw_cancel{false};
  std::string seen;
  auto job = start_job(scripted_worker([&](download::WorkerInput& in) {
    seen = in.map + "|" + in.mod + "|" + in.web_address + "|" + in.install.string();
    while (!release) std::this_thread::yield();
    saw_cancel = in.cancel->load();
    in.result.send(std::unexpected("cancelled"));
  }));
  EXPECT_EQ(download::progress_text(job), "Asking the server for its files");
  EXPECT_EQ(download::poll_result(job), std::nullopt) << "nothing while the worker runs";
  EXPECT_FALSE(job.cancel->load());
  // Set before the release: a worker that sees the release then also sees the cancel flag.
  job.cancel->store(true);
  release = true;
  EXPECT_EQ(download::wait(std::move(job)), download::Outcome(std::unexpected("cancelled")));
  EXPECT_TRUE(saw_cancel);
  EXPECT_EQ(seen, "mp_tiny|mods/x|http://fast.example/|/install");
}

}  // namespace
