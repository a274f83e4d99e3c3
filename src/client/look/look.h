// The look of one map: the vision sets the server's scripts choose for naked sight and night vision, the
// channel shown (night while the local player wears goggles with night vision on), and the running shell
// shock with its screen, look-control, view-kick and sound-event timeline. The client game state owns one
// per map, offers it every server command, sets the goggle flags and runs it once a frame on its look clock
// (milliseconds):
//
//   look::LookState state = look::new_look_state(world.art.vision);
//   const look::ZoneFileSource files(registry);
//   if (look::apply_command(state, command, now, files)) the command is used up;
//   state.goggles = ...; state.night_vision = ...;
//   const look::LookFrame frame = look::update(state, now);   // to the renderer and the sound side
//
// Vision files are "vision/{name}.vision" and shock files "shock/{name}.shock", read through a file source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/look/shock.h"
#include "client/look/vision.h"
#include "content/registry.h"
#include "net/server_command.h"

namespace look {

// Reads a text file by game path.
class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual std::optional<std::string> read(std::string_view path) const = 0;
  // A source that only looks names up in the loaded zones may take any name a server sends; any other
  // source is never handed a name that could leave its folder.
  virtual bool reads_zones_only() const { return false; }
};

// The raw files of the loaded zones, map zone first.
class ZoneFileSource final : public FileSource {
 public:
  explicit ZoneFileSource(const content::ContentRegistry& registry) : registry_(registry) {}
  std::optional<std::string> read(std::string_view path) const override;
  bool reads_zones_only() const override { return true; }

 private:
  const content::ContentRegistry& registry_;
};

// A raw file's bytes as text: up to the first zero byte, invalid UTF-8 replaced.
std::string raw_file_text(std::string_view bytes);

// Whether a server-sent name may be handed to a source that is not a zone lookup.
bool is_plain_name(std::string_view name);

// At most this many missing paths are listed; later misses are only counted.
inline constexpr std::size_t kMissingLimit = 256;

// The last change of the shown channel, for the state query.
struct VisionSwitch {
  std::int32_t at = 0;
  VisionValues first{};
  VisionValues target{};
  std::uint8_t to_night = 2;  // 0 to naked, 1 to night, 2 never switched
};

enum class ModState : std::uint8_t { None = 0, FadingIn = 1, Applied = 2, Releasing = 3 };

struct RunningShock {
  ShockParams params;
  std::int32_t start = 0;
  std::int32_t duration = 0;
  bool started = false;  // the shock has had its first frame
  bool end_sound_started = false;
  bool loop_playing = false;
  ModState mods = ModState::None;
};

struct LookState {
  std::vector<std::string> missing;
  std::uint64_t missing_overflow = 0;
  std::vector<ShockSoundEvent> events;  // since the last update
  std::optional<std::string> naked_name;
  std::optional<std::string> night_name;
  std::optional<RunningShock> shock;
  VisionValues applied{};
  VisionSwitch last_switch{};
  std::uint64_t shocks_applied = 0;
  VisionSlot naked{};
  VisionSlot night{};
  std::int32_t last_update = 0;
  bool goggles = false;       // written by the client game state before each update
  bool night_vision = false;  // likewise
  bool showing_night = false;
};

// The map's own vision values on the naked channel; nothing else set.
LookState new_look_state(const VisionValues& map_values);

struct ScreenEffect {
  bool present = false;
  float blur_keep = 0;
  float flash_shot = 0;
  float flash_white = 0;
  bool operator==(const ScreenEffect&) const = default;
};

struct LookFrame {
  std::vector<ShockSoundEvent> events;
  ScreenEffect screen{};
  VisionValues vision{};
  std::array<float, 2> view_kick{};     // degrees: pitch, yaw
  std::array<float, 2> speed_limits{};  // degrees a second, pitch then yaw; 0 means none
  float sensitivity_scale = 1;
  bool capture = false;
};

// True for a Vision or ShellShock command, which is then used up; false for every other command.
bool apply_command(LookState& state, const net::ui::ServerCommand& command, std::int32_t now,
                   const FileSource& files);
// Ends a running shock at once, queueing the sound events that undo it.
void stop_shock(LookState& state);
// Once a frame.
LookFrame update(LookState& state, std::int32_t now);
// Whether the players' names are hidden at `now`: while a running shock that flashes the screen white has
// not run its duration. A blurred view still shows who is where.
bool blocks_names(const LookState& state, std::int32_t now);

nlohmann::json state_json(const LookState& state);

}  // namespace look
