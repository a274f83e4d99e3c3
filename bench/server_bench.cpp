// The server core's hot paths: one server frame's own steps with 64 clients sending 24 usercmds each
// (time and heap allocations per frame; the game rules behind the seams do nothing), a cvar read by
// name beside the plain map of lower-cased names a user might write instead, the getinfo and getstatus
// pairs that every network poll builds (the whole cvar table, 64 clients), tokenizing a 200-byte command
// beside a stream split at blanks, and the run loop on the real clock: how late frames start against
// their grid, and how much CPU the waits between them cost.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "net/address.h"
#include "platform/clock.h"
#include "server/core/command_line.h"
#include "server/core/cvar.h"
#include "server/core/info.h"
#include "server/core/no_game.h"
#include "server/core/seams.h"
#include "server/core/server.h"
#include "testkit/counted_new.h"

namespace {

using namespace server;
using namespace std::chrono_literals;

// Game rules that do nothing, so the frame's own steps are what is measured.
class IdleGame final : public NoGameRules {
 public:
  std::vector<std::chrono::nanoseconds> frame_starts;
  const platform::Clock* clock = nullptr;
  std::uint64_t commands_seen = 0;

  void publish_info_cvars(Server&, bool) override {
    if (clock && frame_starts.size() < frame_starts.capacity()) frame_starts.push_back(clock->now());
  }
  void client_think(Server&, std::uint16_t, const UserCmd& command) override {
    commands_seen += static_cast<std::uint64_t>(command.time & 1) + 1;
  }
};

// A network state whose every client has 24 fresh usercmds each frame.
class BusyNetwork final : public NoNetwork {
 public:
  bool has_network() const override { return true; }
  void handle_packet(Server&, std::chrono::nanoseconds) override {}
  std::size_t take_usercmds(std::uint16_t client, std::span<UserCmd> out) override {
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i].time = static_cast<std::int32_t>(next_time_ + i);
      out[i].forward_move = static_cast<std::int8_t>(client);
    }
    next_time_ += out.size();
    return out.size();
  }
  std::optional<std::int32_t> oldest_archived_time() const override { return 0; }
  bool is_occupied(std::uint16_t) const override { return true; }
  std::string_view client_name(std::uint16_t) const override { return "player"; }

 private:
  std::uint64_t next_time_ = 0;
};

constexpr CvarSpec kCvars[] = {
    {"sv_fps", "30", CvarDomain::integer(10, 1000), 0},
    {"sv_maxclients", "64", CvarDomain::integer(1, 64), 0},
    {"g_synchronousClients", "0", CvarDomain::boolean(), 0},
    {"sv_botsPressAttackBtn", "1", CvarDomain::boolean(), 0},
    {"g_gametype", "war", CvarDomain::text(), 0},
};

std::unique_ptr<Server> make_server(std::unique_ptr<NetworkSeam> network, const platform::Clock& clock,
                                    std::string fps) {
  ServerConfig config;
  config.clock = &clock;
  config.startup_commands = {"set sv_fps " + fps};
  config.cvar_table = kCvars;
  config.game = std::make_unique<IdleGame>();
  config.network = std::move(network);
  auto server = std::move(construct(std::move(config)).value());
  begin_map(*server, "mp_ruins");
  return server;
}

void BM_ServerFrame64Clients(benchmark::State& state) {
  auto server = make_server(std::make_unique<BusyNetwork>(), platform::system_clock(), "30");
  for (std::uint16_t n = 0; n < 64; ++n) {
    server->level.clients[n].connection_state = GameClient::kInGame;
    server->level.entities[n] = game::new_entity(EntityKind::Player, "player");
  }
  for (int i = 0; i < 10; ++i) {  // warm the frame's kept buffers
    server->level_time += server->frame_length;
    server_frame(*server);
  }
  const std::uint64_t before = testkit::allocation_count();
  for (auto _ : state) {
    server->level_time += server->frame_length;
    benchmark::DoNotOptimize(server_frame(*server));
  }
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(testkit::allocation_count() - before) / static_cast<double>(state.iterations()));
  state.counters["usercmds_per_frame"] = 64 * 24;
}
BENCHMARK(BM_ServerFrame64Clients);

// A store the size of the server's table.
CvarStore& big_store() {
  static CvarStore store;
  static const bool filled = [] {
    for (int i = 0; i < 300; ++i) {
      const std::string name = "bench_cvar_" + std::to_string(i);
      cvar::register_cvar(store, {name, "1", CvarDomain::integer(0, 100), 0});
    }
    cvar::register_cvar(store, {"sv_fps", "30", CvarDomain::integer(10, 1000), 0});
    return true;
  }();
  benchmark::DoNotOptimize(filled);
  return store;
}

void BM_CvarGetInt(benchmark::State& state) {
  const CvarStore& store = big_store();
  const std::uint64_t before = testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(cvar::get_int(store, "sv_fps"));
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CvarGetInt);

void BM_CvarGetIntOtherCase(benchmark::State& state) {
  const CvarStore& store = big_store();
  for (auto _ : state) benchmark::DoNotOptimize(cvar::get_int(store, "SV_FPS"));
}
BENCHMARK(BM_CvarGetIntOtherCase);

