// The "input+cmd" phase of the netplay frame: this frame's input turns the view (or moves the location
// cursor), the commands key binds produced are forwarded to the server or run here, the view is steered
// during melee, and at most one user command every 8 ms is built from the view angles and the kick.
//
//   netplay::turn_view(netplay, input, snapshot, dt);
//   netplay::run_local_commands(netplay, input, snapshot, services);
//   if (auto command = netplay::due_user_command(netplay, input, *snapshot, t, now)) send it
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "client/netplay/frame.h"
#include "net/snapshot.h"
#include "sim/state/user_cmd.h"

namespace netplay {

inline constexpr std::chrono::nanoseconds kCommandInterval = std::chrono::milliseconds(8);
inline constexpr float kCursorStep = 0.004f;

// The weapon to come back to for a weapon: an alternate mode's base, unless that base is itself an
// alternate mode.
std::uint16_t primary_weapon_of(const sim::weapon::WeaponTable& table, std::uint16_t weapon);

void turn_view(Netplay& netplay, const GameInput& input, const net::SnapshotFrame* snapshot, float dt);
void run_local_commands(Netplay& netplay, const GameInput& input, const net::SnapshotFrame* snapshot,
                        FrameServices& services);
void steer_melee(Netplay& netplay, const GameInput& input, const net::SnapshotFrame* snapshot, std::int32_t t,
                 float dt, FrameServices& services);
// None when the last command is less than 8 ms old.
std::optional<sim::state::UserCmd> due_user_command(Netplay& netplay, const GameInput& input,
                                                    const net::SnapshotFrame& snapshot, std::int32_t t,
                                                    std::chrono::nanoseconds now);
// Snapshot application's render time: the drawn time, and the time a command built this frame is judged
// against (command time minus render time, one sample per command).
void note_drawn_time(FrameState& play, std::int32_t render_time);
// Hands the command to prediction and, while connected, to the session, which sends it at once.
void send_user_command(Netplay& netplay, const sim::state::UserCmd& command);
// While connected, one client packet with what the session holds.
void send_keep_alive(Netplay& netplay);

}  // namespace netplay
