// The requests the menus and the shell queue for the application during a frame. `app::connect` (connect.h)
// carries them out once a frame, in the order they were queued.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace app {

enum class ScreenshotFormat : std::uint8_t { Png, Jpg, Tga };

// A console screenshot: an optional file name, its format and whether the console hears of it.
struct ScreenshotRequest {
  std::optional<std::string> name;
  ScreenshotFormat format = ScreenshotFormat::Png;
  bool silent = false;
  bool operator==(const ScreenshotRequest&) const = default;
};

namespace request {
struct HostGame {
  std::string map;
  std::string gametype;
  std::uint8_t flags = 0;  // handed on to the listen server's settings
  bool operator==(const HostGame&) const = default;
};
struct Connect {
  std::string address;  // a host name or address, optionally with a colon and a port
  bool operator==(const Connect&) const = default;
};
struct PlayDemo {
  std::string name;
  bool operator==(const PlayDemo&) const = default;
};
struct PlayLocalSound {
  std::string alias;
  bool operator==(const PlayLocalSound&) const = default;
};
struct StopLocalSound {
  std::string alias;
  bool operator==(const StopLocalSound&) const = default;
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
  std::string first;
  std::string second;
  bool operator==(const MenuResponse&) const = default;
};
struct AppCommand {
  std::string text;
  bool operator==(const AppCommand&) const = default;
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
struct PlaySound {
  std::string alias;
  bool operator==(const PlaySound&) const = default;
};
struct StartSinglePlayer {
  bool operator==(const StartSinglePlayer&) const = default;
};
}  // namespace request

using AppRequest = std::variant<request::HostGame, request::Connect, request::PlayDemo, request::PlayLocalSound,
                                request::StopLocalSound, request::Reconnect, request::Disconnect, request::Quit,
                                request::MenuResponse, request::AppCommand, request::CloseMenu, request::OpenMenu,
                                request::VidRestart, request::Screenshot, request::PlaySound, request::StartSinglePlayer>;

}  // namespace app
