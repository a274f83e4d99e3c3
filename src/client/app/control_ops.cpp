/*
 * Carries out control-channel requests against the running client. A request enters at
 * ControlAnswers::dispatch, which wraps the App and the client parts in an AppControlHost and
 * passes it to host::handle_request; that adapter forwards each call to a free function here or
 * straight to App fields. Requests that span several polls keep their progress in the App, in the
 * capture slot and the timer table, so the adapter can be rebuilt for every call. Failures travel
 * back as text in std::expected, while an empty outer optional means no game in progress for watch
 * and not ready yet for take_capture.
 */
#include "client/app/control_ops.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <utility>

#include "client/app/routing.h"
#include "client/input/config.h"
#include "client/input/cvar.h"
#include "logging/redact.h"
#include "util/ascii.h"

namespace host {
namespace {

using Result = std::expected<Json, std::string>;

// Pi / 180 and its inverse: the pose stores radians, while the channel speaks degrees.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

Result fail(std::string text) { return std::unexpected(std::move(text)); }

// Anything but a lone "0" means on, so "", "00" and even "off" switch on, while " 0 " switches
// off.
bool switched_on(std::string_view arg) { return util::trim(arg) != "0"; }

Json three(float a, float b, float c) {
  return Json::array({devctrl::finite_or_null(a), devctrl::finite_or_null(b), devctrl::finite_or_null(c)});
}

// The ops that act on the game in progress; the rest act on the App.
Result game_dev(GameControl& game, app::App& app, std::string_view op, std::string_view arg) {
  // Each name handled here must also stand in needs_game: a name listed only there would fall
  // through and be answered as done, and one handled only here would be refused by dev as unknown.
  if (op == "laser") {
    app.dev.laser = switched_on(arg);
  } else if (op == "shock") {
    game.shellshock(shock_ms(arg));
  } else if (op == "fxdemo") {
    // Exactly "off": the demo's names are effect paths, and an effect may be called anything else.
    game.set_fx_demo(arg == "off" ? std::nullopt : std::optional<std::string>(arg));
  } else if (op == "bobmark") {
    game.reset_bob_max();
  } else if (op == "hitprop") {
    // The one game op that can fail once a game exists; its error text goes back unchanged instead
    // of the usual echo.
    if (auto struck = game.strike_prop(); !struck) return fail(std::move(struck.error()));
  } else if (op == "hitflesh") {
    // Only raises a flag: nothing is struck during this call.
    app.dev.hit_flesh_pending = true;
  } else if (op == "subtitle") {
    game.show_subtitle(arg, kDevSubtitleMs);
  }
  // The argument is echoed as it came, untrimmed, so " 0 " goes back as " 0 ".
  return Json::object({{"op", op}, {"arg", arg}});
}

bool needs_game(std::string_view op) {
  for (const std::string_view name : {"laser", "shock", "fxdemo", "bobmark", "hitprop", "hitflesh", "subtitle"}) {
    if (op == name) return true;
  }
  return false;
}

// The line as the console shows it, with its LFs starting new lines.
void print_console(app::App& app, std::string_view text) {
  // Without an LF, `end` is npos and substr takes all that is left, so the last piece is printed
  // before the loop ends. Empty text therefore still prints one empty line, and a trailing LF adds
  // one.
  while (true) {
    const std::size_t end = text.find('\n');
    app::append_console_line(app.routing, std::string(text.substr(0, end)));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

std::optional<std::string> dvar_text(const input::InputState& state, std::string_view name) {
  const auto value = input::cvar::get(state.dvars, name);
  if (!value) return std::nullopt;
  // An owned copy, because cvar holds the text from before its write and compares it with the text
  // afterwards.
  return std::string(*value);
}

// The App's side of the control host's requests.
class AppControlHost final : public Host {
 public:
  // AppHost is a pair of references, so the App and the parts must outlive this adapter.
  explicit AppControlHost(AppHost host) : host_(host) {}

  const platform::Clock& clock() const override { return *host_.app.clock; }
  std::vector<input::InputEvent>& pending_events() override { return host_.app.input_events; }
  const input::InputState& input_state() const override { return host_.parts.input(); }
  std::uint64_t frames_recorded() const override { return host_.app.frame_counter; }
  void request_quit() override { host_.app.quit_requested = true; }
  Json state_document(std::span<const std::string_view> sections) override { return build_state(host_, sections); }
  // The host:: prefix is needed in these forwards: the bare name would find this member instead of
  // the free function.
  void exec(std::string_view line) override { host::exec(host_, line); }
  std::expected<void, std::string> cvar(std::string_view name, std::string_view value) override {
    return host::cvar(host_, name, value);
  }
  // Goes through cvar_value, not dvar_text, so a secret dvar's text never leaves by this call.
  std::optional<std::string> cvar_text(std::string_view name) const override { return cvar_value(host_, name); }
  std::expected<Json, std::string> dev(std::string_view op, std::string_view arg) override {
    return host::dev(host_, op, arg);
  }
  std::optional<std::expected<Json, std::string>> watch(const Json& args) override { return host::watch(host_, args); }
  Json viewpos(const std::optional<std::array<float, 3>>& origin,
               const std::optional<std::array<float, 3>>& angles) override {
    return host::viewpos(host_, origin, angles);
  }
  bool has_listen_server() const override { return host_.parts.has_listen_server(); }
  listen::RequestAnswer post_request(const devctrl::ControlRequest& request) override {
    return host_.parts.post_request(request);
  }
  // The slot, the table and the pointer are handed out by reference: what one request writes to
  // them is still there at the next poll or the next request.
  CaptureSlot& capture_slot() override { return host_.app.capture; }
  RequestTable& requests() override { return host_.app.control_timers; }
  std::optional<std::array<float, 2>>& control_pointer() override { return host_.app.control_pointer; }

 private:
  AppHost host_;
};

}  // namespace

// Never fails: whatever is not a plain number in range gives the default. Only one sign is
// stripped, so "+-5" leaves "-5", whose '-' is no digit, and yields 5000.
std::int32_t shock_ms(std::string_view arg) {
  std::string_view digits = arg;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return kDefaultShockMs;
  for (const char c : digits) {
    if (c < '0' || c > '9') return kDefaultShockMs;
  }
  // from_chars takes no '+'; the sign is checked above and handed on only when it is '-'.
  const std::string_view number = arg.front() == '+' ? arg.substr(1) : arg;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The digits are already checked, so what fails here is range: "2147483648" is one above the
  // largest int32 and gives 5000.
  if (error != std::errc() || end != number.data() + number.size()) return kDefaultShockMs;
  return value;
}

std::expected<Json, std::string> dev(AppHost host, std::string_view op, std::string_view arg) {
  app::App& app = host.app;
  // Asked before the game is looked up, so the App's own hooks such as dlight work without a game,
  // and a game op without one gets a reason instead of "no dev hook".
  if (needs_game(op)) {
    GameControl* game = host.parts.game();
    if (game == nullptr) {
      if (op == "laser") return fail("no match to draw a laser in");
      return fail(std::string(op) + " needs a game in progress");
    }
    return game_dev(*game, app, op, arg);
  }
  if (op == "dlight") {
    app.dev.dynamic_lights = switched_on(arg);
  } else if (op == "pacereset") {
    // Start and count are reset together, or the frames counted would belong to a different span
    // than the one being timed.
    app.pace_start = app.clock->now();
    app.pace_frames = 0;
  } else if (op == "losedevice") {
    host.parts.mark_device_lost();
  } else {
    // Names match exactly, case included: "Laser" ends here.
    return fail("no dev hook " + std::string(op));
  }
  return Json::object({{"op", op}, {"arg", arg}});
}

// With the menus down the line runs directly on the input state and is not echoed. With them up it
// is echoed first, so anything it prints follows it, and then goes to the shell in one piece, LFs
// included.
void exec(AppHost host, std::string_view line) {
  if (!host.parts.menus_up()) {
    input::exec_command_text(host.parts.input(), line, std::nullopt, true);
    return;
  }
  print_console(host.app, "] " + std::string(line));
  host.parts.exec_text(line);
}

std::expected<void, std::string> cvar(AppHost host, std::string_view name, std::string_view value) {
  input::InputState& state = host.parts.input();
  // Both quoted: a blank or a ';' in either must not start another command.
  const std::string line = "set " + input::config::quote(name) + " " + input::config::quote(value);
  const std::optional<std::string> before = dvar_text(state, name);
  input::exec_command_text(state, line, std::nullopt, true);
  const std::optional<std::string> after = dvar_text(state, name);
  // A domain may normalise the value ("1.0" to "1"), so a change to something else still counts as taken.
  const bool unchanged_and_wrong = after == before && after != std::optional<std::string>(value);
  // Two ways to fail: the dvar exists neither before nor after, or its text stayed the same and is
  // not the one asked for. Setting "70" over "70" succeeds, since the unchanged text equals the
  // request.
  if ((!before && !after) || unchanged_and_wrong) return std::unexpected(std::string(name) + " did not take the value");
  return {};
}

std::optional<std::string> cvar_value(const AppHost& host, std::string_view name) {
  const auto value = dvar_text(host.parts.input(), name);
  // The name decides, not the content. A dvar that does not exist stays none even under a secret
  // name, so the star also tells that it is set.
  if (value && logging::has_secret_key(name)) return std::string("*");
  return value;
}

Json viewpos(AppHost host, const std::optional<std::array<float, 3>>& origin,
             const std::optional<std::array<float, 3>>& angles) {
  app::FramePose& pose = host.app.pose;
  // Origin and angles are applied independently; with neither given the call only reads the pose.
  if (origin) pose.origin = *origin;
  if (angles) {
    pose.pitch = (*angles)[0] * kDegreesToRadians;
    pose.yaw = (*angles)[1] * kDegreesToRadians;
    pose.roll = (*angles)[2] * kDegreesToRadians;
  }
  // Built from the stored pose, not from the arguments, so the angles return through radians and
  // may differ in the last digits.
  return Json::object({{"origin", three(pose.origin[0], pose.origin[1], pose.origin[2])},
                       {"angles", three(pose.pitch * kRadiansToDegrees, pose.yaw * kRadiansToDegrees,
                                        pose.roll * kRadiansToDegrees)},
                       {"held", host.parts.game() == nullptr}});
}

Json state(AppHost host, std::optional<std::string_view> section) {
  // A single word becomes a one-element array, which lives until build_state returns; a given
  // section replaces the default list rather than adding to it.
  if (section) {
    const std::string_view words[] = {*section};
    return build_state(host, words);
  }
  return build_state(host, kStateSections);
}

std::optional<std::expected<Json, std::string>> watch(AppHost host, const Json& args) {
  GameControl* game = host.parts.game();
  if (game == nullptr) return std::nullopt;
  return game->watch(args);
}

void inject_event(AppHost host, input::InputEvent event) { host.app.input_events.push_back(std::move(event)); }

std::vector<std::string> keys_bound_to(const AppHost& host, std::string_view command) {
  return bound_keys(host.parts.input(), command);
}

listen::RequestAnswer listen_state(AppHost host, const devctrl::ControlRequest& request) {
  // Without a server the answer is complete at once and holds null, so a caller does not wait for
  // a reply that cannot come.
  if (!host.parts.has_listen_server()) return listen::RequestAnswer(std::in_place, Result(Json(nullptr)));
  // The copy keeps the caller's other request fields and replaces only the arguments, whatever
  // they were.
  devctrl::ControlRequest posted = request;
  posted.args = Json::object({{"op", "state"}});
  return host.parts.post_request(posted);
}

double request_age(AppHost host, std::uint64_t seq) {
  return request_seconds(host.app.control_timers, *host.app.clock, seq);
}

std::uint64_t request_polls(AppHost host, std::uint64_t seq, std::uint64_t wanted) {
  // Returns the polls still to come after this one: 2 wanted gives 1 on the first poll. At least
  // one is counted, so 0 wanted behaves like 1 and gives 0.
  return step_count(host.app.control_timers, *host.app.clock, seq, std::max<std::uint64_t>(1, wanted));
}

// Meant to be called once per poll until it returns a value. Each waiting call writes the request
// again, and a finished result ends the wait.
std::optional<std::expected<Json, std::string>> take_capture(AppHost host, std::optional<std::string> dir, bool base64,
                                                             bool wait_for_distortion) {
  CaptureSlot& slot = host.app.capture;
  // Comes before every other check, and the exchange empties the slot, so a result is delivered
  // exactly once.
  if (slot.result) return std::exchange(slot.result, std::nullopt);
  if (dir) {
    if (auto inside = check_capture_dir(*dir); !inside) return fail(std::move(inside.error()));
  }
  if (wait_for_distortion) {
    const auto now = host.app.clock->now();
    // Only the first waiting poll sets the start; later polls measure against it.
    if (!slot.after_since) slot.after_since = now;
    // Strictly greater: at exactly kDistortionWait the request is still renewed.
    if (now - *slot.after_since > kDistortionWait) {
      // Both are cleared, so no frame serves the abandoned request and the next wait starts its
      // own clock.
      slot.request.reset();
      slot.after_since.reset();
      return fail("no frame drew a distortion material within " + std::to_string(kDistortionWait.count()) + " s");
    }
  }
  slot.request = CaptureRequest{std::move(dir), base64};
  return std::nullopt;
}

std::expected<void, std::string> check_capture_dir(std::string_view dir) {
  const std::filesystem::path path(dir);
  // A root would make the path ignore the output folder, and a NUL would end it early for system
  // calls that take C strings.
  if (path.has_root_path() || dir.find('\0') != std::string_view::npos) return std::unexpected(std::string(kCaptureDirOutside));
  // Works on the text alone, so the folder need not exist. "a/../b" becomes "b" and passes;
  // "a/../../x" becomes "../x" and is refused, because after normalising a leading ".." is the
  // only way left to climb out.
  const std::filesystem::path normal = path.lexically_normal();
  // An empty path has no first element to read, hence the test before it; it passes as the output
  // folder itself.
  if (!normal.empty() && *normal.begin() == "..") return std::unexpected(std::string(kCaptureDirOutside));
  return {};
}

// The first closed gate is the one reported, so an unfocused window hides the other two reasons.
// An absent in_mouse reads as 0 and holds the look too.
std::optional<std::string_view> look_gate(const input::InputState& state) {
  if (!state.focused) return "unfocused";
  if (!state.pointer_locked) return "pointer free";
  if (input::cvar::get_number(state.dvars, "in_mouse", 0.0f) == 0.0f) return "in_mouse 0";
  return std::nullopt;
}

}  // namespace host

namespace app {

std::optional<devctrl::ControlReply> ControlAnswers::dispatch(App& app, const devctrl::ControlRequest& request) {
  // The frame that writes the capture trusts its folder, so the one check is made as the request arrives.
  if (request.cmd == "capture") {
    if (const auto dir = devctrl::protocol::request_str(request, "dir")) {
      if (auto inside = host::check_capture_dir(*dir); !inside) {
        return devctrl::protocol::make_reply(request.id, std::unexpected(std::move(inside.error())));
      }
    }
  }
  // Lives for this call only; a request still pending is dispatched again under the same seq,
  // which finds its progress in the App.
  host::AppControlHost control(host::AppHost{app, *parts_});
  return host::handle_request(control, request);
}

}  // namespace app
