// One steady game frame of the running client: `LiveGameSteps::game_frame` (the netplay frame over the
// production frame services, the bodies from the model library, the HUD refresh) and the frame's bodies as
// the renderer's model draws, while the dedicated server's rules play mp_tiny with two bots over a
// loopback socket; the server's frame between two client frames is not timed. Beside it, the model draws
// refilled in place and the same draws made into a new list each frame, as a caller could write them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/live_game.h"
#include "client/app/live_load.h"
#include "client/input/events.h"
#include "client/input/state.h"
#include "client/loader/gpu_steps.h"
#include "client/netplay/live/bodies.h"
#include "platform/clock.h"
#include "server/core/server.h"
#include "server/main/program_seams.h"
#include "server/net/network.h"
#include "testkit/bench_loop.h"
#include "testkit/content/player_models.h"
#include "testkit/content/registry_filler.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace {

using namespace std::chrono_literals;

struct Game {
  testkit::TempDir dir;
  std::unique_ptr<server::Server> server;
  platform::ManualClock clock;
  input::InputState input = input::new_state_with_defaults();
  shell::Shell* shell = nullptr;
  std::optional<app::Running> running;
  app::FreeFlyCamera fly;
  app::ViewInputs camera;
  std::unique_ptr<netplay::Netplay> netplay;
  app::GameSlot slot{.netplay = netplay, .services = {}, .parts = {}};
  std::optional<app::LiveGameSteps> steps;
  float dt = 0.05f;

  bool start() {
    testkit::synthetic_install(dir / "install");
    const std::vector<std::string> words = {"+set", "bot_count", "2", "+set", "net_port", "0", "+map", std::string(testkit::kTinyMap)};
    server::ServerConfig config = server::main::server_config(dir / "install", words, false);
    config.udp_host = {127, 0, 0, 1};
    config.data_folder = dir.path();
    auto made = server::construct(std::move(config));
    if (!made) return false;
    server = std::move(*made);
    server::run_command_buffer(*server);
    auto* state = dynamic_cast<server::NetState*>(server->network.get());
    if (state == nullptr) return false;
    const net::Address address = net::Address::v4({127, 0, 0, 1}, state->net->transport->local_addr().port);
    auto world = render::load_world(dir / "install", "", testkit::kTinyMap);
    auto library = models::library_load(dir / "install", "", testkit::kTinyMap);
    if (!world || !library) return false;
    // The install names no body for its players: each side gets one, so the bots are drawn.
    testkit::RegistryFiller bodies(library->registry, content::zone_tag::kMap);
    testkit::player_models(bodies, "body_mp_usmc_live", "head_mp_usmc_live");
    testkit::player_models(bodies, "body_mp_arab_live", "head_mp_arab_live");
    auto game = app::make_started_game(*world, *library, address, clock,
                                       {.name = "bench", .password = "", .pitch_min = -85, .pitch_max = 85, .autoplay = true},
                                       slot.services);
    if (!game) return false;
    netplay = std::move(*game);
    slot.adopt(*netplay, std::move(*library));
    dt = static_cast<float>(server->frame_length) / 1000.0f;
    steps.emplace(app::GameModules{.input = input, .slot = slot, .shell = shell, .running = running, .clock = clock,
                                   .fly = fly, .camera = camera, .sound_ready = {}, .set_sound = {}, .voice_step = {}});
    // Until the player walks among the bots: the frames after it are the steady ones.
    for (int n = 0; n < 1200 && !(netplay->play.spawn_count > 0 && netplay->play.path_length > 100); ++n) frame();
    return netplay->play.spawn_count > 0;
  }

  void server_frame() {
    server->network->handle_packet(*server, 0ns);
    server->level_time += server->frame_length;
    server::server_frame(*server);
    clock.advance(std::chrono::milliseconds(server->frame_length));
  }

  void frame() {
    benchmark::DoNotOptimize(steps->game_frame(dt, {}));
    server_frame();
  }
};

Game* game() {
  static Game* g = [] {
    auto* made = new Game();
    if (!made->start()) {
      delete made;
      return static_cast<Game*>(nullptr);
    }
    return made;
  }();
  return g;
}

void BM_SteadyGameFrame(benchmark::State& state) {
  Game* g = game();
  if (g == nullptr) return state.SkipWithError("the game did not start");
  std::vector<render::renderer::ModelDraw> draws;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(g->steps->game_frame(g->dt, {}));
    app::fill_model_draws(g->slot.parts->view.draws, draws);
    state.PauseTiming();
    g->server_frame();
    state.ResumeTiming();
  }
  state.counters["draws"] = static_cast<double>(draws.size());
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_SteadyGameFrame)->Unit(benchmark::kMicrosecond);

void BM_ModelDrawsInPlace(benchmark::State& state) {
  Game* g = game();
  if (g == nullptr) return state.SkipWithError("the game did not start");
  const auto& parts = g->slot.parts->view.draws;
  std::vector<render::renderer::ModelDraw> draws;
  app::fill_model_draws(parts, draws);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    app::fill_model_draws(parts, draws);
    benchmark::DoNotOptimize(draws.data());
  }
  state.counters["draws"] = static_cast<double>(draws.size());
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ModelDrawsInPlace);

void BM_ModelDrawsNewList(benchmark::State& state) {
  Game* g = game();
  if (g == nullptr) return state.SkipWithError("the game did not start");
  const auto& parts = g->slot.parts->view.draws;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    std::vector<render::renderer::ModelDraw> draws;
    for (const netplay::PartInstance& part : parts) {
      if (part.posed) draws.push_back(loader::model_draw(netplay::live::model_part(part)));
    }
    benchmark::DoNotOptimize(draws.data());
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ModelDrawsNewList);

}  // namespace
