/*
 * Builds one error of each tested kind by hand and compares its text form, with no map or graphics
 * device needed.
 */
#include "client/fx_selftest/run_errors.h"

#include <gtest/gtest.h>

namespace fx_selftest {
namespace {

TEST(RunErrorForms, EachVariantByNameWithItsMessage) {
  // The error's type decides on "Io", even though its message speaks of a zone.
  const render::WorldLoadError missing{assets::IoError::invalid_data("Could not find zone 'mp_alpha'")};
  EXPECT_EQ(map_load_error_form(missing), R"(Io("Could not find zone 'mp_alpha'"))");
  EXPECT_EQ(map_load_error_form({render::WorldLoadError::NoGfxWorld{}}), "NoWorld");
  const render::WorldLoadError zone{assets::zone::ZoneError::io(std::string("cut"))};
  // Only the start is compared, which leaves the zone error's own wording free.
  EXPECT_TRUE(map_load_error_form(zone).starts_with("Zone(\"")) << map_load_error_form(zone);
  // Quotes inside the message must come out escaped.
  EXPECT_EQ(device_error_form({.kind = render::gpu::GpuInitErrorKind::NoAdapter, .error = "no \"vulkan\" driver"}),
            R"(NoAdapter("no \"vulkan\" driver"))");
  EXPECT_EQ(device_error_form({.kind = render::gpu::GpuInitErrorKind::NoDevice, .error = "lost"}), R"(Device("lost"))");
}

}  // namespace
}  // namespace fx_selftest
