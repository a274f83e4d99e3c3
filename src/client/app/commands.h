// The app's console commands: the 26 words that need the whole client (demo recording, the remote console,
// bots on the listen server, the player name, diagnostic printouts, local sound tests, the equaliser, image
// and material reloads, sun files) and the last stop for a word no one claims, which goes to the server, to
// the listen server's console or is reported unknown. Everything runs on the main thread between frames;
// the session, the menus, sound, the renderer and the listen server come in through `CommandSteps`.
//
//   app::command(steps, input, "record; name \"Big Al\"");
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/input/state.h"

namespace app {

// Print channel bits of the texts these commands tie to channels.
inline constexpr std::uint32_t kChannelError = 1u << 1;
inline constexpr std::uint32_t kChannelFiles = 1u << 10;
inline constexpr std::uint32_t kChannelGfx = 1u << 8;
inline constexpr std::uint32_t kChannelSystem = 1u << 16;

inline constexpr std::uint32_t kConfigStringCount = 2635;
inline constexpr std::uint32_t kImageListStockIssue = 581;

// The newest snapshot's player, as the voice and quick-message commands read it.
struct SnapshotPlayer {
  std::uint32_t movement_type = 0;  // 5 is intermission
  std::uint32_t flags = 0;          // the spectator byte; 0x4: playing, not spectating
};

struct ViewPose {
  std::array<float, 3> origin{};
  float yaw = 0, pitch = 0;  // degrees
};

// A sound listener: where it is and where it faces (radians).
struct SoundListener {
  std::array<float, 3> origin{};
  float yaw = 0;
};

// What reading a sun file gave: its console lines and whether a sun dvar changed.
struct SunLoad {
  std::vector<std::string> lines;
  bool changed = false;
};

enum class SunSaveFailure : std::uint8_t { NoUserFolder, LeavesUserFolder, CannotWrite };
struct SunSaveError {
  SunSaveFailure failure = SunSaveFailure::CannotWrite;
  std::string path;  // the offending path of LeavesUserFolder
};

class CommandSteps {
 public:
  virtual ~CommandSteps() = default;

  // Printing: the console output exists only with a user interface; `cl_noprint` holds it back.
  virtual bool has_ui() const = 0;
  virtual bool print_off() const = 0;
  virtual void append_console_line(std::string line) = 0;

  // The session. Active: a `Netplay` whose link is an established session with a snapshot.
  virtual bool has_netplay() const = 0;
  virtual bool session_active() const = 0;
  virtual std::optional<SnapshotPlayer> newest_player() const = 0;  // none before the first snapshot
  virtual std::optional<ViewPose> valid_view() const = 0;
  virtual void set_view_pitch(float degrees) = 0;  // with a snapshot
  virtual std::string server_address() const = 0;  // address:port
  virtual std::optional<std::string> config_string(std::uint32_t index) const = 0;
  virtual void send_command(std::string_view text) = 0;
  virtual void send_rcon(std::string_view password, std::string_view text) = 0;
  virtual std::expected<void, std::string> record_demo(std::string_view path) = 0;
  virtual bool finish_demo() = 0;  // whether a recording was closed

  // The menus.
  virtual void open_quick_message() = 0;  // closes all menus, opens "quickmessage", cursor at the centre
  virtual std::string localize(std::string_view key) = 0;

  // The listen server.
  virtual bool has_listen_server() const = 0;
  virtual void queue_listen_command(std::string_view text) = 0;
  virtual void queue_listen_console_line(std::string_view line) = 0;

  virtual std::filesystem::path demo_folder() const = 0;
  virtual std::int64_t unix_seconds() const = 0;

  // Sound: the `Netplay`'s listener, else the app's own.
  virtual std::optional<SoundListener> listener() const = 0;
  virtual bool sound_ready() = 0;
  virtual bool has_alias(std::string_view alias) = 0;
  virtual void play_alias_at(std::string_view alias, const std::array<float, 3>& point) = 0;
  virtual std::vector<std::string> eq_command(std::span<const std::string> words) = 0;

  // Images and materials; none without an install.
  virtual std::optional<std::vector<std::string>> image_list() = 0;
  virtual bool reload_material_images(std::string_view name) = 0;  // false when no such material is loaded

  // Sun files, by their path under the user folder or the install ("sun/<name>.sun").
  virtual bool map_loaded() const = 0;
  virtual std::optional<SunLoad> load_sun_file(std::string_view path) = 0;
  virtual std::expected<void, SunSaveError> save_sun_file(std::string_view path) = 0;
  virtual void read_sun_dvars() = 0;
  virtual void register_sun_materials() = 0;
};

// Runs one console text: each of its commands in order, inside a "command" span.
void command(CommandSteps& steps, input::InputState& input, std::string_view text);

// A word no one claims: to the server in a session (unless it is a `+` word), else reported unknown.
void forward_unknown_command(CommandSteps& steps, input::InputState& input, std::span<const std::string> words);

// Prints a console text (split at newlines) when the app has a user interface, printing is on and, for a
// text tied to channels, at least one of them is shown.
void print(CommandSteps& steps, const input::InputState& input, std::string_view text, std::uint32_t channels = 0);

// The resident set of this process in bytes; 0 when it cannot be read.
std::uint64_t resident_memory();

// The address the system would send from to the outside, or "127.0.0.1". No datagram leaves.
std::string local_ip_address();

// The point a local test sound plays at: dist ahead of the listener, turned by yaw and raised by pitch.
std::array<float, 3> local_sound_point(const SoundListener& listener, float dist, float yaw_degrees, float pitch_degrees);

// The refusal of a sun name that would reach outside the sun folder: "..", NUL, ':' or a leading slash.
bool is_safe_sun_name(std::string_view name);

}  // namespace app
