// The text forms the headless runs (the effects self-test, the view-model tour) write into their failure
// texts when they cannot start: the map load's failure, Zone(…), Io(…) or NoWorld, and the graphics
// device's, NoAdapter(…) or Device(…), each carrying its message as a quoted text.
#pragma once

#include <string>

#include "render/gpu/context.h"
#include "render/world/world.h"

namespace fx_selftest {

std::string map_load_error_form(const render::WorldLoadError& error);
std::string device_error_form(const render::gpu::GpuInitError& error);

}  // namespace fx_selftest
