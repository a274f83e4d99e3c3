/*
 * Runs console text at once, decides which of the listen client's lines the server takes, and
 * finds configuration files. exec_server_line runs a claimed line through exec_text with
 * print_capture open, so that the output comes back as its result. exec_config_file runs nothing
 * itself: it tries its sources in turn and puts the text at the front of the command buffer.
 */
#include "server/core/console.h"

#include <algorithm>

#include <fmt/format.h>

#include "logging/log.h"
#include "platform/whole_file.h"
#include "server/core/server.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace server {
namespace {

constexpr std::string_view kTarget = "server::server";

// Names may come from the remote console: nothing outside the search path and the working folder.
bool leaves_its_folders(std::string_view path) {
  if (path.starts_with('/') || (path.size() >= 2 && path[1] == ':')) return true;
  // Compares whole path parts, and expects backslashes already turned into slashes: sub/../x is
  // refused at its second part, while ..cfg passes as a plain name.
  while (!path.empty()) {
    const auto slash = path.find('/');
    if (path.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

// Far beyond any configuration file; a larger one is damaged or no configuration file at all.
constexpr std::size_t kMaxConfigBytes = 16u << 20;

std::optional<std::string> read_plain_file(const std::string& path) {
  auto bytes = platform::read_whole_file(path, kMaxConfigBytes);
  if (!bytes) {
    if (bytes.error() != std::errc::no_such_file_or_directory) {
      logging::warn(kTarget, "config unreadable", {{"file", path}, {"error", bytes.error().message()}});
    }
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::optional<std::string> exec_text(Server& server, std::string_view text) {
  for (const std::string& command : split_commands(text)) {
    const auto words = tokenize_command(command);
    if (auto error = exec_command(server, words)) return error;
    flush_console_output(server);
  }
  return std::nullopt;
}

// Asks the word table alone: cvar names that are not in it give false, and client-only words give
// true although exec_server_line leaves those to the client.
bool is_server_command(std::string_view word) { return console_word_role(util::to_lower(word)).has_value(); }

std::optional<std::string> exec_server_line(Server& server, std::string_view line) {
  const auto words = tokenize_command(line);
  if (words.empty()) return std::nullopt;
  const std::string word = util::to_lower(words[0]);
  const auto role = console_word_role(word);
  if (role == ConsoleWordRole::Set) {
    // The server claims every set, but only runs one that names its own cvar.
    if (words.size() < 2 || !cvar::exists(server.cvars, words[1])) return std::string();
  } else if (!role && !cvar::exists(server.cvars, word)) {
    // None hands the line back as not the server's; the empty string above means claimed, with
    // nothing to print.
    return std::nullopt;
  } else if (role == ConsoleWordRole::ClientOnly) {
    return std::nullopt;
  }
  // Opened before the line runs so that print fills it, and reset afterwards, or later output
  // would keep going into it.
  server.print_capture.emplace();
  if (auto error = exec_text(server, line)) print(server, *error + "\n");
  std::string captured = std::move(*server.print_capture);
  server.print_capture.reset();
  return captured;
}

std::optional<std::string> exec_config_file(Server& server, std::string_view name) {
  std::string path(name);
  // Must come before leaves_its_folders, which splits at forward slashes only.
  std::ranges::replace(path, '\\', '/');
  if (!util::iends_with(path, ".cfg")) path += ".cfg";
  const std::string refusal = fmt::format("couldn't exec {}", path);
  if (leaves_its_folders(path)) {
    logging::warn(kTarget, "config refused: it names a place outside the game folders", {{"file", path}});
    return refusal;
  }

  std::optional<std::string> bytes;
  std::string_view source;
  if (server.common_fastfiles_loaded && server.content) {
    bytes = server.content->find_raw_file(server, path);
    source = "fastfile";
  }
  // A read error is the search path's to log; the plain file may still serve.
  bool unreadable = false;
  if (!bytes && server.content) {
    auto read = server.content->read_search_path(server, path);
    unreadable = !read;
    // The outer result fails on a read error; the inner one is empty when the search path has no
    // such file.
    if (read && *read) {
      bytes = std::move(*read);
      source = "disk";
    }
  }
  if (!bytes) {
    bytes = read_plain_file(path);
    source = "disk";
  }
  if (!bytes) {
    if (!unreadable) logging::warn(kTarget, "config not found", {{"file", path}});
    return refusal;
  }
  print(server, fmt::format("execing {} from {}\n", path, source));
  // Going to the front makes the file run ahead of the commands already waiting.
  insert_commands(server, util::lossy_utf8(*bytes));
  return std::nullopt;
}

std::vector<std::string> listen_start_args(std::uint16_t port, std::optional<std::string_view> mod_name) {
  std::vector<std::string> words = {"+set", "dedicated", "0", "+set", "sv_pure", "1", "+set", "net_port", fmt::format("{}", port)};
  if (mod_name) {
    words.emplace_back("+set");
    words.emplace_back("fs_game");
    // Kept as one word even with spaces in it.
    words.emplace_back(*mod_name);
  }
  return words;
}

}  // namespace server
