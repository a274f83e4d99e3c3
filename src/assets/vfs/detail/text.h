// Text from names the file system hands us, which should be UTF-8 but may not be. Internal to the vfs
// module.
#pragma once

#include <filesystem>
#include <string>

#include "util/utf8.h"

namespace assets::vfs {

using util::is_valid_utf8;
using util::lossy_utf8;
using util::trim_unicode;

// The last component of a path as text.
std::string file_name_text(const std::filesystem::path& path);

}  // namespace assets::vfs
