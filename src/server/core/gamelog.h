// The game log: a plain text file of each map's course, opened at every map start from g_log in the
// server's data folder and appended to, never truncated. Every line starts with the level time as
// "mmm:ss " (minutes right-aligned in three places); the callers' texts bring their own line feeds. A game
// log never stops the server: a failed open leaves it closed until the next map, a failed write loses
// that line, and both are logged (the write failures deduplicated).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptor.h"

namespace server {

struct Server;

struct GameLog {
  platform::Fd file;  // none while closed
  bool sync = false;  // every line flushed to disk
  bool is_open() const { return static_cast<bool>(file); }
};

namespace gamelog {

inline constexpr std::string_view kSeparator = "------------------------------------------------------------\n";

// Closed without a path; else the file opened for appending (created when missing), or the system's error.
std::expected<GameLog, std::string> open(const std::optional<std::filesystem::path>& path, bool sync);
// The line prefix for a level time: minutes in three places, a colon, two digits of seconds, a blank.
void append_time_prefix(std::string& out, std::int32_t level_time_ms);
// Writes the prefixed text when the log is open; failures are logged, never returned.
void print(GameLog& log, std::int32_t level_time_ms, std::string_view text);

// Whether g_log may name a file: no slash, backslash, colon or "..".
bool is_plain_file_name(std::string_view name);
// The map start's step: closes the previous map's log with its ShutdownGame line, then opens g_log in
// the data folder with its separator and InitGame line, or says why there is none.
void start_map(Server& server);
// The server's shutdown: "ShutdownGame:" and the separator, then the log is closed.
void shutdown_game(Server& server);

}  // namespace gamelog
}  // namespace server