// What one might write instead: a map of lower-cased names, the name lowered per read, then atoi.
void BM_PlainMapLoweredLookup(benchmark::State& state) {
  std::map<std::string, std::string> values;
  for (int i = 0; i < 300; ++i) values["bench_cvar_" + std::to_string(i)] = "1";
  values["sv_fps"] = "30";
  const std::string wanted = "SV_FPS";
  for (auto _ : state) {
    std::string key = wanted;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto it = values.find(key);
    benchmark::DoNotOptimize(it == values.end() ? 0 : std::atoi(it->second.c_str()));
  }
}
BENCHMARK(BM_PlainMapLoweredLookup);

// Every client of the poll has a network record with a ping.
class PingingNetwork final : public NoNetwork {
 public:
  bool has_network() const override { return true; }
  std::optional<ClientNetRecord> client_record(std::uint16_t client) const override {
    ClientNetRecord record;
    record.address = net::Address::v4({10, 0, 0, static_cast<std::uint8_t>(client)}, 28960);
    record.average_ping = 40 + client;
    return record;
  }
};

std::unique_ptr<Server> full_server() {
  ServerConfig config;
  config.startup_commands = {"set sv_maxclients 64", "set sv_privateClients 4", "set sv_hostname \"Bench Box\""};
  config.game = std::make_unique<IdleGame>();
  config.network = std::make_unique<PingingNetwork>();
  auto server = std::move(construct(std::move(config)).value());
  begin_map(*server, "mp_ruins");
  for (std::uint16_t n = 0; n < 64; ++n) {
    GameClient& client = server->level.clients.at(n);
    client.connection_state = GameClient::kInGame;
    client.name = "player_" + std::to_string(n);
    client.score = n;
  }
  return server;
}

template <class Build>
void run_counting(benchmark::State& state, Build build) {
  const std::uint64_t before = testkit::allocation_count();
  std::size_t items = 0;
  for (auto _ : state) {
    auto result = build();
    items += result;
    benchmark::DoNotOptimize(result);
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
  state.counters["items"] = benchmark::Counter(static_cast<double>(items), benchmark::Counter::kAvgIterations);
}

void BM_ServerInfo64Clients(benchmark::State& state) {
  const auto server = full_server();
  run_counting(state, [&] { return server_info(*server).size(); });
}
BENCHMARK(BM_ServerInfo64Clients);

void BM_InfoPairs64Clients(benchmark::State& state) {
  const auto server = full_server();
  run_counting(state, [&] {
    const InfoData data = info_pairs(*server);
    return data.pairs.size() + data.players.size();
  });
}
BENCHMARK(BM_InfoPairs64Clients);

// 200 bytes: a command word, a quoted text with blanks, and plain words.
const std::string& command_200() {
  static const std::string command = [] {
    std::string text = "set sv_hostname \"^1Quellmark ^7Friday Night Server - all maps, no waiting\"";
    while (text.size() < 200) text += " word" + std::to_string(text.size() % 10);
    return text.substr(0, 200);
  }();
  return command;
}

void BM_TokenizeCommand200(benchmark::State& state) {
  const std::string& command = command_200();
  run_counting(state, [&] { return tokenize_command(command).size(); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * command.size()));
}
BENCHMARK(BM_TokenizeCommand200);

void BM_TokenizeCommand200Reused(benchmark::State& state) {
  const std::string& command = command_200();
  std::vector<std::string> words;
  run_counting(state, [&] {
    tokenize_command(command, words);
    return words.size();
  });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * command.size()));
}
BENCHMARK(BM_TokenizeCommand200Reused);

// What one might write instead: a string stream split at blanks (no quotes, ASCII white space only).
void BM_StreamSplit200(benchmark::State& state) {
  const std::string& command = command_200();
  run_counting(state, [&] {
    std::istringstream stream(command);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(std::move(word));
    return words.size();
  });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * command.size()));
}
BENCHMARK(BM_StreamSplit200);

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The loop on the real clock without a network (it sleeps between frames): lateness of each frame's
// start against the grid, and the process CPU time per wall second (near 0 when nothing spins).
void BM_RunLoopLateness(benchmark::State& state) {
  const auto fps = static_cast<int>(state.range(0));
  const platform::Clock& clock = platform::system_clock();
  std::vector<double> lateness_ms;
  double cpu_share = 0.0;
  for (auto _ : state) {
    auto server = make_server(no_network(), clock, std::to_string(fps));
    auto& game = static_cast<IdleGame&>(*server->game);
    game.clock = &clock;
    game.frame_starts.reserve(4096);
    const auto run = fps >= 1000 ? 500ms : 1000ms;
    const double cpu_before = cpu_seconds();
    run_for(*server, run);
    cpu_share = (cpu_seconds() - cpu_before) / std::chrono::duration<double>(run).count();
    const auto step = std::chrono::milliseconds(1000 / fps);
    for (std::size_t k = 0; k < game.frame_starts.size(); ++k) {
      const auto grid = game.frame_starts.front() + step * static_cast<long>(k);
      lateness_ms.push_back(std::chrono::duration<double, std::milli>(game.frame_starts[k] - grid).count());
    }
  }
  std::ranges::sort(lateness_ms);
  const auto at = [&](double q) { return lateness_ms.empty() ? 0.0 : lateness_ms[static_cast<std::size_t>(q * (lateness_ms.size() - 1))]; };
  state.counters["late_median_ms"] = at(0.5);
  state.counters["late_p99_ms"] = at(0.99);
  state.counters["frames"] = static_cast<double>(lateness_ms.size());
  state.counters["cpu_per_wall_s"] = cpu_share;
}
BENCHMARK(BM_RunLoopLateness)->Arg(30)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
