// A virtual X display for tests that open windows: Xvfb started on a free display number (it tells the
// number itself, -displayfd) as a child process, and DISPLAY pointed at it while the object lives. The
// server is stopped by its process id when the object goes. Tests skip themselves where Xvfb is missing.
//
//   testkit::XvfbDisplay display;
//   if (!display.ready()) GTEST_SKIP() << display.problem();
//   ... SDL or X11 code opens its windows on it ...
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace testkit {

class RunningChild;

class XvfbDisplay {
 public:
  // One screen of the given size, 24 bits a pixel.
  explicit XvfbDisplay(int width = 1920, int height = 1080);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ready() const { return name_.has_value(); }
  // ":<number>" once the server is up.
  const std::string& name() const { return *name_; }
  // Why the display is not ready.
  const std::string& problem() const { return problem_; }

 private:
  std::unique_ptr<RunningChild> server_;
  std::optional<std::string> name_;
  std::string problem_;
  std::optional<std::string> previous_display_;
};

}  // namespace testkit
