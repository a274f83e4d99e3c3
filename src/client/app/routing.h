// Input into the client, once a frame: the control channel's requests, the queued input events routed to
// the console, the menus or the game, the queued console commands, the listen server's console items, the
// bind commands a frame fires (chat and console toggles, screenshots, shell and app commands, quit, the main
// menu, the scoreboard, fullscreen), the pointer grab, the bind capture's pending key, and the commands'
// output and deferred requests handed on. The menus, the console editor, the input state and the listen
// server come in through `RouteSteps`; what this keeps between frames lives in the App's `Routing`.
#pragma once

#include <cstdint>
#include <deque>
#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/shell/requests.h"
#include "client/input/events.h"
#include "client/input/pad.h"
#include "devctrl/channel.h"

namespace shell {
struct Shell;
}  // namespace shell

namespace app {

struct App;
class EventLoop;

// Who receives typed text.
inline constexpr std::uint8_t kTextPublicChat = 0;
inline constexpr std::uint8_t kTextTeamChat = 1;
inline constexpr std::uint8_t kTextGame = 2;
inline constexpr std::uint8_t kTextConsole = 4;
// Engine key codes of the mouse buttons and the wheel for the menus.
inline constexpr std::uint32_t kKeyMouse1 = 0x11000E;
inline constexpr std::uint32_t kKeyMouse2 = 0x11000F;
inline constexpr std::uint32_t kKeyWheelUp = 0x110010;
inline constexpr std::uint32_t kKeyWheelDown = 0x110011;
inline constexpr std::uint8_t kScoreboardFocus = 3;
inline constexpr std::size_t kConsoleLineLimit = 256;

// One item of the listen server's shared console list: a command, or a text for the console.
struct ListenConsoleItem {
  std::string command;
  std::optional<std::string> console_text;
};

// Command text waiting in the input state while no shell runs its queue.
struct PendingCommands {
  std::string text;
  bool wait = false;
  std::uint32_t frames = 0;
};

// The automation channel and the request numbers its handler has taken.
struct ControlHost {
  std::unique_ptr<devctrl::ControlChannel> channel;
  std::deque<std::uint64_t> pending;  // request numbers waiting, oldest first
  std::set<std::uint64_t> taken;
};

class RouteSteps {
 public:
  virtual ~RouteSteps() = default;
  virtual bool shell_loaded() const = 0;
  virtual bool menus_open() const = 0;
  virtual std::uint8_t focus_mode() const = 0;
  virtual bool bind_capture_waiting() const = 0;
  // The characters of a text event, the engine code of a pressed special key or the characters a pressed
  // key produced, appended to `codes`; nothing for releases and other kinds.
  virtual void key_codes(const input::InputEvent& event, std::vector<std::uint32_t>& codes) = 0;
  virtual void console_key(std::uint32_t code) = 0;
  virtual bool scoreboard_key(std::uint32_t code) = 0;
  virtual void menu_key(std::uint32_t code) = 0;  // to the topmost open menu, pressed
  virtual void dispatch_cursor(float x, float y) = 0;
  virtual void capture_bind_key(std::string_view name) = 0;
  virtual void mark_mouse_release() = 0;
  virtual void game_input(const input::InputEvent& event) = 0;
  virtual void release_all_keys() = 0;
  virtual void clear_console_edit() = 0;
  virtual PendingCommands& pending_commands() = 0;
  virtual void run_command(std::string_view text) = 0;
  virtual void mirror_log_lines() = 0;
  virtual bool has_listen_server() const = 0;
  virtual std::vector<ListenConsoleItem> take_console_items() = 0;
  virtual void route_unknown_command(std::span<const std::string> words) = 0;
  // The console's owner class of a command word (0 input ... 6 ignored); none for an unknown word.
  virtual std::optional<std::uint8_t> command_class(std::string_view word) = 0;
  virtual void exec_text(std::string_view line) = 0;
  virtual std::optional<shell::ScreenshotRequest> parse_screenshot(bool jpeg, std::span<const std::string> words) = 0;
  virtual std::optional<std::string> main_menu_name() = 0;  // `g_scriptMainMenu`
  virtual void open_main_menu(std::string_view name) = 0;  // focus 3 for "scoreboard", else the default
  virtual void open_menu(std::string_view name) = 0;
  virtual void close_menu(std::string_view name) = 0;
  virtual void end_session() = 0;
  virtual bool window_focused() const = 0;
  virtual bool has_game_state() const = 0;
  virtual bool has_renderer() const = 0;
};

// What the routing keeps in the App between frames.
struct Routing {
  std::uint8_t text_target = kTextGame;
  // The console the player reads, while the menus are up: the App prints into it, so there is one store of
  // console lines. Without it the lines wait here, at most kConsoleLineLimit, newest last.
  shell::Shell* console = nullptr;
  std::deque<std::string> console_lines;
  bool console_print_off = false;          // `cl_noprint`, read each game frame
  std::optional<std::string> pending_capture_key;
  std::vector<std::string> command_output;
  bool scoreboard_shown = false;
  std::optional<ControlHost> control;
  // Where the pointer was last placed, whoever took that event: a menu that opens or a UI made since then
  // has not seen it, and a click must land there all the same.
  std::optional<std::array<float, 2>> pointer;
  std::vector<input::InputEvent> events;  // the queue being routed; kept for its storage
  std::vector<std::uint32_t> codes;        // scratch for one event's key codes
};

// Appends to the console unless printing is off: the shell's, or the App's own list that keeps the newest
// kConsoleLineLimit lines.
void append_console_line(Routing& routing, std::string line);
// The shell's console becomes the one the App prints into (none: the App keeps its lines); lines the App
// kept meanwhile move into it, so none is lost.
void attach_console(Routing& routing, shell::Shell* console);

// Frame step 4: answers the channel's requests with the App as the handler and prunes the taken request
// numbers (the frame itself takes the quit flag a request may have set).
void poll_control(App& app);
// After the frame's game step: a wait held at the head of the channel is checked once more and answered
// when the step met it, so the request that follows is answered before the next step and reads the state
// the wait saw. Nothing else is taken or answered here.
void answer_met_wait(App& app);
// Whether the channel's head request is a wait that `answer_met_wait` would check.
bool wait_at_head(const App& app);

// Frame step 5: the input queue, then the queued console commands and the listen server's items.
void route_input(App& app, RouteSteps& steps);

// Whether a menu has the focus: the shell is loaded, a menu is open and not in scoreboard mode.
bool menu_has_focus(const RouteSteps& steps);

// The game step's bind commands (steps 1 to 5): filters what the frame fired and held, switches the text
// target, queues screenshots and app commands, runs shell commands, exits on "quit" and opens the main menu.
void game_bind_commands(App& app, RouteSteps& steps, EventLoop& loop, input::InputFrame& frame);
// After the game state's frame: the held "scores" shows the scoreboard; "togglemenu" gives the pointer back;
// "togglefullscreen" toggles the window.
void game_late_bind_commands(App& app, RouteSteps& steps, const input::InputFrame& frame);
// While a map loads: "quit" exits and "togglemenu" ends the session (which cancels the load).
void loading_bind_commands(RouteSteps& steps, EventLoop& loop, const input::InputFrame& frame);
// The menus alone: "quit" exits, "togglemenu" gives the pointer back, "togglefullscreen" toggles.
void menu_bind_commands(App& app, EventLoop& loop, const input::InputFrame& frame);

// Frame step 7: the pointer is given back while a menu has the focus and grabbed while playing.
void pointer_step(App& app, RouteSteps& steps);
// Frame step 9: the gamepad's key name for the menus' bind capture.
void hand_capture_key(App& app, RouteSteps& steps);
// Frame step 12: the commands' output to the console (or the log without a shell), then the deferred
// requests to `app::connect`.
std::expected<void, std::string> finish_commands(App& app, RouteSteps& steps, EventLoop& loop);

}  // namespace app
