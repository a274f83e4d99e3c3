// The window library of the program: SDL2's video subsystem. Display 0 is the primary monitor; SDL gives
// refresh rates in whole hertz, kept here as millihertz (a rate SDL cannot tell, 0, is none); a monitor's
// scale factor is its DPI over 96. Also SDL's message box, which the program installs as the platform's.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "client/display/window.h"

struct SDL_Window;

namespace display {

// Starts SDL's video subsystem for as long as the library lives; the error is SDL's text.
std::expected<std::unique_ptr<WindowLibrary>, std::string> open_sdl_library();

// The SDL window under a window this library made (the GPU surface and the frame's window need it); null
// for a window of another library.
SDL_Window* sdl_handle(const Window& window);

// Shows an error box when SDL's video starts; where it cannot (no display), says why and shows nothing.
std::expected<void, std::string> sdl_message_box(std::string_view title, std::string_view text);

}  // namespace display
