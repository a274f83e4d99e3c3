// Text from bytes the file system and archives hand us: names and contents that should be UTF-8 but
// may not be. Internal to the vfs module.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace assets::vfs {

bool is_valid_utf8(std::string_view bytes);
// Each invalid sequence (its longest valid-looking start) becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Removes Unicode white space at both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view text);
// The last component of a path as text.
std::string file_name_text(const std::filesystem::path& path);

}  // namespace assets::vfs
