// Registry reads. Linux has no registry: the system registry answers nothing, except the Steam key,
// which answers with the usual Linux Steam folder when one exists. Tests use FakeRegistry.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/env.h"

namespace platform {

enum class Hive { LocalMachine, CurrentUser };

class Registry {
 public:
  virtual ~Registry() = default;
  // The string value `value` of key `key` (backslash-separated, as on Windows), or nothing.
  virtual std::optional<std::string> read_string(Hive hive, std::string_view key, std::string_view value) const = 0;
};

const Registry& system_registry();

class FakeRegistry final : public Registry {
 public:
  void set(Hive hive, std::string key, std::string value, std::string data) {
    values_[{hive, std::move(key), std::move(value)}] = std::move(data);
  }
  std::optional<std::string> read_string(Hive hive, std::string_view key, std::string_view value) const override;

 private:
  std::map<std::tuple<Hive, std::string, std::string>, std::string> values_;
};

// A registry held as text, in the form Wine keeps a prefix's hive (system.reg) and registry exports use:
// "[Key\\Path] ..." section lines, then "name"="data" lines (backslash escapes); other lines are skipped.
// It answers for whichever hive the text was taken from. A configured key source on Linux reads this way.
class TextRegistry final : public Registry {
 public:
  explicit TextRegistry(std::string_view text);
  std::optional<std::string> read_string(Hive hive, std::string_view key, std::string_view value) const override;

 private:
  std::vector<std::tuple<std::string, std::string, std::string>> values_;  // key, value name, data
};

// The registry stand-in's answer for the Steam key, given an environment (for HOME).
std::optional<std::string> linux_steam_path(const Environment& env);

}  // namespace platform
