// `exec` and `vstr`: a script file or a dvar's text turned into the commands it holds, which the caller
// puts at the front of its queue. Nothing runs here; the only effect is the console lines.
//
// `exec` looks in the install's search path first (the name cut to 63 characters, ".cfg" added when the
// last component has no dot), then on disk under the command's base folder, which defaults to the
// configuration folder and never to the working folder. A name that could leave that folder is refused.
// A script read from disk hands its own folder on as the base of its commands, so nested scripts resolve
// next to the script that runs them.
//
//   input::ScriptExec exec;
//   state.exec = &exec;   // the command runners call it for every exec and vstr
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/input/state.h"

namespace input {

inline constexpr std::string_view kExecEscapes = "couldn't exec: path escapes the config folder";
// Characters of an `exec` name that the search path sees.
inline constexpr std::size_t kExecSearchNameLimit = 63;

// `word` is "exec" or "vstr" in any letter case (every other word takes the exec path); `args` are the
// words after it; `base` the folder the command's names resolve in. With `echo`, a script read from disk
// prints "execing {} from disk".
std::optional<ExecExpansion> exec_or_vstr(InputState& state, std::string_view word, std::span<const std::string> args,
                                          const std::string* base, bool echo);

// Whether an `exec` name may be read: no ".." component (either separator), not rooted, no colon (so no
// drive). A refused name gives the console line kExecEscapes.
bool stays_in_base_folder(std::string_view name);

// The client's exec source.
class ScriptExec final : public ExecSource {
 public:
  std::optional<ExecExpansion> exec_or_vstr(InputState& state, std::string_view word, std::span<const std::string> args,
                                            const std::string* source, bool interactive) override {
    return input::exec_or_vstr(state, word, args, source, interactive);
  }
};

}  // namespace input
