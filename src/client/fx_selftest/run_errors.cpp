/*
 * Writes an error as its variant name around the quoted message, choosing the name by the error's
 * kind.
 */
#include "client/fx_selftest/run_errors.h"

#include "util/text_form.h"

namespace fx_selftest {

std::string map_load_error_form(const render::WorldLoadError& error) {
  switch (error.kind()) {
    case render::WorldLoadErrorKind::Zone:
      return util::variant_form("Zone", util::quoted_form(error.text()));
    case render::WorldLoadErrorKind::Io:
      return util::variant_form("Io", util::quoted_form(error.text()));
    case render::WorldLoadErrorKind::NoGfxWorld:
      break;
  }
  // Reached by the kind without a message, hence the bare name.
  return "NoWorld";
}

std::string device_error_form(const render::gpu::GpuInitError& error) {
  // Any kind other than `NoAdapter` is written as "Device".
  const bool no_adapter = error.kind == render::gpu::GpuInitErrorKind::NoAdapter;
  return util::variant_form(no_adapter ? "NoAdapter" : "Device", util::quoted_form(error.error));
}

}  // namespace fx_selftest
