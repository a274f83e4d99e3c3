// SDL2 as the input host's window layer and gamepad library. The window loop hands every SDL event to
// translate_event, which appends the input events it stands for (keys by physical position with NumLock
// from the key's modifiers, text, cursor, buttons, wheel, relative motion, focus); controller events go
// to the pads instead. All connected controllers feed one SdlPads, which the input sample drains.
//
//   auto pads = input::sdl::start_pads();            // none, with a warning, when SDL cannot start them
//   state.pad = pads.get();
//   while (SDL_PollEvent(&event)) {
//     if (pads && pads->take(event)) continue;
//     input::sdl::translate_event(event, app.pending_events);
//   }
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/input/events.h"
#include "client/input/pad_source.h"

namespace input::sdl {

// The bind-nameable physical key at an SDL scancode (SDL's scancodes are the USB usages); none otherwise.
std::optional<PhysicalKey> physical_key(SDL_Scancode scancode);
// What the key does under the layout: with NumLock off the numpad keys navigate.
LogicalKey logical_key(const SDL_Keysym& keysym);
// A mouse button by SDL's number: the five named ones, then SDL's own number for further buttons.
std::uint16_t mouse_button(std::uint8_t sdl_button);

// Appends the input events of one SDL event; keys that cannot be bound are dropped.
void translate_event(const SDL_Event& event, std::vector<InputEvent>& out);

// The analogue triggers act as buttons: down from this pull, up again below the lower one.
inline constexpr float kTriggerPress = 0.5f;
inline constexpr float kTriggerRelease = 0.3f;

class SdlPads final : public PadSource {
 public:
  // `owns_subsystem`: the game-controller subsystem was started for these pads and ends with them.
  explicit SdlPads(bool owns_subsystem = false);
  ~SdlPads() override;
  SdlPads(const SdlPads&) = delete;
  SdlPads& operator=(const SdlPads&) = delete;

  // Takes a controller event the window loop polled; false for any other event.
  bool take(const SDL_Event& event);
  // The next pad event: those taken first, then the controller events still in SDL's queue.
  std::optional<PadEvent> next_event() override;

 private:
  void convert(const SDL_Event& event);

  bool owns_subsystem_;
  std::map<SDL_JoystickID, SDL_GameController*> controllers_;
  std::map<SDL_JoystickID, std::array<bool, 2>> triggers_down_;  // left, right
  std::deque<PadEvent> queued_;
};

// Starts SDL's game controllers and opens every connected one; SDL's error when they cannot start.
std::expected<std::unique_ptr<SdlPads>, std::string> open_pads();
// open_pads as the start of the input state takes it.
std::expected<std::unique_ptr<PadSource>, std::string> open_pad_source();
// open_pads, logging "gamepad support unavailable: {error}" (orvik::input::pad) and giving none on failure.
std::unique_ptr<SdlPads> start_pads();

}  // namespace input::sdl
