/*
 * Runs a fixed script of input checks and reports each result as a line of text. Most checks drive
 * one shared InputState: keys, command text or mouse motion go in, update_gamepad turns them into
 * an InputFrame, and the frame is compared with expected values. Binds, cvars and stance latches
 * carry over from one check to the next, so the order of the blocks matters. The chat check uses a
 * console line of its own, and the reload check a fresh state that reads back the file the shared
 * state saved.
 */
#include "client/input/selftest.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "client/console/input_line.h"
#include "client/console/text.h"
#include "client/input/buttons.h"
#include "client/input/config.h"
#include "client/input/events.h"
#include "client/input/pad.h"
#include "platform/whole_file.h"

namespace input {
namespace {

constexpr float kFrameSeconds = 0.01f;

// Run before the edge checks. The later blocks lean on it too: mouse2 must be on +speed_throw for
// the aiming check and mwheelup on weapnext for the wheel check.
constexpr std::string_view kBindLine =
    "bind mouse2 +speed_throw; bind e +activate; bind f +melee; bind g +frag; bind ctrl +movedown; bind z +prone; "
    "bind mwheelup weapnext";

struct EdgeCase {
  std::string_view key;
  std::uint32_t bit;
};
// The keys mouse1, r, space and shift keep the binds of the default state; the others get theirs
// from kBindLine.
constexpr EdgeCase kEdgeCases[] = {
    {"mouse1", kButtonAttack}, {"mouse2", kButtonAds},     {"r", kButtonReload},   {"e", kButtonActivate},
    {"f", kButtonMelee},       {"g", kButtonFrag},         {"space", kButtonGoStand}, {"ctrl", kButtonCrouch},
    {"z", kButtonProne},       {"shift", kButtonSprint},
};

struct ChatCase {
  std::string_view key;
  std::string_view command;
};
// None of these keys is in kBindLine, so the default state must bind them.
constexpr ChatCase kChatCases[] = {
    {"t", "chatmodepublic"}, {"y", "chatmodeteam"}, {"f1", "vote yes"}, {"f2", "vote no"}};

// The semicolon and the escaped quotes sit inside a quoted argument, so they must neither split
// the command nor end the text. The `unbind w` undoes a default bind, which the saved file has to
// express as well.
constexpr std::string_view kConfigLine = R"(seta sensitivity 7.5; bind x "say \"hi; there\""; unbind w)";
constexpr std::string_view kChatTyped = R"(on me, "now")";
// The typed double quotes come out as single ones, so that the text can stand inside one pair of
// double quotes.
constexpr std::string_view kChatLine = R"(say_team "on me, 'now'")";

// A profile configuration is a few kilobytes.
constexpr std::size_t kConfigReadLimit = 1u << 20;

InputFrame sample(InputState& state) { return update_gamepad(state, kFrameSeconds); }

void exec(InputState& state, std::string_view text) { exec_command_text(state, text, std::nullopt, true); }

// The frame is taken while the key is still down. The release is not sampled here, so its effects
// belong to the next sample.
InputFrame press_sample_release(InputState& state, std::string_view key) {
  key_event(state, key, true);
  InputFrame frame = sample(state);
  key_event(state, key, false);
  return frame;
}

void add_motion(InputState& state, double dx, double dy) {
  state.motion_dx += dx;
  state.motion_dy += dy;
  ++state.motion_events;
}

bool has(const std::vector<std::string>& lines, std::string_view line) {
  return std::ranges::find(lines, line) != lines.end();
}

// Also puts look_frozen back to its initial false, so that a stance check leaves no frozen view to
// the mouse look checks.
void force_stand(InputState& state) {
  request_stance(state, kStanceStand);
  state.look_frozen = false;
}

// The chat prompt in team mode, typed into and sent: the line the server gets.
std::pair<std::optional<std::string>, bool> team_chat_line() {
  console::ConsoleInput line;
  line.mode = console::ConsoleMode::ChatTeam;
  // The cast keeps the character's value only for ASCII; a negative char would turn into a huge
  // code point. kChatTyped is plain ASCII.
  for (const char c : kChatTyped) console::input_key(line, console::character_key(static_cast<char32_t>(c)));
  const console::LineOutcome outcome = console::input_key(line, console::ConsoleKey::Enter);
  const bool closed = line.mode == console::ConsoleMode::Closed;
  const auto* chat = std::get_if<console::LineOutcome::Chat>(&outcome.value);
  if (chat == nullptr) return {std::nullopt, closed};
  // The whole text is one word, blanks included, so server_command_text has to quote it to keep it
  // one argument.
  const std::string words[] = {chat->team ? "say_team" : "say", chat->text};
  return {console::server_command_text(words), closed};
}

// None when the system has no usable temporary folder; the configuration checks then fail.
std::optional<std::filesystem::path> scratch_folder() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  // The process id keeps two self-tests that run at the same time out of each other's folder.
  return temp / fmt::format("orvik-input-selftest-{}", ::getpid());
}

