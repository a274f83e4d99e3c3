// A command path for tests of the input state: it records the command text and the key events that reach
// it, and lets a key release take the key out of the held keys as the key path does.
//
//   input::testing::RecordingPath path;
//   state.commands = &path;
//   input::exec_fallback_defaults(state);
//   EXPECT_EQ(path.texts.front().text, input::kFallbackStartupText);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/state.h"

namespace input::testing {

struct RecordedText {
  std::string text;
  std::optional<std::string> source;
  bool interactive = false;
  bool operator==(const RecordedText&) const = default;
};

struct RecordedKey {
  std::string key;
  bool pressed = false;
  std::vector<std::string> held;  // the entries the key held when it was released
  bool operator==(const RecordedKey&) const = default;
};

class RecordingPath : public CommandPath {
 public:
  std::vector<RecordedText> texts;
  std::vector<RecordedKey> keys;

  void exec_command_text(InputState&, std::string_view text, std::optional<std::string_view> source,
                         bool interactive) override {
    texts.push_back({std::string(text), source ? std::optional<std::string>(*source) : std::nullopt, interactive});
  }

  void key_event(InputState& state, std::string_view key, bool pressed) override {
    RecordedKey event{std::string(key), pressed, {}};
    if (!pressed) {
      if (const auto held = state.held_keys.find(key); held != state.held_keys.end()) {
        event.held = held->second;
        state.held_keys.erase(held);
      }
    }
    keys.push_back(std::move(event));
  }
};

}  // namespace input::testing
