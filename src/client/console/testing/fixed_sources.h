// Completion sources with fixed lists, for tests of the console's completion without an input host or a
// shell. `config_file_reads` counts how often the file system was asked for its configuration files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/console/completion.h"

namespace console::testing {

struct FixedSources : CompletionSources {
  std::vector<std::string> dvars;  // kept sorted by the test
  std::vector<std::string> maps;
  std::optional<std::filesystem::path> folder;
  std::optional<std::vector<std::string>> files;  // none: no file system
  mutable int config_file_reads = 0;

  std::vector<std::string> dvar_names(std::string_view prefix) const override {
    std::vector<std::string> names;
    std::ranges::copy_if(dvars, std::back_inserter(names), [&](const std::string& name) { return name.starts_with(prefix); });
    return names;
  }
  std::vector<std::string> map_names() const override { return maps; }
  std::optional<std::filesystem::path> config_folder() const override { return folder; }
  bool has_file_system() const override { return files.has_value(); }
  std::vector<std::string> config_files() const override {
    ++config_file_reads;
    return files.value_or(std::vector<std::string>{});
  }
};

}  // namespace console::testing
