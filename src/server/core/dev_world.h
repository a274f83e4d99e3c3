// What the developer console words reach in the game rules, entities and script host: teleports, damage,
// grenades, damage triggers, objectives, weapons, bot input overrides, helicopters and the hardpoint
// script. The game seam implements it; each default refuses or does nothing, so a server without those
// parts answers the words with an error instead of acting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/client.h"

namespace server {

struct Server;

inline constexpr std::string_view kNoGameRules = "the game rules of this build cannot do that";

struct DamageEvent {
  std::uint16_t victim = 0;
  std::uint16_t attacker = 0;  // also the inflictor
  std::int32_t amount = 0;
  std::uint32_t means_of_death = 0;
  std::uint32_t weapon = 0;
};

// A bot's input override: while `duration_ms` runs, its think presses `buttons` with `weapon`.
struct BotInput {
  static constexpr std::uint32_t kAttack = 0x1;
  static constexpr std::uint32_t kFragThrow = 0x4000;
  std::uint32_t progress = 0;
  std::uint32_t buttons = 0;
  std::int32_t duration_ms = 0;
  std::uint32_t weapon = 0;
  std::uint32_t flag = 0;
};

class DevWorld {
 public:
  virtual ~DevWorld() = default;

  virtual std::optional<std::string> teleport(Server&, std::uint16_t /*client*/, const Vec3& /*position*/) {
    return std::string(kNoGameRules);
  }
  // Next to the target client, `distance` away.
  virtual std::optional<std::string> devtele(Server&, std::uint16_t /*client*/, std::uint16_t /*target*/, float /*distance*/) {
    return std::string(kNoGameRules);
  }
  // Into the first live trigger whose name begins with `name` and whose team is none or the client's.
  virtual std::optional<std::string> devtele_trigger(Server&, std::uint16_t /*client*/, std::string_view /*name*/) {
    return std::string(kNoGameRules);
  }
  virtual void damage(Server&, const DamageEvent& /*event*/) {}
  virtual std::optional<std::string> launch_grenade(Server&, std::uint16_t /*client*/, std::uint32_t /*weapon*/,
                                                    const Vec3& /*start*/, const Vec3& /*velocity*/, std::int32_t /*fuse_ms*/) {
    return std::string(kNoGameRules);
  }
  virtual void notify_damage_triggers(Server&, std::uint16_t /*attacker*/, const Vec3& /*start*/, const Vec3& /*end*/,
                                      std::int32_t /*damage*/, std::uint32_t /*means_of_death*/) {}
  virtual std::optional<std::string> set_objective(Server&, std::uint32_t /*index*/, std::string_view /*state*/,
                                                   std::optional<Vec3> /*origin*/, std::optional<std::string_view> /*icon*/) {
    return std::string(kNoGameRules);
  }
  // The weapon's number; none for a name the weapon table does not hold.
  virtual std::optional<std::uint32_t> weapon_index(const Server&, std::string_view /*name*/) const { return std::nullopt; }
  // Gives the weapon (with full ammunition when asked); whether the client holds it now.
  virtual bool give_weapon(Server&, std::uint16_t /*client*/, std::uint32_t /*weapon*/, bool /*max_ammo*/) { return false; }
  virtual void set_bot_input(Server&, std::uint16_t /*client*/, const BotInput& /*input*/) {}
  // Queues a call of the script function with the client's player as self and the weapon name as its
  // argument.
  virtual void queue_hardpoint_call(Server&, std::uint32_t /*function*/, std::uint16_t /*client*/, std::string_view /*weapon*/) {}
  // One status line per live helicopter, each ending in "\n".
  virtual std::vector<std::string> helicopter_status(const Server&) const { return {}; }
};

}  // namespace server
