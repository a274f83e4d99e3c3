// Using things: each frame every player's best use target (a use trigger, a weapon on the ground, a
// turret, a live grenade to throw back) is published as the cursor hint the client shows; holding a use
// button for g_useholdtime uses it, and a tap of use-reload with nothing to use asks for a reload. Hint
// texts live in a block of 32 config strings, one slot per distinct text.
//
//   trigger::find_use_hint(server, reach, client);     // each client's end of frame
//   trigger::client_use(ctx, client);                  // after each command the client ran
//   const auto slot = trigger::hintstring_index(server, "Press ^3[{+activate}]^7 to plant");
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "server/game/context.h"
#include "server/game/trigger_calls.h"
#include "server/core/server.h"
#include "server/game/trigger/trigger.h"

namespace server::trigger {

inline constexpr std::uint32_t kUseContents = 0x200000;
inline constexpr std::uint16_t kFirstHintConfigString = 277;
inline constexpr std::size_t kHintStringSlots = 32;
inline constexpr std::uint32_t kUseButton = 0x08;
inline constexpr std::uint32_t kUseReloadButton = 0x20;
inline constexpr std::uint32_t kReloadTapRequest = 0x1;
inline constexpr std::int32_t kInheritHint = -1;
inline constexpr std::string_view kTooManyHintStrings =
    "Too many different hintstring values. Max allowed is 32 different strings";

// The use targets of the client in order of preference, visible ones only. The span lives in `reach`.
std::span<const std::uint16_t> use_candidates(const Server& server, TriggerReach& reach, std::uint16_t client);

// Publishes the client's use target: hint kind, hint string and entity (and a grenade's fuse).
void find_use_hint(Server& server, TriggerReach& reach, std::uint16_t client);

// The use hold of one executed command.
void client_use(game::GameContext& ctx, std::uint16_t client);

std::expected<std::uint8_t, std::string> hintstring_index(Server& server, std::string_view text);
// The hint number of a name in any case; "HINT_INHERIT" only where inherit is allowed.
std::optional<std::int32_t> parse_cursor_hint(std::string_view name, bool inherit_allowed);
// The error of a claim method's trigger: not a live game entity, or not a use trigger.
std::optional<std::string> check_use_trigger(const Server& server, std::uint8_t kind, std::uint16_t entity,
                                             std::string_view builtin);
bool is_use_trigger(const GameEntity& e);

// What spawning and turrets ask of the triggers, answered by the rules above.
class LevelTriggerCalls final : public game::TriggerCalls {
 public:
  void init_spawned_trigger(Server& server, std::uint16_t entity, bool wait_given, float wait,
                            std::int32_t accumulate, std::int32_t threshold) override;
  std::optional<std::uint32_t> parse_cursor_hint(std::string_view name) override;
  std::expected<std::uint8_t, std::string> hintstring_index(Server& server, std::string_view text) override;
};

}  // namespace server::trigger
