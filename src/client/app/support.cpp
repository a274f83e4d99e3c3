/*
 * Picks out and reshapes plain values for the rest of the client, keeping no state between calls.
 * The command lookups run lines through the caller's split and owner functions and stop at the
 * first match; the lights go through the caller's spot builder, which may turn one down. Results
 * are fresh values, except that the weapon lookup returns a pointer into the caller's span.
 */
#include "client/app/support.h"

#include <algorithm>

#include <fmt/format.h>

namespace app {
namespace {

template <class Wanted>
std::optional<Command> first_command(std::span<const std::string> lines, const CommandRouting& routing, Wanted wanted) {
  // Lines are split one at a time, so nothing after the line that holds the match is split.
  for (const std::string& line : lines) {
    for (Command& command : routing.split(line)) {
      // The empty check must come first, since front() on an empty vector is undefined. Moving is
      // fine because the split result is a temporary that lives only for this loop.
      if (!command.empty() && wanted(routing.owner(command.front()))) return std::move(command);
    }
  }
  return std::nullopt;
}

// Dividing by 255.0f keeps the fraction: byte 51 gives 0.2 and byte 255 gives 1.
std::array<float, 3> unit_colour(const std::array<std::uint8_t, 3>& bytes) {
  return {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f};
}

}  // namespace

std::optional<Command> first_shell_command(std::span<const std::string> lines, const CommandRouting& routing) {
  return first_command(lines, routing, [](std::optional<OwnerClass> owner) { return owner == OwnerClass::Shell; });
}

std::optional<Command> first_app_command(std::span<const std::string> lines, const CommandRouting& routing) {
  return first_command(lines, routing, [](std::optional<OwnerClass> owner) {
    // The test for no owner comes first, so *owner is read only when it holds a value.
    return !owner || *owner == OwnerClass::Application || *owner == OwnerClass::ServerCheat;
  });
}

std::vector<std::string> shell_command_names(std::span<const Command> commands, const CommandRouting& routing) {
  std::vector<std::string> names;
  for (const Command& command : commands) {
    if (!command.empty() && routing.owner(command.front()) == OwnerClass::Shell) names.push_back(command.front());
  }
  return names;
}

std::map<std::string, std::string> bind_key_texts(std::span<const std::string> commands, const BindTexts& binds) {
  std::map<std::string, std::string> texts;
  for (const std::string& command : commands) {
    const std::vector<std::string> keys = binds.keys_bound_to(command);
    // A command listed twice keeps one entry, the later text replacing the earlier. With no keys
    // the command's name follows the unbound text, as in "Unbound(+melee)".
    texts.insert_or_assign(command, keys.empty() ? binds.unbound_text() + "(" + command + ")" : binds.key_list_text(keys));
  }
  return texts;
}

SpotSettings spot_settings(const display::DisplaySettings& settings) {
  return {.start_radius = settings.spot_start_radius,
          .end_radius = settings.spot_end_radius,
          .inner_fraction = settings.spot_inner_fraction,
          .brightness = settings.spot_brightness};
}

std::vector<SceneLight> scene_lights(std::span<const FrameLight> lights, const SpotSettings& settings,
                                     const SpotLightBuilder& spot_light_record) {
  std::vector<SceneLight> records;
  records.reserve(lights.size());
  for (const FrameLight& light : lights) {
    // Records keep the order of the lights. A refused spot adds nothing, and neither does an omni
    // light whose radius is not above zero; a spot's radius goes to the builder as it is.
    if (light.spot) {
      if (auto record = spot_light_record(light.origin, light.direction, light.radius, unit_colour(light.colour), settings)) {
        records.push_back(*record);
      }
    } else if (light.radius > 0) {
      records.push_back({.kind = 0, .axis = {}, .cos_inner = 0, .cos_outer = 0, .apex_back = 0, .origin = light.origin,
                         .colour = unit_colour(light.colour), .radius = light.radius});
    }
  }
  return records;
}

std::vector<ScoreboardRow> sample_scoreboard_rows(std::uint16_t first, std::uint16_t end) {
  std::vector<ScoreboardRow> rows;
  for (std::uint32_t n = first; n < end; ++n) {
    // The arithmetic needs a signed number because scores go below zero: client 15 gets 100 - 105
    // = -5, which would wrap if computed in the unsigned n.
    const auto number = static_cast<std::int32_t>(n);
    rows.push_back({.name = fmt::format("Player{}", n),
                    .team = static_cast<std::uint8_t>(n % 2 == 0 ? 2 : 1),
                    .score = 100 - 7 * number,
                    .kills = 10 - number / 2,
                    .deaths = number / 3,
                    .assists = 0,
                    .ping = number + 30,
                    .client_number = static_cast<std::uint16_t>(n)});
  }
  return rows;
}

std::vector<std::string> stat_pairs_text(std::span<const std::pair<std::uint64_t, std::string>> pairs) {
  std::vector<std::string> texts;
  texts.reserve(pairs.size());
  for (const auto& [number, text] : pairs) texts.push_back(fmt::format("{} {}", number, text));
  return texts;
}

std::vector<std::string> stat_values_text(std::span<const float> values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const float value : values) texts.push_back(fmt::format("{:.3f}", value));
  return texts;
}

const sim::weapon::WeaponDef* first_turret_weapon(std::span<const sim::weapon::WeaponDef> weapons) {
  // The pointer stays valid only as long as the storage behind the span.
  const auto it = std::ranges::find(weapons, sim::weapon::WeaponClass::Turret, &sim::weapon::WeaponDef::weapon_class);
  return it == weapons.end() ? nullptr : &*it;
}

}  // namespace app
