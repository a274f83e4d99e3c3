/*
 * Keeps the threads of abandoned loads until they can be joined, and holds the parts of a map load
 * that do not depend on its steps: warming progress, the abandon check, opening the search path
 * and the log lines. A dropped handle passes its thread to retire, which joins the loads already
 * marked done and leaves the others in one shared list. That list is guarded by its mutex and is
 * emptied by join_retired_loads or at program end.
 */
#include "client/loader/map_thread.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace loader {
namespace {

struct Retired {
  std::mutex mutex;
  std::vector<detail::RunningLoad> loads;
  ~Retired() { join_all(); }

  // Takes the whole list under the lock but joins outside it, so that a long load does not block a
  // retire on another thread.
  void join_all() {
    std::vector<detail::RunningLoad> taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(loads);
    }
    for (detail::RunningLoad& load : taken) join_one(load);
  }

  static void join_one(detail::RunningLoad& load) {
    if (auto joined = load.thread.join(); !joined) {
      logging::error(kTarget, "the map-load thread failed", {{"error", joined.error()}});
    }
  }
};

Retired& retired() {
  static Retired list;
  return list;
}

}  // namespace

std::uint32_t warming_progress(std::size_t done, std::size_t total) {
  // 9 of 10 gives 0.25 + 0.585 = 0.835, so about 835,000; 10 of 10 gives 900,000, which the last
  // line holds to kWarmed.
  const float fraction = std::min(1.0f, 0.25f + 0.65f * static_cast<float>(done) / static_cast<float>(std::max<std::size_t>(total, 1)));
  const auto value = static_cast<std::uint32_t>(fraction * 1'000'000.0f);
  return std::min(value, kWarmed);
}

net::Address demo_address() { return net::Address::v4({127, 0, 0, 1}, 9); }

std::optional<std::string> check_abandoned(const std::atomic<bool>& abandon) {
  if (!abandon.load()) return std::nullopt;
  logging::debug(kTarget, "the map load was abandoned");
  return std::string(kCancelled);
}

std::expected<assets::vfs::Vfs, std::string> open_vfs(const std::filesystem::path& install, std::string_view mod,
                                                      std::string_view map) {
  auto vfs = assets::vfs::open(install, assets::vfs::read_language(install), mod, map);
  if (!vfs) return std::unexpected("cannot open the install: " + vfs.error().text());
  return std::move(*vfs);
}

void join_retired_loads() { retired().join_all(); }

namespace detail {

void retire(RunningLoad load) {
  Retired& list = retired();
  std::vector<RunningLoad> finished;
  {
    std::lock_guard lock(list.mutex);
    list.loads.push_back(std::move(load));
    for (auto it = list.loads.begin(); it != list.loads.end();) {
      // The mark is set as the thread's body ends, so joining a marked load waits only for the
      // thread's last moments.
      if (it->done->load()) {
        finished.push_back(std::move(*it));
        it = list.loads.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (RunningLoad& done : finished) Retired::join_one(done);
}

void log_decode_panicked(std::string_view map) {
  logging::error(kTarget, "the content decode panicked", {{"map", map}});
}
void log_thread_failed(std::string_view error) {
  logging::error(kTarget, "cannot start the map-load thread", {{"error", error}});
}
void log_nobody_waits() { logging::debug(kTarget, "nobody waits for the map-load thread"); }
void log_finished_abandoned(std::string_view map) {
  logging::debug(kTarget, "the map load finished after it was abandoned", {{"map", map}});
}
void log_ended_without_result(std::string_view map) {
  logging::error(kTarget, "the map-load thread ended without a result", {{"map", map}, {"error", kReceivingOnClosed}});
}

}  // namespace detail
}  // namespace loader
