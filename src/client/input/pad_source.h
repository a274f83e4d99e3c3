// What the gamepad library hands the input sample: button changes by the button's role, the four stick
// axes and the analogue triggers, and a pad going away. Every connected pad feeds one source, so the
// sample sees one merged pad. The program's source is SDL2's game controllers (client/input/sdl); tests
// script their own.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace input {

// A pad button by its role; the first sixteen have key names, in the order of pad_key_names().
enum class PadButton : std::uint8_t {
  South, East, North, West, LeftShoulder, RightShoulder, LeftTrigger, RightTrigger,
  Back, Start, LeftStickPress, RightStickPress, DpadUp, DpadDown, DpadLeft, DpadRight,
  C, Z, Mode,
};

enum class PadAxis : std::uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };

struct PadButtonChange {
  PadButton button = PadButton::South;
  bool pressed = true;
  bool operator==(const PadButtonChange&) const = default;
};
// Sticks from -1 to 1 with y positive up (pushed away from the player); triggers from 0 to 1.
struct PadAxisChange {
  PadAxis axis = PadAxis::LeftX;
  float value = 0.0f;
  bool operator==(const PadAxisChange&) const = default;
};
struct PadDisconnected {
  bool operator==(const PadDisconnected&) const = default;
};
// Anything else the library reports (a pad connected, a mapping changed).
struct PadOtherEvent {
  bool operator==(const PadOtherEvent&) const = default;
};

using PadEvent = std::variant<PadButtonChange, PadAxisChange, PadDisconnected, PadOtherEvent>;

class PadSource {
 public:
  virtual ~PadSource() = default;
  // The next pending event of any pad; none when there is none left.
  virtual std::optional<PadEvent> next_event() = 0;
};

}  // namespace input
