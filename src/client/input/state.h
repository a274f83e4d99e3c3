// The client's input and console-command state: the dvar table, the bind table, the keys that are down
// with the release actions their presses owe, the `+` button map, the gamepad sticks, and the folders and
// flags of the configuration files. The app creates it once and owns it; everything here runs on the
// client's main thread.
//
// Command text (configuration files, start-up texts) and key releases reach the command dispatcher and
// the key path through the state's CommandPath, which the app plugs in when it creates the state:
//
//   input::InputState state;
//   state.commands = &dispatcher;   // runs command text and key events
//   input::exec_fallback_defaults(state);
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/input/cvar.h"
#include "client/input/pad_source.h"
#include "platform/clock.h"
#include "util/string_hash.h"

namespace assets::vfs {
struct Vfs;
}

namespace input {

struct InputState;

// Where the configuration code hands command text and key releases on.
class CommandPath {
 public:
  virtual ~CommandPath() = default;
  // Runs command text as the dispatcher's command-text entry does; `source` labels where it came from.
  virtual void exec_command_text(InputState& state, std::string_view text, std::optional<std::string_view> source,
                                 bool interactive) = 0;
  // A named key's press or release, which runs its bind's press or release form.
  virtual void key_event(InputState& state, std::string_view key, bool pressed) = 0;
};

// Who handed a command in. The commands a script or a dvar expands to keep the origin of the `exec` or
// `vstr` that read them, and a wait keeps it too: text a server sent never gains a local origin on the way.
enum class CommandOrigin : std::uint8_t { Console, Bind, Config, Menu, ModMenu, Control, Server };

// One command waiting to run: its words (never none), where it came from, and how deep in `exec` it is.
struct QueuedCommand {
  std::vector<std::string> args;
  std::shared_ptr<const std::string> source;
  std::uint32_t depth = 0;
  CommandOrigin origin = CommandOrigin::Console;
};

// What `exec` and `vstr` expand to: the commands of a configuration file or a dvar's text, and the source
// label they carry on (none keeps the current one).
struct ExecExpansion {
  std::vector<std::vector<std::string>> commands;
  std::optional<std::string> source;
};

// The shell's `exec` and `vstr`: nothing when the command is done (or refused, with its console lines).
class ExecSource {
 public:
  virtual ~ExecSource() = default;
  virtual std::optional<ExecExpansion> exec_or_vstr(InputState& state, std::string_view word,
                                                    std::span<const std::string> args,
                                                    const std::string* source, bool interactive) = 0;
};

// One `+` button: how long and by how many keys it is held.
struct ButtonState {
  std::optional<double> down_since;  // input-clock seconds of the press that made it go down
  double held_seconds = 0.0;         // held and not yet collected by the input sample
  std::uint32_t down_count = 0;      // holds (keys, console presses) that keep it down
  bool latched = false;              // went down since the last input sample
};

// Stance latch values.
inline constexpr std::uint32_t kStanceStand = 0;
inline constexpr std::uint32_t kStanceProne = 0x100;
inline constexpr std::uint32_t kStanceCrouch = 0x200;

// A `+stance` press not yet released: held long enough, it goes prone.
struct StanceHold {
  std::uint32_t latch_at_press = kStanceStand;
  double pressed_at = 0.0;  // input-clock seconds
};

// The input debug mode's one-second window of mouse statistics.
struct InputStatistics {
  double started_at = 0.0;  // input-clock seconds
  std::uint64_t frames = 0;
  double sum_dx = 0.0;
  double sum_dy = 0.0;
  std::uint64_t blocked_frames = 0;
  std::string blocked_reason;
  // Running counters and their values when the window began.
  std::uint64_t window_events = 0;
  std::uint64_t used_events = 0;
  std::uint64_t window_events_at_start = 0;
  std::uint64_t used_events_at_start = 0;
};

struct InputState {
  // The input clock: fixed (headless runs and tests step it by hand) until start-up switches it to the
  // seconds since the start instant.
  const platform::Clock* clock = &platform::system_clock();
  std::chrono::nanoseconds start_instant = clock->now();
  bool clock_running = false;
  double fixed_time = 0.0;

