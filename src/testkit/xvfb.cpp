/*
 * Runs Xvfb as a child, reads its display number and points DISPLAY at it until destruction. A set
 * name_ marks success; the failure paths leave it empty and fill problem_ instead.
 */
#include "testkit/xvfb.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "testkit/running_child.h"

namespace testkit {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

}  // namespace

XvfbDisplay::XvfbDisplay(int width, int height) {
  if (!std::filesystem::exists(kXvfb)) {
    problem_ = "Xvfb is not installed (package xvfb)";
    return;
  }
  server_ = std::make_unique<RunningChild>(ChildStart{
      .program = kXvfb,
      .args = {"-displayfd", "1", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
               "tcp", "-noreset"},
      .folder = {},
      .env = {},
      .in = ChildStdin::Null});
  // The server writes the number to its standard output, descriptor 1, once it can take
  // connections, so this line doubles as the ready signal.
  const auto number = server_->out_line();
  if (!number || number->empty()) {
    problem_ = "Xvfb did not start: " + server_->err();
    // Comes after err(), which needs the child object.
    server_.reset();
    return;
  }
  name_ = ":" + *number;
  if (const char* display = std::getenv("DISPLAY")) previous_display_ = display;
  ::setenv("DISPLAY", name_->c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() {
  // Without a name DISPLAY was never changed, so there is nothing to restore.
  if (!name_) return;
  if (previous_display_) {
    ::setenv("DISPLAY", previous_display_->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  if (server_) {
    server_->signal(SIGTERM);
    (void)server_->wait_exit();
  }
}

}  // namespace testkit
