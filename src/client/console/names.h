// Names the console shows: one of two optional names, and the file stem of an archive's path for the
// listing of the opened archives ("Opened ZQD Names: pack_01 pack_02").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

// The first name when `take_first` is set, else the second; none when that one is absent or empty.
std::optional<std::string> optional_name(bool take_first, std::optional<std::string_view> first,
                                         std::optional<std::string_view> second);

// The last component's stem (components end at '/' or '\'): the component itself when it has no dot or
// only a leading one, else what comes before its last dot. None without a path, for a path ending in a
// separator, and for "..". Bytes that are not UTF-8 become U+FFFD.
std::optional<std::string> path_stem(std::optional<std::string_view> path);

}  // namespace text
