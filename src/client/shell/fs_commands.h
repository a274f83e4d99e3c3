// The lines of the file-system console commands over the install's search path: `dir` (one folder),
// `fdir` (every file matching a filter), `path` and `fullpath` (the search order) and `fs_openedList`
// (the archives). The dispatcher prints them.
//
//   for (const auto& line : shell::dir_lines(vfs, {"maps", "bsp"})) shell::print_console(shell, line);
#pragma once

#include <span>
#include <string>
#include <vector>

#include "assets/vfs/search_path.h"

namespace shell {

std::vector<std::string> dir_lines(const assets::vfs::Vfs& vfs, std::span<const std::string> args);
std::vector<std::string> fdir_lines(const assets::vfs::Vfs& vfs, std::span<const std::string> args);
// `path` leaves out localized entries of other languages than the current one; `fullpath` shows all.
std::vector<std::string> path_lines(const assets::vfs::Vfs& vfs, bool current_language_only);
// None gives the heading alone.
std::string opened_archives_line(const assets::vfs::Vfs* vfs);

}  // namespace shell
