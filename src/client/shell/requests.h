// The work the shell queues for the application loop during a frame: the dispatcher and the menu services
// append, and the application takes the whole list once per frame and carries the entries out in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "client/screenshot/screenshot.h"

namespace shell {

// A console screenshot: an optional file name, its format and whether the console hears of it.
using screenshot::ScreenshotFormat;
using screenshot::ScreenshotRequest;

namespace request {
struct Map {
  std::string map;
  std::string gametype;
  bool devmap = false;
  bool operator==(const Map&) const = default;
};
struct Connect {
  std::string address;
  bool operator==(const Connect&) const = default;
};
struct PlayDemo {
  std::string name;
  bool operator==(const PlayDemo&) const = default;
};
struct PlayMenuSound {
  std::string alias;
  bool operator==(const PlayMenuSound&) const = default;
};
struct StopMenuSound {
  std::string alias;
  bool operator==(const StopMenuSound&) const = default;
};
struct Reconnect {
  bool operator==(const Reconnect&) const = default;
};
struct Disconnect {
  bool operator==(const Disconnect&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
struct MenuResponse {
  std::string menu;
  std::string response;
  bool operator==(const MenuResponse&) const = default;
};
struct Command {
  std::string text;
  bool operator==(const Command&) const = default;
};
struct CloseMenu {
  std::string menu;
  bool operator==(const CloseMenu&) const = default;
};
struct OpenMenu {
  std::string menu;
  bool operator==(const OpenMenu&) const = default;
};
struct VidRestart {
  bool operator==(const VidRestart&) const = default;
};
struct Screenshot {
  ScreenshotRequest request;
  bool operator==(const Screenshot&) const = default;
};
struct PlayLocalSound {
  std::string alias;
  bool operator==(const PlayLocalSound&) const = default;
};
struct StartSinglePlayer {
  bool operator==(const StartSinglePlayer&) const = default;
};
}  // namespace request

using ShellRequest =
    std::variant<request::Map, request::Connect, request::PlayDemo, request::PlayMenuSound, request::StopMenuSound,
                 request::Reconnect, request::Disconnect, request::Quit, request::MenuResponse, request::Command,
                 request::CloseMenu, request::OpenMenu, request::VidRestart, request::Screenshot,
                 request::PlayLocalSound, request::StartSinglePlayer>;

}  // namespace shell
