/*
 * Turns SDL2 events into the input layer's own events along two routes. translate_event keeps no
 * state: it appends key, text, mouse, wheel and focus events to the caller's vector. Controller
 * events go through SdlPads::convert into one queue, whether the window loop hands them to take or
 * next_event pulls them from SDL. SdlPads closes the controllers it opened and remembers for each
 * pad which triggers count as pressed. The controller subsystem has to be running before a pad can
 * be opened, which open_pads sees to.
 */
#include "client/input/sdl/sdl_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "logging/log.h"
#include "util/utf8.h"

namespace input::sdl {
namespace {

constexpr std::string_view kPadTarget = "orvik::input::pad";

// Used only while the NumLock modifier is off. The numpad's Enter and operator keys have no row
// and go on to the keycode table.
struct NumpadKey {
  SDL_Scancode scancode;
  NamedKey navigation;  // what the key reports with NumLock off
};
constexpr NumpadKey kNumpadKeys[] = {
    {SDL_SCANCODE_KP_0, NamedKey::Insert},     {SDL_SCANCODE_KP_1, NamedKey::End},
    {SDL_SCANCODE_KP_2, NamedKey::ArrowDown},  {SDL_SCANCODE_KP_3, NamedKey::PageDown},
    {SDL_SCANCODE_KP_4, NamedKey::ArrowLeft},  {SDL_SCANCODE_KP_5, NamedKey::Clear},
    {SDL_SCANCODE_KP_6, NamedKey::ArrowRight}, {SDL_SCANCODE_KP_7, NamedKey::Home},
    {SDL_SCANCODE_KP_8, NamedKey::ArrowUp},    {SDL_SCANCODE_KP_9, NamedKey::PageUp},
    {SDL_SCANCODE_KP_PERIOD, NamedKey::Delete},
};

// Matched by keycode, so the keyboard layout has its say. Both Enter keys give the same named key;
// telling them apart takes the physical key.
struct NamedKeycode {
  SDL_Keycode keycode;
  NamedKey named;
};
constexpr NamedKeycode kNamedKeycodes[] = {
    {SDLK_RETURN, NamedKey::Enter},       {SDLK_KP_ENTER, NamedKey::Enter},     {SDLK_TAB, NamedKey::Tab},
    {SDLK_SPACE, NamedKey::Space},        {SDLK_ESCAPE, NamedKey::Escape},      {SDLK_DELETE, NamedKey::Delete},
    {SDLK_INSERT, NamedKey::Insert},      {SDLK_END, NamedKey::End},            {SDLK_HOME, NamedKey::Home},
    {SDLK_PAGEUP, NamedKey::PageUp},      {SDLK_PAGEDOWN, NamedKey::PageDown},  {SDLK_UP, NamedKey::ArrowUp},
    {SDLK_DOWN, NamedKey::ArrowDown},     {SDLK_LEFT, NamedKey::ArrowLeft},     {SDLK_RIGHT, NamedKey::ArrowRight},
    {SDLK_BACKSPACE, NamedKey::Backspace}, {SDLK_CLEAR, NamedKey::Clear},
};

struct PadButtonRow {
  SDL_GameControllerButton sdl;
  PadButton button;
};
// SDL names the face buttons by the Xbox layout: A south, B east, X west, Y north.
constexpr PadButtonRow kPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, PadButton::South},
    {SDL_CONTROLLER_BUTTON_B, PadButton::East},
    {SDL_CONTROLLER_BUTTON_X, PadButton::West},
    {SDL_CONTROLLER_BUTTON_Y, PadButton::North},
    {SDL_CONTROLLER_BUTTON_BACK, PadButton::Back},
    {SDL_CONTROLLER_BUTTON_GUIDE, PadButton::Mode},
    {SDL_CONTROLLER_BUTTON_START, PadButton::Start},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PadButton::LeftStickPress},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PadButton::RightStickPress},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PadButton::LeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadButton::RightShoulder},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PadButton::DpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadButton::DpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PadButton::DpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadButton::DpadRight},
};

// The triggers have sign 1 because SDL reports them from 0 at rest up to the maximum.
struct PadAxisRow {
  SDL_GameControllerAxis sdl;
  PadAxis axis;
  float sign;  // SDL's stick y grows downwards; ours upwards
};
constexpr PadAxisRow kPadAxes[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, PadAxis::LeftX, 1.0f},
    {SDL_CONTROLLER_AXIS_LEFTY, PadAxis::LeftY, -1.0f},
    {SDL_CONTROLLER_AXIS_RIGHTX, PadAxis::RightX, 1.0f},
    {SDL_CONTROLLER_AXIS_RIGHTY, PadAxis::RightY, -1.0f},
    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, PadAxis::LeftTrigger, 1.0f},
    {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, PadAxis::RightTrigger, 1.0f},
};

