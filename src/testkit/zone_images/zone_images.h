// Image records for tests, written by the zone writer and read back through the image reader, so a test
// of code that lists or draws `GfxImage`s holds exactly what a fastfile gives:
//
//   auto images = testkit::read_images({{.name = "ui_box", .width = 64, .height = 64, .track = 3}});
#pragma once

#include <memory>
#include <vector>

#include "assets/zone/image.h"
#include "testkit/zone_writer.h"

namespace testkit {

// One fastfile holding the images as assets, in order; throws when the reader refuses it.
std::vector<std::shared_ptr<const assets::zone::GfxImage>> read_images(const std::vector<ZoneWriter::Image>& images);

}  // namespace testkit
