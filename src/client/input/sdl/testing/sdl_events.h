// SDL events built by hand for tests of the SDL adapter, and SDL's event queue under its dummy video
// driver, which needs no display.
//
//   input::sdl::testing::DummySdl sdl;             // skips the test when SDL cannot start
//   SDL_Event down = input::sdl::testing::key(SDL_SCANCODE_LSHIFT, true);
#pragma once

#include <SDL.h>

#include <cstdint>

namespace input::sdl::testing {

inline SDL_Event key(SDL_Scancode scancode, bool pressed, std::uint16_t mod = KMOD_NONE, SDL_Keycode sym = SDLK_UNKNOWN) {
  SDL_Event event{};
  event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym == SDLK_UNKNOWN ? SDL_GetKeyFromScancode(scancode) : sym;
  event.key.keysym.mod = mod;
  return event;
}

inline SDL_Event mouse_button(std::uint8_t button, bool pressed) {
  SDL_Event event{};
  event.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = button;
  event.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  return event;
}

inline SDL_Event pad_button(SDL_GameControllerButton button, bool pressed, SDL_JoystickID pad = 0) {
  SDL_Event event{};
  event.type = pressed ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  event.cbutton.which = pad;
  event.cbutton.button = static_cast<std::uint8_t>(button);
  event.cbutton.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  return event;
}

// An axis at a fraction of its full travel (-1 to 1; the triggers 0 to 1).
inline SDL_Event pad_axis(SDL_GameControllerAxis axis, float fraction, SDL_JoystickID pad = 0) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERAXISMOTION;
  event.caxis.which = pad;
  event.caxis.axis = static_cast<std::uint8_t>(axis);
  event.caxis.value = static_cast<Sint16>(fraction * 32767.0f);
  return event;
}

inline SDL_Event pad_removed(SDL_JoystickID pad = 0) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERDEVICEREMOVED;
  event.cdevice.which = pad;
  return event;
}

// SDL's video and event subsystems on the dummy driver for as long as it lives.
class DummySdl {
 public:
  DummySdl() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    started_ = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  }
  ~DummySdl() {
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  DummySdl(const DummySdl&) = delete;
  DummySdl& operator=(const DummySdl&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace input::sdl::testing
