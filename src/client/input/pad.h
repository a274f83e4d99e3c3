// The per-frame input sample: once a frame the frame driver calls update_gamepad, which turns the pad's
// button events into key events, takes the mouse motion gathered since the last frame, reads the held `+`
// buttons and returns one InputFrame: movement fractions, view-angle changes from keys, mouse and sticks,
// the movement command's button bits with their press and release edges, the other held buttons, and the
// command lines binds queued for the game. The network client builds its movement command from it.
//
//   state.look_scale = zoom;                                        // every frame, before the sample
//   const input::InputFrame frame = input::update_gamepad(state, frame_seconds);
//   for (const std::string& line : frame.commands) route(line);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/pad_source.h"
#include "client/input/state.h"

namespace input {

// The movement command's button bits.
inline constexpr std::uint32_t kButtonAttack = 0x1;
inline constexpr std::uint32_t kButtonSprint = 0x2;
inline constexpr std::uint32_t kButtonMelee = 0x4;
inline constexpr std::uint32_t kButtonActivate = 0x8;
inline constexpr std::uint32_t kButtonReload = 0x10;
inline constexpr std::uint32_t kButtonUseReload = 0x20;
inline constexpr std::uint32_t kButtonLeanLeft = 0x40;
inline constexpr std::uint32_t kButtonLeanRight = 0x80;
inline constexpr std::uint32_t kButtonProne = 0x100;
inline constexpr std::uint32_t kButtonCrouch = 0x200;
inline constexpr std::uint32_t kButtonGoStand = 0x400;
inline constexpr std::uint32_t kButtonAds = 0x800;
inline constexpr std::uint32_t kButtonTempStance = 0x1000;
inline constexpr std::uint32_t kButtonHoldBreath = 0x2000;
inline constexpr std::uint32_t kButtonFrag = 0x4000;
inline constexpr std::uint32_t kButtonSmoke = 0x8000;
inline constexpr std::uint32_t kButtonThrow = 0x80000;

// The short name of the client's window layer, as the statistics line and the self-test name it.
inline constexpr std::string_view kWindowLayerName = "sdl2";

struct InputFrame {
  std::vector<std::string> held_buttons;  // active `+` buttons without a bit or a movement role, sorted
  std::vector<std::string> commands;      // the forward queue, taken whole
  float forward = 0.0f;                   // -1 to 1
  float side = 0.0f;                      // -1 to 1, positive to the right
  float up = 0.0f;                        // -1, 0 or 1
  float yaw = 0.0f;                       // degrees this frame, positive turns left
  float pitch = 0.0f;                     // degrees this frame, positive looks down
  float mouse_yaw = 0.0f;
  float mouse_pitch = 0.0f;
  float yaw_unscaled = 0.0f;    // yaw with its mouse part not zoomed by the look scale
  float pitch_unscaled = 0.0f;
  std::uint32_t buttons = 0;
  std::uint32_t pressed = 0;    // set now and not in the previous sample
  std::uint32_t released = 0;   // set in the previous sample and not now
};

// One input sample for a frame of `frame_seconds`.
InputFrame update_gamepad(InputState& state, float frame_seconds);

// The key name of a pad button; none for the buttons that are not bound (C, Z, the mode button).
std::optional<std::string_view> pad_key_name(PadButton button);

// Whether the window holds the pointer; mouse look is blocked while it does not.
void set_pointer_lock(InputState& state, bool locked);
// Input debug mode: the per-second statistics line of the mouse and the pointer and focus events.
void start_statistics(InputState& state);

}  // namespace input
