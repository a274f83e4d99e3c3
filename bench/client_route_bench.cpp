// 64 input events a frame routed through the production routing (`app::LiveRouteSteps`) on the real input
// state and a shell with one menu: to the game, where binds press and release buttons and motion gathers,
// and to an open menu as typed characters. Neither may allocate per event.
#include <benchmark/benchmark.h>

#include "client/app/frame.h"
#include "client/app/live_route.h"
#include "client/input/events.h"
#include "client/shell/ui_env.h"
#include "client/ui/testing/menus.h"
#include "testkit/bench_loop.h"

namespace {

// Commands that reach the unknown-command path are no part of these frames.
class NoCommands final : public app::CommandSteps {
 public:
  // The answers are fixed and describe a client with nothing attached: no session, no player, no
  // map, no sound. Actions do nothing, and `localize` hands back the key as its own text.
  bool has_ui() const override { return false; }
  bool print_off() const override { return true; }
  void append_console_line(std::string) override {}
  bool has_netplay() const override { return false; }
  bool session_active() const override { return false; }
  std::optional<app::SnapshotPlayer> newest_player() const override { return std::nullopt; }
  std::optional<app::ViewPose> valid_view() const override { return std::nullopt; }
  void set_view_pitch(float) override {}
  std::string server_address() const override { return {}; }
  std::optional<std::string> config_string(std::uint32_t) const override { return std::nullopt; }
  void send_command(std::string_view) override {}
  void send_rcon(std::string_view, std::string_view) override {}
  // A default std::expected<void, ...> holds success, so a caller is told that recording began
  // although nothing is written. `save_sun_file` answers the same way.
  std::expected<void, std::string> record_demo(std::string_view) override { return {}; }
  bool finish_demo() override { return false; }
  void open_quick_message() override {}
  std::string localize(std::string_view key) override { return std::string(key); }
  bool has_listen_server() const override { return false; }
  void queue_listen_command(std::string_view) override {}
  void queue_listen_console_line(std::string_view) override {}
  std::filesystem::path demo_folder() const override { return {}; }
  std::int64_t unix_seconds() const override { return 0; }
  std::optional<app::SoundListener> listener() const override { return std::nullopt; }
  bool sound_ready() override { return false; }
  bool has_alias(std::string_view) override { return false; }
  void play_alias_at(std::string_view, const std::array<float, 3>&) override {}
  std::vector<std::string> eq_command(std::span<const std::string>) override { return {}; }
  std::optional<std::vector<std::string>> image_list() override { return std::nullopt; }
  bool reload_material_images(std::string_view) override { return false; }
  bool map_loaded() const override { return false; }
  std::optional<app::SunLoad> load_sun_file(std::string_view) override { return std::nullopt; }
  std::expected<void, app::SunSaveError> save_sun_file(std::string_view) override { return {}; }
  void read_sun_dvars() override {}
  void register_sun_materials() override {}
};

// Holds everything one routing run needs, so that each benchmark starts from its own fresh state.
// Members are initialised in the order of declaration, and `steps` takes from nearly all the
// others, so it has to stay last.
struct Routed {
  Routed() {
    // The constructor body runs after `steps` has been built. The menu name has to match the one
    // BM_LiveRouteToAMenu opens, and the bind gives the W key of BM_LiveRouteToTheGame a command
    // to press and release.
    shell.ui = ui::testing::state_of({{.name = "main"}});
    input.binds["w"] = "+forward";
  }
  app::App app;
  input::InputState input = input::new_state_with_defaults();
  shell::Shell shell;
  shell::Shell* slot = &shell;
  app::Session session;
  app::PendingRequest pending;
  NoCommands commands;
  app::LiveRouteSteps steps{{.input = input, .shell = slot, .routing = app.routing, .session = session,
                             .pending = pending, .commands = commands, .running = app.running}};
};

// Routes the same events once per iteration. The list is filled again each time, so every frame
// starts with the full set whatever the last one left behind; that copy is part of the measured
// time in both benchmarks.
void run_frames(benchmark::State& state, Routed& r, const std::vector<input::InputEvent>& events) {
  r.app.input_events.reserve(events.size());
  r.app.input_events.assign(events.begin(), events.end());
  // One frame is routed before counting starts, so room taken on first use is not charged to the
  // measured frames.
  app::route_input(r.app, r.steps);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    r.app.input_events.assign(events.begin(), events.end());
    app::route_input(r.app, r.steps);
  }
  testkit::count_allocations(state, before);
  // Makes the gathered motion count as used, so the compiler cannot drop the work that leads to
  // it.
  benchmark::DoNotOptimize(r.input.motion_dx);
}

// No menu is opened, so the events go to the game: 32 motions, 16 presses and 16 releases a frame.
void BM_LiveRouteToTheGame(benchmark::State& state) {
  Routed r;
  std::vector<input::InputEvent> events;
  for (int i = 0; i < 64; ++i) {
    if (i % 2 == 0) {
      events.emplace_back(input::MouseMotionEvent{1.0, -1.0});
    } else {
      // Odd indices alternate: 1, 5, 9 press and 3, 7, 11 release. Each press is thus let go
      // before the next, and the last event, 63, is a release, so no frame begins with the key
      // still held. With no text and no logical key, only the physical key tells which one it is.
      events.emplace_back(input::KeyEvent{.text = std::nullopt, .logical = input::UnidentifiedKey{},
                                          .pressed = (i % 4) == 1, .repeat = false, .physical = input::PhysicalKey::KeyW});
    }
  }
  run_frames(state, r, events);
}
BENCHMARK(BM_LiveRouteToTheGame);

// The menu is opened before run_frames, so neither the time nor the allocations of opening it are
// counted. It is opened just once, so the measured frames rely on it staying open while the text
// arrives.
void BM_LiveRouteToAMenu(benchmark::State& state) {
  Routed r;
  shell::ShellUiEnv env(r.shell, r.input);
  shell::open_menu(r.shell, env, "main");
  // Short texts stay in the events' own storage; the menu has no edit field, so the keys change nothing.
  const std::vector<input::InputEvent> events(64, input::TextEvent{"x"});
  run_frames(state, r, events);
}
BENCHMARK(BM_LiveRouteToAMenu);

}  // namespace
