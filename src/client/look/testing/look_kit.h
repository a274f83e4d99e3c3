// Look tests' kit: the Vision and ShellShock commands as the server's script builtins send them (written as
// they go out and parsed back as the client parses them), a file source of texts by path that counts its
// reads, a look clock, and a printer of sound events for readable expectations.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/look/look.h"
#include "net/server_command.h"

namespace look::testing {

inline net::ui::ServerCommand received(const net::ui::ServerCommand& sent) {
  const std::optional<net::ui::ServerCommand> parsed =
      net::ui::parse_server_command(net::ui::encode_server_command(sent));
  EXPECT_TRUE(parsed.has_value());
  return parsed.value_or(net::ui::command::Print{});
}
// visionsetnaked and visionsetnight.
inline net::ui::ServerCommand vision_naked(std::string_view name, std::int32_t ms) {
  return received(net::ui::command::Vision{.night = false, .name = std::string(name), .ms = ms});
}
inline net::ui::ServerCommand vision_night(std::string_view name, std::int32_t ms) {
  return received(net::ui::command::Vision{.night = true, .name = std::string(name), .ms = ms});
}
// shellshock and stopshellshock.
inline net::ui::ServerCommand shellshock(std::string_view name, std::int32_t ms) {
  return received(net::ui::command::ShellShock{.name = std::string(name), .ms = ms});
}
inline net::ui::ServerCommand stopshellshock() { return shellshock("", 0); }

// Texts by game path; every read is recorded.
class Files final : public FileSource {
 public:
  Files() = default;
  Files(std::initializer_list<std::pair<const std::string, std::string>> files) : files_(files) {}
  std::optional<std::string> read(std::string_view path) const override {
    reads.emplace_back(path);
    const auto found = files_.find(std::string(path));
    if (found == files_.end()) return std::nullopt;
    return found->second;
  }
  mutable std::vector<std::string> reads;

 private:
  std::map<std::string, std::string> files_;
};

// The client game state's millisecond clock for the look.
struct LookClock {
  std::int32_t now = 1000;
  std::int32_t step(std::int32_t ms) { return now += ms; }
};

inline std::string event_text(const ShockSoundEvent& event) {
  struct Print {
    std::string operator()(const shock_event::ApplyMods& e) const {
      std::string volumes;
      for (const ChannelVolume& v : e.volumes) volumes += fmt::format(" {}={}", v.channel, v.volume);
      return fmt::format("apply wet {} fade {} room {}{}", e.wet_level, e.fade_ms, e.room_type, volumes);
    }
    std::string operator()(const shock_event::ReleaseMods& e) const { return fmt::format("release {}", e.fade_ms); }
    std::string operator()(const shock_event::Loop& e) const {
      return fmt::format("loop {} {} {}", e.fade, e.alias, e.silent_alias);
    }
    std::string operator()(const shock_event::StopLoop&) const { return "stop loop"; }
    std::string operator()(const shock_event::Play& e) const { return "play " + e.alias; }
  };
  return std::visit(Print{}, event);
}
inline std::vector<std::string> event_texts(const std::vector<ShockSoundEvent>& events) {
  std::vector<std::string> out;
  for (const ShockSoundEvent& event : events) out.push_back(event_text(event));
  return out;
}

}  // namespace look::testing