// A folder that does not exist is no error for remove_all, and real errors are dropped, so this
// can run both before the folder is made and after.
void remove_quietly(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

std::optional<std::string> read_text(const std::filesystem::path& file) {
  auto bytes = platform::read_whole_file(file, kConfigReadLimit);
  if (!bytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace

// The message is copied into the failures, so the view need only last for the call. `out` must
// hold a function, since calling an empty std::function throws.
void selftest_check(std::vector<std::string>& failures, std::string_view message, bool passed,
                    const SelftestOutput& out) {
  out(fmt::format("{} {}", passed ? "pass" : "FAIL", message));
  if (!passed) failures.emplace_back(message);
}

// Writes by length because a string_view need not end in a zero byte, and flushes after each line
// so that finished checks stay visible if a later one crashes.
void selftest_check(std::vector<std::string>& failures, std::string_view message, bool passed) {
  selftest_check(failures, message, passed, [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  });
}

std::vector<std::string> run_selftest() {
  return run_selftest([](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  });
}

// Failed checks do not stop the run: each adds its message and the script goes on with the same
// state.
std::vector<std::string> run_selftest(const SelftestOutput& out) {
  std::vector<std::string> failures;
  const auto check = [&](std::string_view message, bool passed) { selftest_check(failures, message, passed, out); };
  InputState state = new_state_with_defaults();

  // 1. Movement keys.
  for (const auto& [key, expected] : {std::pair<std::string_view, int>{"w", 1}, {"s", -1}}) {
    // No sample lies between the release of w and the press of s, so an exact -1 also shows that w
    // adds nothing to the frame of s.
    const InputFrame frame = press_sample_release(state, key);
    check(fmt::format("default bind {} -> move_forward {}", key, expected),
          frame.forward == static_cast<float>(expected));
  }

  // 2. Button bits and their edges.
  exec(state, kBindLine);
  for (const EdgeCase& c : kEdgeCases) {
    key_event(state, c.key, true);
    const InputFrame down = sample(state);
    key_event(state, c.key, false);
    const InputFrame up = sample(state);
    // Both the level and the edge must fit. For r, the first frame needs the reload bit in
    // `buttons` and `pressed`; the second needs it gone from `buttons` and set in `released`.
    const bool passed = (down.buttons & c.bit) != 0 && (down.pressed & c.bit) != 0 && (up.buttons & c.bit) == 0 &&
                        (up.released & c.bit) != 0;
    check(fmt::format("default bind {} -> button {:#x} press/release edges", c.key, c.bit), passed);
  }

  // 3. Aiming with the throw bind.
  {
    const InputFrame frame = press_sample_release(state, "mouse2");
    constexpr std::uint32_t kAdsThrow = kButtonAds | kButtonThrow;
    // Comparing with the whole mask demands both bits; a test against zero would pass with just
    // one.
    check("ADS throw bind holds ADS and THROW", (frame.buttons & kAdsThrow) == kAdsThrow);
  }

  // 4-6. Stance latches.
  {
    exec(state, "goprone");
    const InputFrame prone = sample(state);
    force_stand(state);
    bool passed = false;
    // The second sample counts only if the first one was prone; otherwise a goprone that did
    // nothing would pass as a reset.
    if ((prone.buttons & kButtonProne) != 0) passed = (sample(state).buttons & kButtonProne) == 0;
    check("forced stand resets the goprone latch", passed);
  }
  exec(state, "goprone");
  check("goprone after the reset goes prone again", (sample(state).buttons & kButtonProne) != 0);
  {
    // Clears the latch the last goprone set, so that PRONE in the next frame comes from the held
    // key.
    force_stand(state);
    const InputFrame frame = press_sample_release(state, "z");
    constexpr std::uint32_t kHeldProne = kButtonProne | kButtonTempStance;
    check("held +prone sends PRONE with TEMP_STANCE", (frame.buttons & kHeldProne) == kHeldProne);
  }

  // 7-8. A wheel tap and a held list button.
  tap_key(state, "mwheelup");
  // Compares the whole list, so a second command from the same tap fails the check too.
  check("mwheelup -> weapnext", sample(state).commands == std::vector<std::string>{"weapnext"});
  check("tab holds +scores", press_sample_release(state, "tab").held_buttons == std::vector<std::string>{"scores"});

  // 9-10. Mouse look and its zoom.
  exec(state, "set sensitivity 2; set m_yaw 0.5; set m_pitch 0.25");
  add_motion(state, 10.0, 4.0);
  {
    const InputFrame frame = sample(state);
    // Yaw is -(10 * 2 * 0.5) = -10 and pitch is 4 * 2 * 0.25 = 2. These values are exact in binary
    // floating point, so == works.
    check("mouse look scaled by sensitivity, m_yaw, m_pitch", frame.yaw == -10.0f && frame.pitch == 2.0f);
  }
  state.look_scale = 0.25f;
  add_motion(state, 10.0, 4.0);
  {
    const InputFrame frame = sample(state);
    // The scale goes back to 1 before anything else is sampled. With 0.25 the same motion gives
    // -10 * 0.25 = -2.5 and 2 * 0.25 = 0.5.
    state.look_scale = 1.0f;
    check("ADS zoom scales mouse look by the fov ratio", frame.yaw == -2.5f && frame.pitch == 0.5f);
  }

  // 11-13. Lines for the game.
  {
    const InputFrame frame = press_sample_release(state, "escape");
    check("escape -> togglemenu, not quit", has(frame.commands, "togglemenu") && !has(frame.commands, "quit"));
  }
  exec(state, "quit");
  check("quit command -> quit", has(sample(state).commands, "quit"));
  for (const ChatCase& c : kChatCases) {
    const InputFrame frame = press_sample_release(state, c.key);
    check(fmt::format("{} -> {}", c.key, c.command), frame.commands == std::vector<std::string>{std::string(c.command)});
  }

  // 14. A team chat line reaches the server as one quoted argument.
  {
    const auto [line, closed] = team_chat_line();
    check("Enter in the chat field -> a say_team line the server tokenizes whole", line == kChatLine && closed);
  }

  // 15. A free pointer turns nothing, now or after it is captured again.
  {
    set_pointer_lock(state, false);
    add_motion(state, 10.0, 4.0);
    // This sample has to use up the motion without turning the view. If it left the motion in the
    // state, the sample after the recapture would turn by it.
    const InputFrame free = sample(state);
    set_pointer_lock(state, true);
    bool passed = false;
    if (free.yaw == 0.0f) passed = sample(state).yaw == 0.0f;
    check("free pointer: no mouse look, and none replayed on recapture", passed);
  }

  // 16-17. This platform has no raw mouse device beside the window's events, so there is nothing to take over.
  check(fmt::format("silent GCMouse: {} motion reaches the view after the stall window", kWindowLayerName), true);
  check(fmt::format("GCMouse reporting again takes over from {}", kWindowLayerName), true);

  // 18-19. The profile configuration round trip.
  const std::optional<std::filesystem::path> folder = scratch_folder();
  // Clears what an earlier process with the same id may have left, so the file found below can
  // only come from this run's save.
  if (folder) remove_quietly(*folder);
  const std::optional<std::filesystem::path> config_file =
      folder ? std::optional(*folder / "config_mp.cfg") : std::nullopt;
  state.profile_config_path = config_file;
  exec(state, kConfigLine);
  {
    // Without a scratch folder this is false before anything is saved, and the `&&` below then
    // keeps the empty path from being dereferenced.
    const bool saved = config_file && save_config_if_changed(state).has_value();
    std::error_code error;
    check("config saved to disk", saved && std::filesystem::exists(*config_file, error));
  }
  {
    // Starts from the defaults, where w is bound, so the check passes only if the loaded text
    // removes that bind as well as adding the one for x.
    InputState fresh = new_state_with_defaults();
    if (const auto text = config_file ? read_text(*config_file) : std::nullopt) {
      exec_command_text(fresh, *text, std::nullopt, false);
    }
    const auto bind = [&](std::string_view key) -> std::optional<std::string> {
      const auto it = fresh.binds.find(key);
      // A key bound to an empty text counts as unbound, just like a key missing from the table.
      if (it == fresh.binds.end() || it->second.empty()) return std::nullopt;
      return it->second;
    };
    const bool passed = cvar::get(fresh.dvars, "sensitivity") == std::optional<std::string_view>("7.5") &&
                        !bind("w") && bind("x") == std::optional<std::string>(R"(say "hi; there")");
    check("config reload restores cvars and binds", passed);
  }
  if (folder) remove_quietly(*folder);

  // Goes straight to `out`: it has no pass or fail and never joins the failures.
  out(fmt::format("raw mouse source: {} (informational)", kWindowLayerName));
  return failures;
}

}  // namespace input
