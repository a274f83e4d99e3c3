#include "assets/zqi/load.h"

#include <string>

#include "logging/log.h"

namespace assets::zqi {

std::expected<ZqiImage, ZqiError> load_image(const vfs::Vfs& vfs, std::string_view name, std::uint32_t drop_levels) {
  const std::string game_path = "images/" + std::string(name) + ".zqi";
  const auto location = vfs::find(vfs, game_path);
  if (!location) {
    logging::warn("assets::zqi", "image not in the search path", {{"image", name}});
    return std::unexpected(ZqiError{ZqiErrorKind::NotFound, std::string(name)});
  }
  // The search path has logged a failed read already.
  const auto bytes = vfs::read_location(*location);
  if (!bytes) return std::unexpected(ZqiError{ZqiErrorKind::Io, bytes.error().text()});
  auto image = decode(*bytes, drop_levels);
  if (!image) {
    const std::string text = image.error().text();
    logging::warn("assets::zqi", "cannot decode image", {{"image", name}, {"error", text}});
  }
  return image;
}

}  // namespace assets::zqi
