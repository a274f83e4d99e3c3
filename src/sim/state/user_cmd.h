// One movement command: what the player asked for in one client frame. Input makes it, the network carries
// it and movement runs it, identically on the server and in the client's prediction.
#pragma once

#include <cstdint>
#include <type_traits>

namespace sim::state {

struct UserCmd {
  std::int32_t time = 0;     // command time, ms; the client packet carries it beside the delta
  std::uint32_t buttons = 0;  // bit 0 attack, 2 melee, 3 and 5 use, 11 aim down the sight, 14 frag grenade
  std::uint32_t angles[3] = {};  // pitch, yaw, roll as 16-bit angle codes (degrees * 65536 / 360)
  float float_params[6] = {};  // 0: the yaw of the charged-melee target, degrees
  std::int8_t byte_param_0 = 0;
  std::int8_t byte_param_1 = 0;
  std::uint8_t weapon = 0;  // the weapon the player wants to hold, 0 none
  std::uint8_t offhand = 0;  // the offhand weapon the player asks for, 0 none
  std::int8_t forward_move = 0;  // -127 to 127
  std::int8_t right_move = 0;    // -127 to 127
  std::int8_t byte_param_3 = 0;
  std::int8_t byte_param_4 = 0;
  std::int8_t byte_param_5 = 0;
  std::uint8_t melee_charge_distance = 0;  // to the charged-melee target, 0 none
};

static_assert(std::is_trivially_copyable_v<UserCmd>);

}  // namespace sim::state
