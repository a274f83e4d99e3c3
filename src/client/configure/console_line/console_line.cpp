#include "client/configure/console_line/console_line.h"

#include <string>
#include <utility>
#include <variant>

#include "assets/vfs/listings.h"
#include "client/console/input_line.h"
#include "client/input/config.h"
#include "client/input/cvar.h"
#include "client/shell/command.h"
#include "logging/log.h"
#include "util/overloaded.h"

namespace configure {
namespace {

constexpr std::string_view kTarget = "orvik::console";
constexpr auto kLastKey = static_cast<std::uint32_t>(console::ConsoleKey::WheelDown);

}  // namespace

std::vector<std::string> ShellCompletionSources::dvar_names(std::string_view prefix) const {
  std::vector<std::string> names;
  for (input::NamedValue& dvar : input::cvar::list_prefixed(input_.dvars, prefix)) {
    names.push_back(std::move(dvar.first));
  }
  return names;
}

std::vector<std::string> ShellCompletionSources::map_names() const {
  std::vector<std::string> names;
  names.reserve(shell_.tables.maps.size());
  for (const shell::MapRow& row : shell_.tables.maps) names.push_back(row.name);
  return names;
}

std::optional<std::filesystem::path> ShellCompletionSources::config_folder() const { return input_.config_dir; }

bool ShellCompletionSources::has_file_system() const { return shell_.install_files.has_value(); }

std::vector<std::string> ShellCompletionSources::config_files() const {
  if (!shell_.install_files) return {};
  return assets::vfs::list_files(shell_.install_files->mounts, "", ".cfg");
}

void console_key(shell::Shell& shell, input::InputState& input, std::uint32_t key) {
  if (shell.console_input.mode == console::ConsoleMode::Closed || key > kLastKey) return;
  const ShellCompletionSources sources(shell, input);
  const console::CompletionContext context{sources, shell.console_config_files};
  console::LineOutcome outcome =
      console::input_key(shell.console_input, static_cast<console::ConsoleKey>(key), &context);
  std::visit(util::Overloaded{
                 [](console::LineOutcome::Nothing) {},
                 [&](console::LineOutcome::Typed& typed) { run_console_line(shell, input, typed.text); },
                 [&](console::LineOutcome::Chat& chat) {
                   // Quoted, so that a ";" or "//" the player typed stays chat instead of starting or
                   // cutting off a command when the application runs the line.
                   std::string command = chat.team ? "say_team " : "say ";
                   command += input::config::quote(chat.text);
                   shell.requests.push_back(shell::request::Command{std::move(command)});
                 },
             },
             outcome.value);
}

void run_console_line(shell::Shell& shell, input::InputState& input, std::string_view line) {
  const std::string echo = "] " + std::string(line);
  shell::print_console(shell, echo);
  logging::info(kTarget, "console line", {{"line", echo}});
  shell::run_command_text(shell, input, line);
}

}  // namespace configure
