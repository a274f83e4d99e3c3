// A console script played against a whole game server inside this process: the server is the dedicated
// program's, built from the install with "+set net_port 0"; the script drives it through its console and
// the driver's `echo` and `wait`; a frame hook writes every server frame into ticks.csv and samples the
// process's resident size; after the script the runner reads the server's own counters into the report.
//
//   StageReport report = script::run_stage(stage_dir, install, "headless-bots", text);
//
// The server, the tick log, the resident-size samples and the map loads are shared between the executor,
// the console and the frame hook through single-threaded cells that one borrower holds at a time; a second
// borrow while one is held is a fault of this code, not of the script, and fails loudly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/perf/perf.h"
#include "harness/report/stage_report.h"
#include "harness/script/script.h"
#include "util/check.h"

namespace server {
struct Server;
struct FrameTiming;
}  // namespace server

namespace harness::script {

// A value shared within one thread, lent to one borrower at a time.
template <class T>
class SharedCell {
  struct State {
    T value;
    bool borrowed = false;
  };

 public:
  class Borrow {
   public:
    explicit Borrow(std::shared_ptr<State> state) : state_(std::move(state)) {
      ORVIK_CHECK(!state_->borrowed, "a shared cell lent twice at once");
      state_->borrowed = true;
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() { state_->borrowed = false; }
    T& operator*() const { return state_->value; }
    T* operator->() const { return &state_->value; }

   private:
    std::shared_ptr<State> state_;
  };

  SharedCell() : SharedCell(T{}) {}
  explicit SharedCell(T value) : state_(std::make_shared<State>(State{std::move(value), false})) {}
  Borrow borrow() const { return Borrow(state_); }

 private:
  std::shared_ptr<State> state_;
};

using ServerCell = SharedCell<std::unique_ptr<server::Server>>;

// One map the console loaded: the server's map name afterwards ("?" without one) and its load time.
struct MapLoad {
  std::string map;
  double ms = 0;
  bool operator==(const MapLoad&) const = default;
};

// The executor's console: the words the server's console runs or cvars it holds; each command becomes one
// console line. A `map` or `devmap`, spelt exactly so, that the server accepted records a map load.
class ServerConsole final : public ConsoleHost {
 public:
  ServerConsole(ServerCell server, SharedCell<std::vector<MapLoad>> loads)
      : server_(std::move(server)), loads_(std::move(loads)) {}
  bool accepts(std::string_view command) override;
  std::expected<void, std::string> execute(const ScriptCommand& command) override;

 private:
  ServerCell server_;
  SharedCell<std::vector<MapLoad>> loads_;
};

inline const std::vector<std::string>& tick_phases() {
  static const std::vector<std::string> phases = {"gsc", "bot", "client", "net", "game"};
  return phases;
}

// The frame hook: a row of ticks.csv per frame while the log is open, and the resident size read on every
// 30th frame (from the first), appended to the samples when it can be read.
struct TickHook {
  SharedCell<std::optional<perf::TickCsv>> log;
  SharedCell<std::vector<double>> samples;
  std::function<std::optional<std::uint64_t>()> read_rss = [] { return perf::process_memory(); };
  std::uint64_t last_rss = 0;
  std::uint32_t count = 0;

  void operator()(const server::FrameTiming& timing);
};

// Runs every command against the server through the console; `wait` runs the server's real-time loop.
// Failed with "line {}: {}" for a parse error (no command runs) or the first failed command.
StageReport run_with_server(std::string name, std::string_view text, ConsoleHost& console, const ServerCell& server,
                            const ScriptEffects& effects = process_effects());

// The resident size the later half of the samples settles at: the p50 of the last n - n/2; none for none.
std::optional<double> steady_rss(std::span<const double> samples);
// What the kernel's per-processor counters may add to the resident size: max(2P, 32) × P pages.
double counter_slack_bytes(std::uint32_t processors);

// What the server says of its scripts after a run: notes of the builtins that ran as no-ops and of those
// bound without an implementation; a note per script runtime error for the first five, and a passing
// report failed with "{} script runtime errors".
void add_script_findings(StageReport& report, server::Server& server);

// The whole stage: Skipped "install not found" without an install; otherwise the server, ticks.csv in the
// stage folder, the script, and the measurements.
StageReport run_stage(const std::filesystem::path& stage_dir, const std::optional<std::filesystem::path>& install,
                      std::string name, std::string_view text, const ScriptEffects& effects = process_effects());

}  // namespace harness::script
