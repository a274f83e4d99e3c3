// Finding the game install: a folder holding the subfolders main and zone. find_install tries a fixed
// list of places (command line, VEXA_PATH, the remembered folder, the registry, Steam libraries, folders
// near the program), takes the first that qualifies and, when allowed, asks the user with a folder
// picker; a picked folder is remembered in install-path.txt so the next run does not ask. Every program
// calls it once at start-up, before its other threads run.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/registry.h"

namespace install {

struct InstallQuery {
  std::string arg_label = "--install";          // how the command-line place is named in looked_at
  std::optional<std::filesystem::path> arg_path{};  // the folder given on the command line
  std::optional<std::filesystem::path> exe_dir{};   // the folder of the running executable
  bool allow_prompt = false;                      // whether the folder picker may be shown
};

struct InstallCandidate {
  std::string label;
  std::filesystem::path path;
  bool operator==(const InstallCandidate&) const = default;
};

struct InstallLookup {
  std::vector<std::string> looked_at;  // one line per failed place, then one about the prompt
  std::optional<InstallCandidate> found;
  bool prompted = false;  // the folder picker was shown, whatever came of it
};

// The folder picker: a picked folder, nothing when cancelled, an error when it cannot be shown.
using FolderPicker =
    std::function<std::expected<std::optional<std::filesystem::path>, std::string>(std::string_view title)>;

// What the lookup reads from the system. Tests hand in fakes; programs use the defaults.
struct InstallHost {
  const platform::Environment* env = &platform::system_environment();
  const platform::Registry* registry = &platform::system_registry();
  FolderPicker pick_folder;  // empty means the platform's native picker
};

inline constexpr std::string_view kRememberedFile = "install-path.txt";
inline constexpr std::string_view kNotFoundTitle = "Quellmark 4 install not found";
inline constexpr std::string_view kPickerTitle = "Select your Quellmark 4 install folder";

// Never fails: every problem becomes a looked_at line or a warning event.
InstallLookup find_install(const InstallQuery& query, const InstallHost& host = {});

// The per-user configuration folder (config root + "orvik"); nothing when the environment names no
// configuration root at all.
std::optional<std::filesystem::path> config_dir(const platform::Environment& env = platform::system_environment());

std::string not_found_message(const InstallLookup& lookup, std::string_view program_name);

// Shows the message in a native message box and returns when the user closes it; nothing happens
// where no message box can be shown.
void show_not_found_dialog(std::string_view message);

// True when `folder` holds a folder (links followed) whose name equals `name` apart from ASCII case.
bool has_subfolder(const std::filesystem::path& folder, std::string_view name);

// The folder named on a "path" line of Steam's libraryfolders.vdf, or nothing for any other line.
std::optional<std::string> vdf_path_value(std::string_view line);

}  // namespace install
