#include "assets/vfs/detail/text.h"

namespace assets::vfs {

// Reduces a path to its last component, repaired to valid UTF-8.
std::string file_name_text(const std::filesystem::path& path) { return lossy_utf8(path.filename().native()); }

}  // namespace assets::vfs
