// The HUD view fill, once per client frame after the newest snapshot is applied: it copies what the menus and
// the HUD frame draw out of the snapshot and the config strings into the shell's HudView. Also key names and
// table lines as the shell's hint texts and table readers use them: whether a text names a bindable key (the
// console's bind command refuses others), the localization key of a key's display text, and the fields of one
// comma-separated line. Client only.
//
//   hud::fill::fill_view({&game_state, newest_frame, is_connected}, shell.hud_view, clock_ms, view_record);
//   const std::string key = hud::fill::key_label("space");                 // "KEY_SPACE"
//   const auto fields = hud::fill::split_csv_line(R"(a, "b, c" ,d)");      // "a", "b, c", "d"
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/hud/view.h"
#include "client/input/key_names.h"
#include "net/game_state.h"
#include "net/snapshot.h"

namespace hud::fill {

// What the fill reads of the client game state.
struct FillSource {
  const net::ui::GameState* game_state = nullptr;  // config strings, scores, objectives
  const net::SnapshotFrame* newest = nullptr;      // none before the first snapshot
  bool is_connected = false;                       // live or playing a demo
};

// The game state's view record: the eye position, when bit 0 of `flags` says it holds one.
struct ViewRecord {
  std::uint32_t flags = 0;
  std::array<float, 3> eye{};
};

// A snapshot without a follow record carries no view mode: it reads as mode 2, no kill-cam and no followed
// player. A steady game allocates nothing here.
void fill_view(const FillSource& source, HudView& view, std::int32_t clock_ms, const ViewRecord& record);

// The input module's test, the one the bind commands refuse keys by.
inline bool is_key_name(std::string_view text) { return input::is_key_name(text); }

// The name with a to z in capitals, after "KEY_" unless it is one character or starts with "pad_" as given.
std::string key_label(std::string_view name);

// The fields of a line without its line break, each trimmed of Unicode white space; at least one. A double
// quote opens or closes quoting wherever it stands (and is dropped), two inside quotes give one, a comma
// inside quotes is text, and an unclosed quote runs to the end of the line.
std::vector<std::string> split_csv_line(std::string_view line);

}  // namespace hud::fill
