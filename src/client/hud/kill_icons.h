// The kill feed's weapon icons: the shell's table from weapon name to icon, filled once per name from the
// content so that a drawn feed line never looks a weapon up, and a weapon without an icon is reported once
// rather than on every obituary. Entries are only added; a map change keeps them.
//
//   hud::fill::kill_icon(frame_obituary_weapons, registry, view.kill_icons);
//   const hud::fill::KillIcon* icon = hud::fill::find_kill_icon(view.kill_icons, "rifle_mp");
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "content/registry.h"
#include "util/string_hash.h"

namespace hud::fill {

struct KillIcon {
  std::optional<std::string> material;  // none: the feed draws the means-of-death icon
  std::int32_t aspect_class = 0;
  bool mirrored = false;
  bool operator==(const KillIcon&) const = default;
};

// Weapon names come from the server, so the table holds a bounded number of them; names past the bound are
// not looked up, not kept, and counted.
inline constexpr std::size_t kKillIconLimit = 256;

struct KillIconTable {
  util::StringMap<KillIcon> icons;
  std::uint64_t overflow = 0;  // names refused because the table was full
};

// Resolves each new, non-empty name of the frame's obituaries and adds its entry; a weapon the content lacks
// warns once, one without an icon says so at debug level, both under the call site's deduplication.
void kill_icon(std::span<const std::optional<std::string>> names, const content::ContentRegistry& content,
               KillIconTable& table);

const KillIcon* find_kill_icon(const KillIconTable& table, std::string_view name);

}  // namespace hud::fill
