// The thread "map-load": one map load for play while the main thread keeps drawing the loading screen. It
// decodes the world while a scoped worker loads the client's model library, builds the scene renderer,
// hands it the models play may draw, warms every pipeline and draws one small frame off screen, and sends
// one result. A load that hosts starts its listen server first and waits for the boot only at the end. The
// main thread reads the progress cell without locking, polls the result once a frame and abandons a load
// by dropping its handle; the thread looks at the abandon flag between its steps.
//
// The work of each step (world, model library, renderer, pipelines, warm-up frame) is the `Steps` the
// application hands in, so that the thread's order, progress and failures are the same for the real GPU
// work and for a test's stand-ins:
//
//   struct Steps {
//     using World = ...; using Library = ...; using Renderer = ...;
//     std::expected<World, std::string> load_world(const MapLoadRequest&);
//     std::expected<Library, std::string> load_library(const MapLoadRequest&);   // on the worker
//     std::optional<net::SnapshotWorld> entity_world(World&, Library&);           // optional
//     std::expected<Renderer, std::string> build_renderer(const MapLoadRequest&, World&);
//     void load_player_models(Renderer&, Library&);
//     void warm_pipelines(Renderer&, const std::function<void(std::size_t done, std::size_t total)>&);
//     void warm_up_frame(Renderer&, Library&, World&);
//     std::expected<listen::ListenBoot, std::string> start_listen(const std::filesystem::path&, listen::ListenSettings);
//   };
//   auto load = loader::start_map_load(request, std::move(steps));   // the GPU's: loader::GpuMapSteps
//   each frame: if (auto outcome = loader::poll_map_load(load)) ...
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "assets/vfs/game_folders.h"
#include "assets/vfs/search_path.h"
#include "client/listen/listen.h"
#include "client/loader/result.h"
#include "logging/log.h"
#include "net/address.h"
#include "net/snapshot_world.h"
#include "render/material/sampler.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace loader {

inline constexpr std::string_view kTarget = "orvik::loader";
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kReceivingOnClosed = "receiving on a closed channel";
inline constexpr std::string_view kDecodePanicked = "content decode panicked";

// Progress in millionths and the stage, written whole by the load and read by the main thread.
struct ProgressCell {
  std::atomic<std::uint32_t> progress{0};
  std::atomic<std::uint32_t> stage{0};
  void set(std::uint32_t value, std::uint32_t stage_number) {
    progress.store(value, std::memory_order_relaxed);
    stage.store(stage_number, std::memory_order_relaxed);
  }
};

inline constexpr std::uint32_t kDecoded = 150'000;
inline constexpr std::uint32_t kRendererBuilt = 250'000;
inline constexpr std::uint32_t kWarmed = 880'000;
inline constexpr std::uint32_t kFinishing = 900'000;
inline constexpr std::uint32_t kFinished = 1'000'000;

// The cell's value while pipelines warm: 0.25 + 0.65 × done ÷ total in single precision, truncated, and
// held below the value of the warmed stage so that progress never goes back.
std::uint32_t warming_progress(std::size_t done, std::size_t total);

struct HostTarget {
  listen::ListenSettings settings;
};
struct JoinTarget {
  net::Address address;
};
struct ReloadTarget {};
struct DemoTarget {};
using ServerTarget = std::variant<HostTarget, JoinTarget, ReloadTarget, DemoTarget>;

// Where a demo's connection "comes from": nobody listens there.
net::Address demo_address();

struct MapLoadRequest {
  ServerTarget target = ReloadTarget{};
  std::filesystem::path install;
  std::string mod;
  std::string map;
  std::string texture_setting;
  // The colour, normal-map and specular skips the player chose by hand (r_picmip_manual), over the
  // setting's one skip for all three.
  std::optional<std::array<std::uint64_t, 3>> picmip;
  // The player's texture filtering (anisotropy, mip mode), over the renderer's own.
  std::optional<render::material::FilterSettings> texture_filter;
};

// None when the flag is clear, else "cancelled" (logged).
std::optional<std::string> check_abandoned(const std::atomic<bool>& abandon);
// The search path of a load, or "cannot open the install: " and the reason.
std::expected<assets::vfs::Vfs, std::string> open_vfs(const std::filesystem::path& install, std::string_view mod,
                                                      std::string_view map);

