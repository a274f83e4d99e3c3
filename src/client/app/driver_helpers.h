// Small reads the frame driver makes every frame or once at start: the characters an input event gives the
// console, menus and chat prompt, one step of voice capture, the network rate settings, the player name,
// the default profile name, and the ragdolls stepped under a budget of awake ones.
//
//   for (const char32_t code : app::key_characters(event)) shell_characters(code);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/display/dvars.h"
#include "client/input/events.h"
#include "net/voice.h"

namespace app {

// Codes of the editing keys, above the Unicode range so that no character is mistaken for one.
inline constexpr char32_t kKeyArrowUp = 0x110000;
inline constexpr char32_t kKeyArrowDown = 0x110001;
inline constexpr char32_t kKeyArrowLeft = 0x110002;
inline constexpr char32_t kKeyArrowRight = 0x110003;
inline constexpr char32_t kKeyEnter = 0x110004;
inline constexpr char32_t kKeyEscape = 0x110005;
inline constexpr char32_t kKeyTab = 0x110006;
inline constexpr char32_t kKeyBackspace = 0x110007;
inline constexpr char32_t kKeyDelete = 0x110008;
inline constexpr char32_t kKeyInsert = 0x110009;
inline constexpr char32_t kKeyHome = 0x11000A;
inline constexpr char32_t kKeyEnd = 0x11000B;
inline constexpr char32_t kKeyPageUp = 0x11000C;
inline constexpr char32_t kKeyPageDown = 0x11000D;

// A text event's characters; a key press (repeats too) of an editing key its code, even when it also typed
// text, any other press the characters it typed; releases and every other event nothing.
std::vector<char32_t> key_characters(const input::InputEvent& event);
// The same codes appended to `codes`, for the routing's reused scratch list: no list is made per event.
void append_key_codes(const input::InputEvent& event, std::vector<std::uint32_t>& codes);

inline constexpr std::int32_t kDefaultRate = 90000;
inline constexpr std::int32_t kDefaultSnaps = 30;
// `rate` and `snaps` as whole numbers, their defaults when missing or not numbers.
std::pair<std::int32_t, std::int32_t> rate_and_snaps(const display::Dvars& dvars);

// `name` exactly as set when it holds anything but white space; else the name given at start.
std::string player_name(const display::Dvars& dvars, std::string_view fallback);

inline constexpr std::string_view kDefaultProfileName = "default";
std::string_view default_profile_name();

// `winvoice_mic_scaler` as a number; 1.0 when missing, not a number or not finite.
float mic_scaler(const display::Dvars& dvars);
// `winvoice_mic_reclevel`'s longest leading number (0 without one); 65535 when the dvar does not exist.
float mic_reclevel(const display::Dvars& dvars);

// The microphone, as the voice capture step sees it.
class VoiceMic {
 public:
  virtual ~VoiceMic() = default;
  virtual std::vector<net::voice::VoiceBlock> capture_blocks(bool talking, bool requested, float scale, float level,
                                                      std::chrono::nanoseconds now) = 0;
  virtual float input_level() const = 0;
  virtual std::optional<std::string> take_message() = 0;  // for the player, once
};

// What the capture step reads and changes of the application.
struct VoiceApp {
  bool& request;           // one-shot; taken here
  float& level_meter;      // the HUD's microphone level
  bool print_off;          // `cl_noprint`
  std::vector<std::string>& console_lines;  // pending, only the newest kConsoleLineLimit kept
};

// The blocks captured now; without an application (`app` none) only the blocks, never requested.
std::vector<net::voice::VoiceBlock> capture_voice(VoiceMic& mic, std::optional<VoiceApp> app, const display::Dvars& dvars,
                                           bool talking, std::chrono::nanoseconds now);

// The ragdolls of the game, as the budgeted step sees them; the ragdoll module provides them.
class RagdollSet {
 public:
  virtual ~RagdollSet() = default;
  virtual std::size_t size() const = 0;
  virtual bool has_body(std::size_t index) const = 0;
  virtual bool asleep(std::size_t index) const = 0;
  virtual bool step(std::size_t index) = 0;  // whether it is awake after the step
};

// Visits every ragdoll once in order: while fewer than `budget` are awake every one with a body steps (a
// sleeper that wakes counts); from then on only awake ones step.
void step_ragdolls(RagdollSet& ragdolls, std::uint32_t budget);

}  // namespace app