// The raw range is lopsided: -32768 / 32767 is just beyond -1, and with sign -1 just beyond 1, so
// the clamp is needed at the full throw.
float axis_value(Sint16 raw, float sign) { return std::clamp(sign * static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f); }

// Relies on SDL numbering these event types in one run. next_event asks SDL for the same range, so
// both routes must change together.
bool is_controller_event(Uint32 type) {
  return type >= SDL_CONTROLLERAXISMOTION && type <= SDL_CONTROLLERDEVICEREMAPPED;
}

}  // namespace

std::optional<PhysicalKey> physical_key(SDL_Scancode scancode) {
  // SDL scancodes go beyond 255, and the narrowing cast below would wrap them onto other keys: 260
  // would become 4, which is the A key.
  if (scancode < 0 || scancode > 255) return std::nullopt;
  const auto key = static_cast<PhysicalKey>(static_cast<std::uint8_t>(scancode));
  // A key with no bind name is refused here, which makes translate_event drop both its press and
  // its release.
  if (!bind_name_for_key(key)) return std::nullopt;
  return key;
}

LogicalKey logical_key(const SDL_Keysym& keysym) {
  // Compared by scancode and before the keycodes, because the keycode of numpad 8 stays SDLK_KP_8
  // whatever NumLock says.
  if ((keysym.mod & KMOD_NUM) == 0) {
    const auto numpad = std::ranges::find(kNumpadKeys, keysym.scancode, &NumpadKey::scancode);
    if (numpad != std::end(kNumpadKeys)) return numpad->navigation;
  }
  // Has to come before the character test: Space, for one, would otherwise be left unidentified by
  // the test for codes above 0x20.
  const auto named = std::ranges::find(kNamedKeycodes, keysym.sym, &NamedKeycode::keycode);
  if (named != std::end(kNamedKeycodes)) return named->named;
  // Keys that type a character have that character as their keycode; the others carry the scancode mask.
  if (keysym.sym > 0x20 && keysym.sym != SDLK_DELETE && (keysym.sym & SDLK_SCANCODE_MASK) == 0) {
    // Keycode 0xE9 becomes the two bytes c3 a9. The keycode ignores Shift, so Shift+A gives "a"
    // here; typed text arrives as a TextEvent.
    std::string text;
    util::append_utf8(text, static_cast<char32_t>(keysym.sym));
    return text;
  }
  // Function keys end here, and so do numpad digits with NumLock on, since their keycodes carry
  // the scancode mask.
  return UnidentifiedKey{};
}

// SDL counts left 1, middle 2, right 3, so right and middle trade places as well as moving down by
// one. X2 goes from 5 to 4, but 6 and above are kept, so 5 is never returned.
std::uint16_t mouse_button(std::uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return sdl_button;
  }
}

// Appends and never clears, so one vector can gather many SDL events. One event gives none, one or
// two entries.
void translate_event(const SDL_Event& event, std::vector<InputEvent>& out) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const auto key = physical_key(event.key.keysym.scancode);
      if (!key) return;
      // The text is left empty because SDL sends typed characters as separate SDL_TEXTINPUT
      // events.
      out.emplace_back(KeyEvent{.text = std::nullopt,
                                .logical = logical_key(event.key.keysym),
                                .pressed = event.type == SDL_KEYDOWN,
                                .repeat = event.key.repeat != 0,
                                .physical = *key});
      return;
    }
    case SDL_TEXTINPUT:
      out.emplace_back(TextEvent{std::string(event.text.text)});
      return;
    case SDL_MOUSEMOTION:
      // One motion gives two events, position first and then the relative movement.
      out.emplace_back(CursorPositionEvent{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)});
      out.emplace_back(MouseMotionEvent{static_cast<double>(event.motion.xrel), static_cast<double>(event.motion.yrel)});
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out.emplace_back(MouseButtonEvent{mouse_button(event.button.button), event.type == SDL_MOUSEBUTTONDOWN});
      return;
    case SDL_MOUSEWHEEL: {
      float y = static_cast<float>(event.wheel.y);
      // A flipped wheel reports its values reversed, so y = 1 becomes -1. A purely sideways turn
      // has y = 0 and appends nothing.
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      if (y != 0.0f) out.emplace_back(WheelEvent{y});
      return;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) out.emplace_back(FocusEvent{true});
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) out.emplace_back(FocusEvent{false});
      return;
    default:
      return;
  }
}

SdlPads::SdlPads(bool owns_subsystem) : owns_subsystem_(owns_subsystem) {}

