// Texts the menus take from the user-interface zones: the first byte picks the menu script language (item and
// menu actions) or an arena file, cut at '}' as the asset store cuts it. Every command has a word, and an
// arena block that names a map gives a map name.
#include <cstdint>
#include <span>
#include <string_view>

#include "client/ui/assets.h"
#include "client/ui/script.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::as_text(std::span(data + 1, size - 1));
  if ((data[0] & 1) == 0) {
    for (const ui::script::Command& command : ui::script::parse(text)) {
      if (command.empty()) __builtin_trap();
      (void)ui::script::word_count(command.front());
    }
    return 0;
  }
  for (const std::string_view block : fuzz::split(text, '}', 64)) {
    if (auto arena = ui::assets::parse_arena_block(block)) (void)arena->second.size();
    (void)ui::assets::arena_value(block, "map");
  }
  return 0;
}
