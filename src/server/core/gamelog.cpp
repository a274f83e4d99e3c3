/*
 * Writes the game log through one descriptor kept in server.game_log. A map start first closes the
 * old log, then reads the cvars, checks the name, opens the file and writes the opening lines; a
 * server shutdown only does the closing part. Text reaches the file through print, which does
 * nothing while the log is closed, so callers need not check first.
 */
#include "server/core/gamelog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "logging/log.h"
#include "server/core/server.h"

namespace server::gamelog {
namespace {

constexpr std::string_view kLogTarget = "server::gamelog";
constexpr std::string_view kServerTarget = "server::server";

std::string error_text(int code) { return std::error_code(code, std::generic_category()).message(); }

void close_with_shutdown(Server& server) {
  // Makes a repeated close harmless: with no log open, no second ShutdownGame line is written.
  if (!server.game_log.is_open()) return;
  print(server.game_log, server.level_time, "ShutdownGame:\n");
  print(server.game_log, server.level_time, kSeparator);
  // The descriptor goes last, because print would silently drop both lines above once the log is
  // closed.
  server.game_log.file.reset();
  server.game_log.sync = false;
}

}  // namespace

std::expected<GameLog, std::string> open(const std::optional<std::filesystem::path>& path, bool sync) {
  GameLog log;
  // Having no path is a success that yields a closed log, not an error.
  if (!path) return log;
  platform::Fd fd(::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  // errno is read at once, before another call can overwrite it.
  if (!fd) return std::unexpected(error_text(errno));
  log.file = std::move(fd);
  log.sync = sync;
  return log;
}

void append_time_prefix(std::string& out, std::int32_t level_time_ms) {
  // A negative clock never happens in play; it is shown as 0:00 rather than as a broken field.
  const std::int64_t ms = level_time_ms < 0 ? 0 : level_time_ms;
  // For 83250 ms this gives 83 seconds; the minutes are 83250 / 60000 = 1 and the rest is 83 % 60
  // = 23, so the prefix is "  1:23 ".
  const std::int64_t seconds = ms / 1000;
  fmt::format_to(std::back_inserter(out), "{:>3}:{:02} ", ms / 60000, seconds % 60);
}

void print(GameLog& log, std::int32_t level_time_ms, std::string_view text) {
  if (!log.is_open()) return;
  std::string line;
  line.reserve(text.size() + 8);
  append_time_prefix(line, level_time_ms);
  line += text;
  // Prefix and text are joined first and handed over together. A failure leaves the log open, so
  // the next line is tried again.
  if (auto written = platform::write_all(log.file.get(), line, platform::Sink::File); !written) {
    static logging::dedup::DedupSite write_site;
    logging::error(write_site, "write", kLogTarget, "game log write failed", {{"error", written.error().message()}});
    return;
  }
  if (log.sync && ::fsync(log.file.get()) != 0) {
    static logging::dedup::DedupSite sync_site;
    logging::error(sync_site, "sync", kLogTarget, "game log sync failed", {{"error", error_text(errno)}});
  }
}

bool is_plain_file_name(std::string_view name) {
  // Two dots are refused anywhere, even in "a..b". An empty name would pass, which is why
  // start_map deals with it beforehand.
  return name.find_first_of("/\\:") == std::string_view::npos && name.find("..") == std::string_view::npos;
}

void start_map(Server& server) {
  // The old log is closed before g_log is looked at, so an empty or refused name leaves no log
  // open.
  close_with_shutdown(server);
  const std::string name(cvar::get_string(server.cvars, "g_log"));
  const bool sync = cvar::get_int(server.cvars, "g_logSync") != 0;
  if (name.empty()) {
    server::print(server, "Not logging to disk.\n");
    return;
  }
  if (!is_plain_file_name(name)) {
    logging::error(kServerTarget, "game log not opened: not a plain file name", {{"file", name}});
    server::print(server, fmt::format("WARNING: Couldn't open logfile: {}: not a plain file name\n", name));
    return;
  }
  auto opened = open(server.data_folder / name, sync);
  if (!opened) {
    logging::error(kServerTarget, "game log not opened", {{"file", name}, {"error", opened.error()}});
    server::print(server, fmt::format("WARNING: Couldn't open logfile: {}: {}\n", name, opened.error()));
    return;
  }
  server.game_log = std::move(*opened);
  print(server.game_log, server.level_time, kSeparator);
  print(server.game_log, server.level_time,
        fmt::format("InitGame: {}\n", cvar::info_string(server.cvars, CvarFlags::serverinfo)));
}

void shutdown_game(Server& server) { close_with_shutdown(server); }

}  // namespace server::gamelog