  DvarTable dvars = cvar::new_table();
  // Key names (ASCII lower case) to command text, in byte order of the key names.
  std::map<std::string, std::string, std::less<>> binds;
  // Keys that are down, each with the held entries its press owes a release (button names, or byte 0 and
  // the name of a press that was queued); the empty name holds the console's presses.
  util::StringMap<std::vector<std::string>> held_keys;
  std::map<std::string, ButtonState, std::less<>> buttons;
  std::uint32_t stance_latch = kStanceStand;
  std::optional<StanceHold> stance_hold;
  bool ads_toggle = false;  // aiming down the sight by toggle rather than by holding
  // Mouse motion gathered since the last input sample.
  double motion_dx = 0.0;
  double motion_dy = 0.0;
  std::uint64_t motion_events = 0;
  std::vector<std::string> tap_releases;  // keys whose release the input sample owes after a tap
  bool key_capture = false;               // the frame driver's key-capture mode: pad presses are captured
  std::optional<std::string> captured_pad_key;
  bool focused = true;
  bool pointer_locked = true;
  // The gamepad library; none when it did not start (no pad input then). `pad_library` owns the one
  // start-up opened; a source plugged in by hand (tests, the self-test) is owned by whoever plugged it.
  PadSource* pad = nullptr;
  std::shared_ptr<PadSource> pad_library;
  std::vector<std::string> held_pad_keys;  // in press order; a name can stand twice
  std::array<float, 2> left_stick{};
  std::array<float, 2> right_stick{};
  // What the input sample keeps between frames.
  double previous_sample_time = 0.0;
  std::uint32_t previous_buttons = 0;
  std::array<float, 2> previous_mouse{};
  float look_scale = 1.0f;  // the current field of view's zoom against cg_fov, set by the frame driver
  bool look_frozen = false;
  std::optional<InputStatistics> statistics;  // on only in input debug mode

  std::optional<std::filesystem::path> config_dir;           // the per-user configuration folder
  std::optional<std::filesystem::path> profile_config_path;  // where the profile configuration is saved
  const assets::vfs::Vfs* search_path = nullptr;             // the install's files; none without an install
  bool config_dirty = false;
  // Commands deferred by `wait` and queued behind them; frames still to skip.
  std::deque<QueuedCommand> pending;
  std::optional<std::uint32_t> wait;
  // Lines for the other command owners, in order, handed on by the input sample.
  std::vector<std::string> forward_queue;
  std::map<std::string, std::string, std::less<>> environment;  // setenv's own values
  std::uint32_t print_channels = 0;                             // the console's visible print channels
  ExecSource* exec = nullptr;
  // Lines for the console, taken by the frame that shows them.
  std::vector<std::string> console_output;
  // How many of them the console has printed.
  std::size_t console_output_shown = 0;
  // The process-wide console-line capture: every console dvar write hands it its `set` line (a secret's
  // value as "*"); none until the app plugs it in.
  std::function<void(std::string_view line)> capture_console_line;

  CommandPath* commands = nullptr;
  // The app's read-only dvar names, which no console or menu write may change; none until it plugs them in.
  IsReadOnlyDvar is_read_only = [](std::string_view) { return false; };
};

// The state's command path: command text and key events.
void exec_command_text(InputState& state, std::string_view text, std::optional<std::string_view> source,
                       bool interactive);
void key_event(InputState& state, std::string_view key, bool pressed);

// The most lines the console output holds between frames: a runaway script cannot grow it without bound.
inline constexpr std::size_t kConsoleOutputLines = 8192;
// Adds a console line; one past the limit is dropped.
void print_console(InputState& state, std::string line);

// The input clock now, in seconds.
double input_clock(const InputState& state);

// A copy of the configuration folder, or none when the client has none.
std::optional<std::filesystem::path> config_dir(const InputState& state);

}  // namespace input
