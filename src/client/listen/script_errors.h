// The script errors of the listen server as its state answer reports them: each error's report text (what
// the server's fault report prints: a "*******" banner line, the error, then the call stack as "at ..."
// lines) split into the error's message and the innermost place it names. Runs on the listen server's thread
// while it builds its answer. Only the client uses it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace listen {

struct ScriptErrorSplit {
  std::string_view message;  // empty when the report has none
  std::string_view at;       // empty when no "at " line follows the message
};

// The message is the first line that, trimmed, is neither blank nor a banner of seven asterisks; the place is
// the first later line that, trimmed, begins with "at ", less those three bytes. Both view `report`.
ScriptErrorSplit split_script_error(std::string_view report);

// One object {message, at} per report, in order.
std::vector<nlohmann::json> script_error_sites(std::span<const std::string> reports);

}  // namespace listen
