// A controlled client's front end reduced to what the menu and error stages drive, for their tests: a
// console opened and closed with the backquote key whose typed line runs on enter, menu items clicked at
// the pointer with the first mouse button, captures written as files, everything else answered by the
// test. It is a hook for control::testing::FakeClient, whose state document the callbacks change.
//
//   FakeClient client;
//   client.hook = stages::testing::front_end_hook({.on_line = [](const std::string& line, Json& doc) {...}});
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "harness/control/testing/fake_program.h"

namespace harness::stages::testing {

using devctrl::Json;

struct FrontEndScript {
  // A console line run with enter while the console is open.
  std::function<void(const std::string& line, Json& document)> on_line;
  // The name of the top menu's visible item under the pointer when the first mouse button goes down.
  std::function<void(const std::string& item, Json& document)> on_click;
  // Any other request ("key escape", "server", "wait"...) before the fake client answers it; an answer
  // given here replaces the fake's own.
  std::function<std::optional<Json>(const Json& request, Json& document)> on_request;
  // Where captures are written (2 KiB of zeros as "capture-{n}.png"); empty: no captures.
  std::filesystem::path capture_dir;
};

control::testing::FakeClient::Hook front_end_hook(FrontEndScript script);

// A menu item of a top menu as the client lists it, its rectangle at (x, 0) sized 10 x 10.
Json menu_item(std::string_view menu, std::string_view name, std::string_view text, double x);

}  // namespace harness::stages::testing