template <class Steps>
struct MapLoadResult {
  typename Steps::Renderer renderer;
  typename Steps::World world;
  typename Steps::Library library;
  std::optional<net::Address> target;
  std::optional<listen::ListenServer> listen_server;
  double load_ms = 0;
  // The collision world the game predicts its player in, made here so that the frame completing the load
  // does not; absent when the steps make none (the game then makes its own).
  std::optional<net::SnapshotWorld> entity_world;
};

template <class Steps>
using MapLoadOutcome = std::expected<MapLoadResult<Steps>, std::string>;

namespace detail {

// A load's thread and the mark its body sets as it ends.
struct RunningLoad {
  platform::Thread thread;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};
// Keeps an abandoned load's thread until it has ended, without waiting for it: it is joined by a later call
// once done, and at program end. A failure it ended on is logged by the joiner.
void retire(RunningLoad load);

}  // namespace detail

// Joins every abandoned load's thread, waiting for those still at work (tests and program end).
void join_retired_loads();

// The handle of a running load. Dropping it abandons the load; its thread ends at its next check.
template <class Steps>
struct MapLoad {
  MapLoad() = default;
  // The moved-from handle keeps no thread: its end must not retire the load it handed on.
  MapLoad(MapLoad&& other) noexcept
      : receiver(std::move(other.receiver)),
        map(std::move(other.map)),
        progress(std::move(other.progress)),
        abandon(std::move(other.abandon)),
        reload(other.reload),
        join(other.join),
        taken(other.taken),
        thread(std::exchange(other.thread, std::nullopt)) {}
  MapLoad& operator=(MapLoad&& other) noexcept {
    if (this != &other) {
      abandon_now();
      receiver = std::move(other.receiver);
      map = std::move(other.map);
      progress = std::move(other.progress);
      abandon = std::move(other.abandon);
      reload = other.reload;
      join = other.join;
      taken = other.taken;
      thread = std::exchange(other.thread, std::nullopt);
    }
    return *this;
  }
  ~MapLoad() { abandon_now(); }

  std::optional<ResultReceiver<MapLoadOutcome<Steps>>> receiver;
  std::string map;
  std::shared_ptr<ProgressCell> progress = std::make_shared<ProgressCell>();
  std::shared_ptr<std::atomic<bool>> abandon = std::make_shared<std::atomic<bool>>(false);
  bool reload = false;
  bool join = false;
  bool taken = false;  // set by the frame driver once it took the result
  std::optional<detail::RunningLoad> thread;

 private:
  void abandon_now() {
    if (abandon) abandon->store(true);
    receiver.reset();
    if (thread) detail::retire(std::move(*thread));
    thread.reset();
  }
};

