// Small services of the client application that the frame, the app commands, the shell and the self-tests
// call: commands picked out of command lines by their owner, the key texts of bound commands, the frame's
// scene lights, placeholder scoreboard rows, the frame-statistics texts and the turret weapon of the audio
// self-test. What they need of the console's routing, the bind table and the renderer comes in as the
// small interfaces below.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/display/settings.h"
#include "sim/weapon/info.h"

namespace app {

// The owner class of a command name, as the console routes it.
enum class OwnerClass : std::uint8_t {
  Input = 0,
  Shell = 1,
  Application = 2,
  FrameToggle = 3,
  Server = 4,
  ServerCheat = 5,
  Ignored = 6,
};

// A command: its words, the first the name.
using Command = std::vector<std::string>;

struct CommandRouting {
  // A command line's commands, as the console splits them.
  std::function<std::vector<Command>(std::string_view line)> split;
  // None for a name no one owns.
  std::function<std::optional<OwnerClass>(std::string_view name)> owner;
};

std::optional<Command> first_shell_command(std::span<const std::string> lines, const CommandRouting& routing);
// Owned by the application, a cheat command for the server, or by no one.
std::optional<Command> first_app_command(std::span<const std::string> lines, const CommandRouting& routing);
std::vector<std::string> shell_command_names(std::span<const Command> commands, const CommandRouting& routing);

struct BindTexts {
  // The keys bound to the command, in the bind table's order.
  std::function<std::vector<std::string>(std::string_view command)> keys_bound_to;
  // The display text of a list of keys.
  std::function<std::string(std::span<const std::string> keys)> key_list_text;
  // The display text of KEY_UNBOUND.
  std::function<std::string()> unbound_text;
};
std::map<std::string, std::string> bind_key_texts(std::span<const std::string> commands, const BindTexts& binds);

// A dynamic light of the frame, as the game state hands it over.
struct FrameLight {
  bool spot = false;
  std::array<float, 3> origin{};
  std::array<float, 3> direction{};  // spot only
  float radius = 0;
  std::array<std::uint8_t, 3> colour{};
};

// The renderer's light record: kind 0 omni, 1 spot.
struct SceneLight {
  std::uint32_t kind = 0;
  std::array<float, 3> axis{};
  float cos_inner = 0;
  float cos_outer = 0;
  float apex_back = 0;
  std::array<float, 3> origin{};
  std::array<float, 3> colour{};
  float radius = 0;
  bool operator==(const SceneLight&) const = default;
};

struct SpotSettings {
  float start_radius = 36;
  float end_radius = 196;
  float inner_fraction = 0.7f;
  float brightness = 14;
};
SpotSettings spot_settings(const display::DisplaySettings& settings);

// The renderer's spot-light builder: none when it refuses the light.
using SpotLightBuilder = std::function<std::optional<SceneLight>(
    const std::array<float, 3>& origin, const std::array<float, 3>& direction, float radius,
    const std::array<float, 3>& colour, const SpotSettings& settings)>;

std::vector<SceneLight> scene_lights(std::span<const FrameLight> lights, const SpotSettings& settings,
                                     const SpotLightBuilder& spot_light_record);

struct ScoreboardRow {
  std::string name;
  std::uint8_t team = 0;
  std::int32_t score = 0;
  std::int32_t kills = 0;
  std::int32_t deaths = 0;
  std::int32_t assists = 0;
  std::int32_t ping = 0;
  std::uint16_t client_number = 0;
  bool operator==(const ScoreboardRow&) const = default;
};
// One row for each client number from `first` up to, not including, `end`.
std::vector<ScoreboardRow> sample_scoreboard_rows(std::uint16_t first, std::uint16_t end);

std::vector<std::string> stat_pairs_text(std::span<const std::pair<std::uint64_t, std::string>> pairs);
// Exactly three decimals each.
std::vector<std::string> stat_values_text(std::span<const float> values);

const sim::weapon::WeaponDef* first_turret_weapon(std::span<const sim::weapon::WeaponDef> weapons);

}  // namespace app
