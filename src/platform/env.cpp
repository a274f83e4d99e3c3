/*
 * Looks variables up by name, in the process or in a map, and returns a copy. A variable set to an
 * empty string comes back as an empty string, not as nothing.
 */
#include "platform/env.h"

#include <cstdlib>

namespace platform {
namespace {

class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    // A view need not end in a zero byte, which getenv requires, so the name is copied first.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

}  // namespace

const Environment& system_environment() {
  static const SystemEnvironment env;
  return env;
}

std::optional<std::string> FakeEnvironment::get(std::string_view name) const {
  // The map's transparent comparison finds a view without building a string for it.
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform
