// The install's hardware-preset table: a byte for the processor count, the adapter name up to the first
// line feed, then the table. A choice always has both lines, and its settings are pairs of the table's
// cells, so there are never more of them than cells.
#include <cstdint>
#include <span>
#include <string_view>

#include "client/configure/hardware_preset.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t processors = data[0];
  const auto parts = fuzz::split(fuzz::as_text(std::span(data + 1, size - 1)), '\n', 2);
  const std::string_view adapter = parts[0];
  const std::string_view table = parts.size() > 1 ? parts[1] : std::string_view();
  const auto choice = configure::pick_hardware_preset(table, adapter, processors);
  if (!choice) return 0;
  if (!choice->cpu_line.starts_with("configure_mp.csv: using CPU configuration ") ||
      !choice->gpu_line.starts_with("configure_mp.csv: using GPU configuration \"")) {
    __builtin_trap();
  }
  std::size_t cells = 0;
  for (const auto& row : configure::preset_rows(table)) cells += row.size();
  if (choice->settings.size() > cells) __builtin_trap();
  return 0;
}