namespace detail {

void log_decode_panicked(std::string_view map);
void log_thread_failed(std::string_view error);
void log_nobody_waits();
void log_finished_abandoned(std::string_view map);
void log_ended_without_result(std::string_view map);

template <class Steps>
MapLoadOutcome<Steps> run_load(const MapLoadRequest& request, Steps& steps, ProgressCell& progress,
                               const std::atomic<bool>& abandon, const platform::Clock& clock) {
  using Result = MapLoadResult<Steps>;
  std::optional<listen::ListenBoot> boot;
  if (const auto* host = std::get_if<HostTarget>(&request.target)) {
    auto started = steps.start_listen(request.install, host->settings);
    if (!started) return std::unexpected(started.error());
    boot = std::move(*started);
  }
  const auto started_at = clock.now();
  progress.set(0, 0);

  // The model library loads on a scoped worker while this thread decodes the world.
  std::optional<std::expected<typename Steps::Library, std::string>> library;
  platform::Thread worker("map-load-models", [&](std::stop_token) { library = steps.load_library(request); });
  std::expected<typename Steps::World, std::string> world = steps.load_world(request);
  if (!worker.join()) {
    log_decode_panicked(request.map);
    library = std::unexpected(std::string(kDecodePanicked));
  }
  if (!world) return std::unexpected(world.error());
  if (!library) return std::unexpected(std::string(kDecodePanicked));
  if (!*library) return std::unexpected(library->error());
  progress.set(kDecoded, 1);
  if (auto cancelled = check_abandoned(abandon)) return std::unexpected(*cancelled);
  std::optional<net::SnapshotWorld> entity_world;
  if constexpr (requires { steps.entity_world(*world, **library); }) entity_world = steps.entity_world(*world, **library);

  auto renderer = steps.build_renderer(request, *world);
  if (!renderer) return std::unexpected(renderer.error());
  progress.set(kRendererBuilt, 2);
  steps.load_player_models(*renderer, **library);
  if (auto cancelled = check_abandoned(abandon)) return std::unexpected(*cancelled);
  steps.warm_pipelines(*renderer, [&progress](std::size_t done, std::size_t total) {
    progress.set(warming_progress(done, total), 2);
  });
  if (auto cancelled = check_abandoned(abandon)) return std::unexpected(*cancelled);
  progress.set(kWarmed, 3);
  steps.warm_up_frame(*renderer, **library, *world);
  if (auto cancelled = check_abandoned(abandon)) return std::unexpected(*cancelled);

  progress.set(kFinishing, 3);
  Result result{std::move(*renderer), std::move(*world), std::move(**library), std::nullopt, std::nullopt, 0,
                std::move(entity_world)};
  if (const auto* join = std::get_if<JoinTarget>(&request.target)) {
    result.target = join->address;
  } else if (std::holds_alternative<DemoTarget>(request.target)) {
    result.target = demo_address();
  } else if (boot) {
    auto server = listen::wait_boot(std::move(*boot));
    boot.reset();
    if (!server) return std::unexpected(server.error());
    result.target = server->address;
    result.listen_server = std::move(*server);
  }
  progress.set(kFinished, 3);
  result.load_ms = std::chrono::duration<double, std::milli>(clock.now() - started_at).count();
  return result;
}

}  // namespace detail

// Starts the thread "map-load" on the request and the steps. When it cannot start, the error's text is the
// result the next poll reports.
template <class Steps>
MapLoad<Steps> start_map_load(MapLoadRequest request, Steps steps, const platform::Clock& clock = platform::system_clock()) {
  MapLoad<Steps> load;
  auto [sender, receiver] = result_channel<MapLoadOutcome<Steps>>();
  load.receiver.emplace(std::move(receiver));
  load.map = request.map;
  load.reload = std::holds_alternative<ReloadTarget>(request.target);
  load.join = std::holds_alternative<JoinTarget>(request.target);
  auto shared_sender = std::make_shared<ResultSender<MapLoadOutcome<Steps>>>(std::move(sender));
  try {
    detail::RunningLoad running;
    running.thread = platform::Thread(
        "map-load", [request = std::move(request), steps = std::move(steps), progress = load.progress,
                     abandon = load.abandon, sender = shared_sender, done = running.done,
                     &clock](std::stop_token) mutable {
          struct MarkDone {
            std::atomic<bool>& done;
            ~MarkDone() { done = true; }
          } mark{*done};
          MapLoadOutcome<Steps> outcome = detail::run_load(request, steps, *progress, *abandon, clock);
          if (!sender->send(std::move(outcome))) detail::log_finished_abandoned(request.map);
        });
    load.thread = std::move(running);
  } catch (const std::system_error& e) {
    detail::log_thread_failed(e.what());
    if (!shared_sender->send(std::unexpected(std::string(e.what())))) detail::log_nobody_waits();
  }
  return load;
}

// Nothing while the load runs (or once its result was taken), else the result or the load's error text.
template <class Steps>
std::optional<MapLoadOutcome<Steps>> poll_map_load(MapLoad<Steps>& load) {
  if (load.taken || !load.receiver) return std::nullopt;
  std::optional<MapLoadOutcome<Steps>> out;
  switch (load.receiver->poll(out)) {
    case PollState::Ready:
      return out;
    case PollState::Waiting:
      return std::nullopt;
    case PollState::Closed:
      break;
  }
  detail::log_ended_without_result(load.map);
  return std::unexpected(std::string(kReceivingOnClosed));
}

}  // namespace loader
