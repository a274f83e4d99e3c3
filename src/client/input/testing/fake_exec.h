// An `exec` and `vstr` for tests of the command runner: `exec` reads named texts instead of files, and
// refuses names that could leave the config folder as the shell must; `vstr` expands a dvar's text.
//
//   input::testing::FakeExec exec;
//   exec.files["autoexec.cfg"] = "bind w +forward";
//   state.exec = &exec;
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/config.h"
#include "client/input/state.h"

namespace input::testing {

class FakeExec : public ExecSource {
 public:
  std::map<std::string, std::string, std::less<>> files;
  std::vector<std::string> sources;  // the source label each call was given ("" for none)

  std::optional<ExecExpansion> exec_or_vstr(InputState& state, std::string_view word,
                                            std::span<const std::string> args, const std::string* source,
                                            bool) override {
    sources.push_back(source ? *source : std::string());
    if (args.empty()) return std::nullopt;
    const std::string& name = args.front();
    if (word == "vstr") {
      const auto text = cvar::get(state.dvars, name);
      if (!text) return std::nullopt;
      return ExecExpansion{config::split_command_text(*text), std::nullopt};
    }
    const bool rooted = name.starts_with('/') || name.starts_with('\\') || name.find(':') != std::string::npos;
    const auto relative = config::safe_relative_path(name);
    if (rooted || !relative) {
      print_console(state, "couldn't exec: path escapes the config folder");
      return std::nullopt;
    }
    const auto file = files.find(*relative);
    if (file == files.end()) {
      print_console(state, "couldn't exec " + name);
      return std::nullopt;
    }
    return ExecExpansion{config::split_command_text(file->second), *relative};
  }
};

}  // namespace input::testing
