/*
 * Runs lookup, read and decode in that order and stops at the first failure: a lookup miss carries
 * the bare name, a read failure the lower layer's text, and decode's result passes through
 * unchanged.
 */
#include "assets/zqi/load.h"

#include <string>

namespace assets::zqi {

std::expected<ZqiImage, ZqiError> load_image(const vfs::Vfs& vfs, std::string_view name, std::uint32_t drop_levels) {
  const std::string game_path = "images/" + std::string(name) + ".zqi";
  const auto location = vfs::find(vfs, game_path);
  if (!location) return std::unexpected(ZqiError{ZqiErrorKind::NotFound, std::string(name)});
  const auto bytes = vfs::read_location(*location);
  if (!bytes) return std::unexpected(ZqiError{ZqiErrorKind::Io, bytes.error().text()});
  return decode(*bytes, drop_levels);
}

}  // namespace assets::zqi
