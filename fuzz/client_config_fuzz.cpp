// The client's configuration text: the input is a configuration file as the client reads it (profile
// configurations, exec'd files, sun files). Every command it splits into is non-empty and quoting its
// arguments gives a line that splits back to the same command; the token reader and the required-dvar
// reader always reach the end; a set word is a set command; a name the player types never leaves the user
// folder, and a safe relative path never names a folder above its own.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "client/input/config.h"
#include "client/input/cvar.h"
#include "input.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

bool stays_inside(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find(':') != std::string_view::npos ||
      path.find('\0') != std::string_view::npos) {
    return false;
  }
  for (const std::string_view part : fuzz::split(path, '/', path.size() + 1)) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(std::span(data, size));
  for (const input::config::Command& command : input::config::split_command_text(text)) {
    require(!command.empty());
    std::string line;
    for (const std::string& arg : command) line += input::config::quote(arg) + " ";
    const auto again = input::config::split_commands(line);
    require(again.size() == 1 && again.front() == command);
  }

  std::string_view cursor = text;
  std::size_t left = cursor.size() + 1;
  while (input::config::read_token(cursor, (left & 1) != 0)) {
    require(cursor.size() < left);
    left = cursor.size();
  }

  input::DvarTable table = input::cvar::new_table();
  const std::string_view names[] = {"r_sunsprite_size", "r_sunflare_shader", "r_sunglare_fadein"};
  const auto required = input::config::exec_required(table, names, text, "fuzz.sun");
  // Complete means no error lines, only warnings of unknown names.
  for (const std::string& message : required.messages) require(!required.complete || message.starts_with("^3"));

  for (const std::string_view line : fuzz::split(text, '\n', 16)) {
    if (const auto set = input::config::parse_set_word(line)) require(set->size() >= 3);
    if (const auto name = input::config::user_file_name(line)) require(stays_inside(*name));
    if (const auto path = input::config::safe_relative_path(line)) require(stays_inside(*path));
    (void)input::config::parse_int(line);
  }
  return 0;
}
