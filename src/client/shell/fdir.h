// The name filter of the console command fdir, which lists the files of the search path whose names match
// a pattern. Names are matched as stored (case-sensitive) and shown with the separators of the game's own
// listings.
//
//   for (const auto& line : shell::fdir_names(std::move(files), "*.map")) console.print(line);
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The whole name must match: `?` any one byte, `*` any run of bytes (also none), every other byte equal.
bool fdir_match(std::string_view pattern, std::string_view name);

// The names the pattern matches, in input order, each with every '/' turned into '\'.
std::vector<std::string> fdir_names(std::vector<std::string> names, std::string_view pattern);

}  // namespace shell
