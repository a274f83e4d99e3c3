// Texts a server sends the HUD (printed messages, obituaries, HUD element texts, chat) and lines of the
// shell's comma-separated tables: the expansion always gives valid UTF-8, the clipped form at most 150 bytes
// and a start of the full one, expanding with no replacements gives the text back, and a line always has a
// field.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "client/hud/fill.h"
#include "client/hud/text.h"
#include "input.h"
#include "util/utf8.h"

namespace {

const ui::UiAssets& strings() {
  static const ui::UiAssets store = [] {
    ui::UiAssets s;
    s.localized["MP_KILLED"] = std::make_shared<const std::string>("&&2 killed by &&1");
    s.localized["MP_SAYS"] = std::make_shared<const std::string>("&&1 says [{+talk}]");
    s.localized["MP_PLAIN"] = std::make_shared<const std::string>("plain");
    return s;
  }();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(std::span(data, size));
  const std::string shown = hud::localize_message(strings(), text);
  if (!util::is_valid_utf8(shown)) __builtin_trap();
  const std::string clipped = hud::localize_message_clipped(strings(), text);
  if (clipped.size() > hud::kClippedMessageBytes || !shown.starts_with(clipped)) __builtin_trap();
  if (hud::expand_bind_names(shown, {}) != shown) __builtin_trap();
  (void)hud::expand_bind_names(shown, {{"+talk", "T"}});
  (void)hud::find_bind_names(text);
  hud::HudStats stats;
  hud::warn_unlocalized(stats, shown);
  if (hud::fill::split_csv_line(text).empty()) __builtin_trap();
  return 0;
}
