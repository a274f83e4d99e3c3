/*
 * Copies the shell's signed display sizes and refresh rates into the unsigned lists a TablesView
 * hands out.
 */
#include "client/shell/tables_view.h"

#include <algorithm>

namespace shell {

TablesView::TablesView(const Shell& shell) : shell_(shell) {
  for (const DisplayMode& mode : shell.display_modes) {
    // Clamped before the cast: a width of -1 would otherwise become 4294967295.
    modes_.push_back({static_cast<std::uint32_t>(std::max(mode.width, 0)),
                      static_cast<std::uint32_t>(std::max(mode.height, 0))});
  }
  for (const std::int32_t rate : shell.refresh_rates) rates_.push_back(static_cast<std::uint32_t>(std::max(rate, 0)));
}

}  // namespace shell
