// One game frame's settings (the switches, numbers and ranges of about thirty dvars, the connection's
// time-out and the server's cheat flag) read through the readers from the input state's real dvar table,
// beside the plain table reads of the same names that a caller could make instead; and 64 input events
// routed to the game through the frame's input routing. None may allocate.
#include <benchmark/benchmark.h>

#include "client/app/frame.h"
#include "client/app/game_settings.h"
#include "client/app/routing.h"
#include "testkit/bench_loop.h"

namespace {

// Times two per-frame jobs of the client and counts their allocations: reading settings and
// routing input. BM_FrameSettings and BM_PlainTableReads share the one static table(), so readers
// and bare lookups work on identical contents. This list of names serves the plain side and has to
// follow what the settings readers ask for, or the comparison drifts. BM_RouteEvents runs the
// routing over GameOnly, whose steps do next to nothing, so the time is mostly the routing's own.
constexpr std::string_view kNames[] = {
    "snd_volume", "clientSideEffects", "cl_voice", "cl_freezeDemo", "cg_thirdPersonRange", "cg_thirdPersonAngle",
    "cg_footsteps", "cg_tracerchance", "cg_firstPersonTracerChance", "cg_tracerScale", "cg_tracerScaleMinDist",
    "cg_tracerScaleDistRange", "cg_hudDamageIconInScope", "cg_descriptiveText", "cg_subtitles",
    "compassRadarUpdateTime", "dlight", "sv_cheats", "r_fullbright", "cg_drawShellshock", "cl_timeout",
    "snd_slaveFadeTime", "snd_enableReverb", "snd_levelFadeTime", "cg_fov", "cg_fovscale", "cg_fovmin", "cl_noprint",
    "cg_centertime", "name"};

// Built on first use and then shared. Callers fetch it before they read the allocation count, so
// building it is not counted.
input::DvarTable& table() {
  static input::DvarTable t = [] {
    input::DvarTable made = input::cvar::new_table();
    input::cvar::set(made, "cl_timeout", "40", false);
    input::cvar::set(made, "dlight", "1", false);
    return made;
  }();
  return t;
}

void BM_FrameSettings(benchmark::State& state) {
  app::TableDvars dvars(table());
  app::GameSettings settings;
  app::CheatWatch cheats;
  // Alternating keys and values, each led by a backslash (doubled for C++); the last pair sets
  // sv_cheats to 0.
  const std::string info = "\\sv_hostname\\orvik\\mapname\\mp_tiny\\g_gametype\\war\\sv_cheats\\0";
  // The update before the count lets the watch see this text once. In the loop it gets the same
  // text with `changed` false, the steady case.
  bool changed = false;
  (void)cheats.update(info, changed);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    app::read_game_settings(dvars, settings);
    benchmark::DoNotOptimize(app::connection_timeout(dvars));
    benchmark::DoNotOptimize(cheats.update(info, changed));
    benchmark::DoNotOptimize(settings);
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_FrameSettings);

void BM_PlainTableReads(benchmark::State& state) {
  const input::DvarTable& t = table();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (const std::string_view name : kNames) benchmark::DoNotOptimize(input::cvar::get(t, name));
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_PlainTableReads);

// Every event reaches the game: no shell, the game has the keyboard.
class GameOnly final : public app::RouteSteps {
 public:
  bool shell_loaded() const override { return false; }
  bool menus_open() const override { return false; }
  std::uint8_t focus_mode() const override { return 0; }
  bool bind_capture_waiting() const override { return false; }
  // Leaves the vector as it is, so routing gets no codes to offer to the console, the scoreboard
  // or the menus.
  void key_codes(const input::InputEvent&, std::vector<std::uint32_t>&) override {}
  void console_key(std::uint32_t) override {}
  bool scoreboard_key(std::uint32_t) override { return false; }
  void menu_key(std::uint32_t) override {}
  void dispatch_cursor(float, float) override {}
  void capture_bind_key(std::string_view) override {}
  void mark_mouse_release() override {}
  // Adds the variant's index, so `handled` is a sum over event kinds, not a number of events. It
  // gives the work a result that is read after the loop.
  void game_input(const input::InputEvent& event) override { handled += event.index(); }
  void release_all_keys() override {}
  void clear_console_edit() override {}
  app::PendingCommands& pending_commands() override { return pending; }
  void run_command(std::string_view) override {}
  void mirror_log_lines() override {}
  bool has_listen_server() const override { return false; }
  std::vector<app::ListenConsoleItem> take_console_items() override { return {}; }
  void route_unknown_command(std::span<const std::string>) override {}
  std::optional<std::uint8_t> command_class(std::string_view) override { return std::nullopt; }
  void exec_text(std::string_view) override {}
  std::optional<shell::ScreenshotRequest> parse_screenshot(bool, std::span<const std::string>) override {
    return std::nullopt;
  }
  std::optional<std::string> main_menu_name() override { return std::nullopt; }
  void open_main_menu(std::string_view) override {}
  void open_menu(std::string_view) override {}
  void close_menu(std::string_view) override {}
  void end_session() override {}
  bool window_focused() const override { return true; }
  bool has_game_state() const override { return true; }
  bool has_renderer() const override { return true; }
  app::PendingCommands pending;
  std::size_t handled = 0;
};

void BM_RouteEvents(benchmark::State& state) {
  app::App a;
  GameOnly steps;
  std::vector<input::InputEvent> events;
  for (int i = 0; i < 64; ++i) {
    // Even steps are mouse motion; odd ones are the W key, pressed when i % 4 is 1 and released
    // when it is 3. That makes 32 motions, 16 presses and 16 releases, each press followed by its
    // release. The key events carry no text, so copying them copies no string.
    if (i % 2 == 0) {
      events.emplace_back(input::MouseMotionEvent{1.0, -1.0});
    } else {
      events.emplace_back(input::KeyEvent{.text = std::nullopt, .logical = input::UnidentifiedKey{}, .pressed = (i % 4) == 1,
                                          .repeat = false, .physical = input::PhysicalKey::KeyW});
    }
  }
  a.input_events.reserve(events.size());
  app::route_input(a, steps);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    // Replaces whatever the last pass left, so every pass routes the same 64 events. The copy fits
    // the capacity reserved above, and its cost is part of the time reported.
    a.input_events.assign(events.begin(), events.end());
    app::route_input(a, steps);
  }
  testkit::count_allocations(state, before);
  benchmark::DoNotOptimize(steps.handled);
}
BENCHMARK(BM_RouteEvents);

}  // namespace
