// Once a frame: the server commands waiting on the netplay are offered to the client's handlers (channel
// volumes, the look's vision and shock settings) and what nobody takes is handed back, with a warning for
// all but sound commands; the name tables events refer to follow the game state; the newest snapshot's
// entity events are decoded, counted by kind, effects on tags played at once and impact sounds started.
//
//   auto [events, commands] = netplay::server_commands_and_events(netplay, services, look, shocks, newest);
//
// The look, the sound engine and the effects belong to their own modules; the step reaches them through
// `CommandServices` and the look's `LookCommands`.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/events/events.h"
#include "client/netplay/filters.h"
#include "client/netplay/netplay.h"
#include "client/netplay/requests.h"
#include "net/game_state.h"
#include "net/snapshot.h"
#include "sim/weapon/table.h"

namespace netplay {

class CommandServices {
 public:
  virtual ~CommandServices() = default;
  // Effects played on a tag of an entity.
  virtual void effect_event(const events::EntityEvent& event) = 0;
  // The impact, explosion and melee sounds of a frame's events.
  virtual void impact_sounds(std::span<const events::EntityEvent> events, const sim::weapon::WeaponTable& weapons) = 0;
};

// Effect n (1 to 99) is config string 1598 + n; sound n (1 to 255) is config string 1342 + n.
inline constexpr std::size_t kEffectNameFirst = 1599;
inline constexpr std::size_t kEffectNameCount = 99;
inline constexpr std::size_t kSoundNameFirst = 1343;
inline constexpr std::size_t kSoundNameCount = 255;
inline constexpr std::size_t kEffectTagFirst = 2380;
inline constexpr std::size_t kEffectTagLast = 2634;

struct CommandsAndEvents {
  std::vector<events::EntityEvent> events;
  std::vector<std::string> commands;  // what no handler took, sound commands included
};

// The precached sound alias names, entry i being alias i + 1: each entry that differs from its config string
// takes its text (an absent one is empty) in the storage it has; equal entries are left alone.
void refresh_sound_names(std::span<std::string, kSoundNameCount> table, const net::ui::GameState& state);

CommandsAndEvents server_commands_and_events(Netplay& netplay, CommandServices& services, LookCommands& look,
                                             ShockFiles& shocks, const net::SnapshotFrame& newest);

}  // namespace netplay
