// Vehicles drawn from the models the server names for them, helicopters with their rotors turning through
// the animation "bh_rotors". Each model name gets one cached instance (its rig and rotor animation) that
// lives across map reloads; a model whose rotors cannot be posed is drawn at rest and told about once.
//
//   auto draws = netplay::present_vehicles(netplay, frame_time, server_time, local_client);
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "client/netplay/model_draw.h"
#include "client/netplay/netplay.h"

namespace netplay {

inline constexpr std::string_view kRotorAnim = "bh_rotors";
inline constexpr float kShortestRotorSeconds = 0.001f;

std::vector<ModelDraw> present_vehicles(Netplay& netplay, float frame_time, std::int32_t now,
                                        std::uint16_t local_client);

}  // namespace netplay
