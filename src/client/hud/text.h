// Server texts as the HUD draws them. A server sends printed messages, HUD element texts, obituaries and
// prompts as pieces: marker byte 0x14 makes the pieces after it localization keys, 0x15 literal text, and
// 0x16 protects the next piece (its own "&&1" placeholders are shown, never filled). Localized texts carry
// numbered placeholders "&&1" … "&&9" that the arguments fill in order of their number; texts may also
// name key bindings as "[{+activate}]", which the caller replaces with its own display texts.
//
//   const std::string shown = hud::localize_message(store, "MP_KILLED_BY\x15Bob");   // "Killed by Bob"
//   hud::warn_unlocalized(stats, shown);
//
// Server and player text is never used as a format string: pieces are placed as plain text. Client only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "client/hud/stats.h"
#include "client/ui/assets.h"
#include "util/string_hash.h"

namespace hud {

inline constexpr std::size_t kClippedMessageBytes = 150;

// The drawn text, valid UTF-8. Keys the store lacks, and keys of one byte, stay as they are.
std::string localize_message(const ui::UiAssets& store, std::string_view text);
// The same, cut to at most 150 bytes and never inside a character: the chat lines.
std::string localize_message_clipped(const ui::UiAssets& store, std::string_view text);

// The names of the "[{name}]" references, in order; a "[{" without a later "}]" ends the search.
std::vector<std::string_view> find_bind_names(std::string_view text);
// Each reference replaced by the text for its name; a name without one keeps its brackets.
std::string expand_bind_names(std::string_view text, const util::StringMap<std::string>& replacements);

// A text of two bytes or more, of capitals, digits and "_" only, with at least one "_": a string key that
// nothing translated.
bool looks_like_key(std::string_view text);

// Records a text that looks like a key nothing localized (upper case, digits and "_", with a "_") in the
// statistics, once per text, and warns about it through the call site's deduplication.
void warn_unlocalized(HudStats& stats, std::string_view text);

}  // namespace hud