SdlPads::~SdlPads() {
  // The controllers are closed first, while the subsystem they belong to is still running.
  for (const auto& [id, controller] : controllers_) SDL_GameControllerClose(controller);
  if (owns_subsystem_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// True means the event was a controller event, even if it queued nothing, as with a trigger moving
// between its two thresholds. The caller must then not translate it.
bool SdlPads::take(const SDL_Event& event) {
  if (!is_controller_event(event.type)) return false;
  convert(event);
  return true;
}

std::optional<PadEvent> SdlPads::next_event() {
  // A loop, because one SDL event can convert to no pad event at all. What take queued is handed
  // out first, which keeps the older events ahead.
  while (queued_.empty()) {
    SDL_Event event;
    // SDL_PeepEvents does not pump, so it finds what an earlier pump or push left in the queue. An
    // error (-1) ends the drain like an empty queue.
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERDEVICEREMAPPED) <= 0) {
      return std::nullopt;
    }
    convert(event);
  }
  PadEvent next = std::move(queued_.front());
  queued_.pop_front();
  return next;
}

void SdlPads::convert(const SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const auto sdl = static_cast<SDL_GameControllerButton>(event.cbutton.button);
      const auto row = std::ranges::find(kPadButtons, sdl, &PadButtonRow::sdl);
      if (row == std::end(kPadButtons)) {
        queued_.emplace_back(PadOtherEvent{});
        return;
      }
      queued_.emplace_back(PadButtonChange{row->button, event.type == SDL_CONTROLLERBUTTONDOWN});
      return;
    }
    case SDL_CONTROLLERAXISMOTION: {
      const auto sdl = static_cast<SDL_GameControllerAxis>(event.caxis.axis);
      const auto row = std::ranges::find(kPadAxes, sdl, &PadAxisRow::sdl);
      // An unknown axis is dropped without a trace, while an unknown button above still queues a
      // PadOtherEvent.
      if (row == std::end(kPadAxes)) return;
      const float value = axis_value(event.caxis.value, row->sign);
      // Stick values are passed on as they are; no dead zone is applied here.
      if (row->axis != PadAxis::LeftTrigger && row->axis != PadAxis::RightTrigger) {
        queued_.emplace_back(PadAxisChange{row->axis, value});
        return;
      }
      // SDL reports the triggers only as axes; the binds want buttons, with a gap between press and release
      // so that a trigger resting near one pull does not chatter.
      const bool left = row->axis == PadAxis::LeftTrigger;
      // The first trigger event of a pad creates its pair of flags, both false. Keeping them by
      // pad stops one pad's reading from flipping the state of another's trigger.
      bool& down = triggers_down_[event.caxis.which][left ? 0 : 1];
      const PadButton button = left ? PadButton::LeftTrigger : PadButton::RightTrigger;
      // Pulls of 0.4, 0.6, 0.4 and 0.2 give nothing, a press, nothing and a release. A pull
      // exactly at a threshold counts.
      if (!down && value >= kTriggerPress) {
        down = true;
        queued_.emplace_back(PadButtonChange{button, true});
      } else if (down && value <= kTriggerRelease) {
        down = false;
        queued_.emplace_back(PadButtonChange{button, false});
      }
      return;
    }
    case SDL_CONTROLLERDEVICEADDED: {
      // In an added event `which` is a device index, but in a removed event it is the instance id.
      // The id is therefore looked up after opening and used as the map's key.
      if (SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which)) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        // Opening a controller that is already open raises SDL's reference count. Closing it once
        // drops the extra reference and leaves the one in the map valid.
        if (!controllers_.emplace(id, controller).second) SDL_GameControllerClose(controller);
      }
      queued_.emplace_back(PadOtherEvent{});
      return;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      const SDL_JoystickID id = event.cdevice.which;
      if (const auto it = controllers_.find(id); it != controllers_.end()) {
        SDL_GameControllerClose(it->second);
        controllers_.erase(it);
      }
      // No release is queued for a trigger still held; PadDisconnected stands in for it.
      triggers_down_.erase(id);
      queued_.emplace_back(PadDisconnected{});
      return;
    }
    default:
      queued_.emplace_back(PadOtherEvent{});
      return;
  }
}

std::expected<std::unique_ptr<SdlPads>, std::string> open_pads() {
  // The message is copied at once, as SDL's error buffer is reused by later calls.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return std::unexpected(std::string(SDL_GetError()));
  // Built after the start succeeded, so the pads own exactly one start to undo and a failure
  // leaves nothing to quit.
  auto pads = std::make_unique<SdlPads>(true);
  // Pads already connected are announced as added by SDL's first event pump, which opens them.
  return pads;
}

std::expected<std::unique_ptr<PadSource>, std::string> open_pad_source() {
  auto pads = open_pads();
  if (!pads) return std::unexpected(std::move(pads.error()));
  return std::unique_ptr<PadSource>(std::move(*pads));
}

// A failed start is logged and not fatal; callers have to expect null.
std::unique_ptr<SdlPads> start_pads() {
  auto pads = open_pads();
  if (!pads) {
    logging::warn(kPadTarget, fmt::format("gamepad support unavailable: {}", pads.error()));
    return nullptr;
  }
  return std::move(*pads);
}

}  // namespace input::sdl
