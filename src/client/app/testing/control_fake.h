// The client around the App for control-operation tests and benchmarks: an input state, optional menus and
// game, and a record of what the operations asked of them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/app/control_ops.h"
#include "client/control/testing/posted_requests.h"

namespace app::testing {

using devctrl::Json;

// Lets control operations run against a client made of plain fields: one type plays the game and
// the other the client around it, which owns the game and shows it only while `in_game` is set. A
// test fills in sections and flags, runs an operation, then reads the recorded lists and counters.
// The menus flag works in the same way, hiding the menu, HUD and console answers while it is off.
// Since hiding does not clear anything, the stored values come back when a flag is turned on
// again.
class FakeGame final : public host::GameControl {
 public:
  // A missing section is answered with JSON null and not an error, and it still adds to `queries`.
  Json query(std::string_view section) override {
    ++queries;
    const auto found = sections.find(std::string(section));
    return found == sections.end() ? Json(nullptr) : found->second;
  }
  std::expected<Json, std::string> watch(const Json& args) override {
    watched.push_back(args);
    return Json::object({{"watching", true}});
  }
  // A call without a name is kept as an empty entry, so clearing the demo can be told from never
  // having touched it.
  void set_fx_demo(std::optional<std::string> name) override { fx_demo.push_back(std::move(name)); }
  void shellshock(std::int32_t ms) override { shocks.push_back(ms); }
  void show_subtitle(std::string_view text, std::int32_t ms) override { subtitles.emplace_back(text, ms); }
  void reset_bob_max() override { ++bob_resets; }
  // Only a strike that succeeds is counted; with `prop_error` set the counter stays where it was.
  std::expected<void, std::string> strike_prop() override {
    if (prop_error) return std::unexpected(*prop_error);
    ++props_struck;
    return {};
  }
  host::GameProbes probes() const override { return game_probes; }

  std::map<std::string, Json, std::less<>> sections;
  std::size_t queries = 0;
  std::vector<Json> watched;
  std::vector<std::optional<std::string>> fx_demo;
  std::vector<std::int32_t> shocks;
  std::vector<std::pair<std::string, std::int32_t>> subtitles;
  std::size_t bob_resets = 0;
  std::optional<std::string> prop_error;
  std::size_t props_struck = 0;
  host::GameProbes game_probes;
};

// Joins the client's parts with the posted-request helper, whose `answer_posted` gives the reply
// to each posted request.
class FakeParts final : public host::ClientParts, public host::testing::PostedRequests {
 public:
  FakeParts() : state(input::new_state()) {}

  input::InputState& input() override { return state; }
  const input::InputState& input() const override { return state; }
  // Null stands for having no game. Tests can still prepare `fake_game` directly while operations
  // see none.
  host::GameControl* game() override { return in_game ? &fake_game : nullptr; }
  const host::GameControl* game() const override { return in_game ? &fake_game : nullptr; }
  bool menus_up() const override { return menus; }
  void exec_text(std::string_view line) override { shell_lines.emplace_back(line); }
  void mark_device_lost() override { ++device_losses; }
  bool window_focused() const override { return focused; }
  bool map_loading() const override { return loading; }
  bool world_loaded() const override { return in_world; }
  // The pointer leads into the `gpu` member, so it must not be kept after that member is reset or
  // this object is gone.
  const render::gpu::GpuDescription* gpu_description() const override { return gpu ? &*gpu : nullptr; }
  Json menu_section() const override { return menus ? menu : Json(nullptr); }
  Json hud_section() const override { return menus ? hud : Json(nullptr); }
  Json voice_section() const override { return voice; }
  Json render_section() const override { return render; }
  // No value when the menus are down, even if `console_view` has been filled in.
  std::optional<host::ConsoleView> console() const override {
    if (!menus) return std::nullopt;
    return console_view;
  }
  std::optional<std::uint64_t> surfaces_drawn() const override { return surfaces; }
  bool distortion_drawn() const override { return distortion; }
  bool has_listen_server() const override { return listen_server; }
  listen::RequestAnswer post_request(const devctrl::ControlRequest& request) override { return answer_posted(request); }
  // Works on a copy, so `probes` is not changed. The game's facts replace the copy's own only
  // while in a game; otherwise that part stays as set in `probes`.
  host::ProbeFacts probe_facts() const override {
    host::ProbeFacts facts = probes;
    if (in_game) facts.game = fake_game.game_probes;
    return facts;
  }

  input::InputState state;
  FakeGame fake_game;
  bool in_game = false;
  bool menus = false;
  std::vector<std::string> shell_lines;
  std::size_t device_losses = 0;
  bool focused = true;
  bool loading = false;
  bool in_world = false;
  std::optional<render::gpu::GpuDescription> gpu;
  Json menu = Json::object();
  Json hud = Json::object();
  Json voice = nullptr;
  Json render = nullptr;
  host::ConsoleView console_view;
  std::optional<std::uint64_t> surfaces;
  bool distortion = false;
  bool listen_server = false;
  host::ProbeFacts probes;  // without the game's part, which comes from the fake game
};

}  // namespace app::testing
