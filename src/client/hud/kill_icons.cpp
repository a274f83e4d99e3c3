/*
 * Fills the kill icon table from the weapon names of a frame. Each new name is looked up in the
 * content once and its result is stored even when no icon was found, so the lookup and its log
 * line are not repeated for that name.
 */
#include "client/hud/kill_icons.h"

#include "assets/zone/material.h"
#include "logging/log.h"

namespace hud::fill {
namespace {

constexpr std::string_view kTarget = "orvik::hud::fill";
constexpr std::string_view kNoWeapon = "none";

KillIcon resolve(const content::ContentRegistry& content, const std::string& name) {
  namespace roles = assets::zone::weapon_roles;
  // The lookup comes before the test for "none", so a content weapon of that name would still
  // supply its icon.
  const auto weapon = content::find_weapon(content, name);
  // "none" is the server's word for a death by no weapon (a suicide, a team change): the death icon, silently.
  if (!weapon && name == kNoWeapon) return {};
  if (!weapon) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "kill-weapon", kTarget, "obituary weapon is not in the content, the death icon is used",
                  {{"weapon", std::string_view(name)}});
    return {};
  }
  const auto& icon = weapon->refs.kill_icon;
  if (!icon || !icon->name) {
    static logging::dedup::DedupSite site;
    logging::debug(site, "kill-icon", kTarget, "weapon has no kill icon, the death icon is used",
                   {{"weapon", std::string_view(name)}});
    return {};
  }
  return {.material = *icon->name,
          .aspect_class = static_cast<std::int32_t>(roles::kill_icon_aspect(weapon->numbers)),
          .mirrored = roles::kill_icon_flip(weapon->numbers) != 0};
}

}  // namespace

void kill_icon(std::span<const std::optional<std::string>> names, const content::ContentRegistry& content,
               KillIconTable& table) {
  for (const std::optional<std::string>& name : names) {
    // Known names are skipped before the size check, so they still work with a full table and do
    // not count as overflow. A refused name is not remembered and counts again each time it comes.
    if (!name || name->empty() || table.icons.contains(*name)) continue;
    if (table.icons.size() >= kKillIconLimit) {
      ++table.overflow;
      continue;
    }
    table.icons.emplace(*name, resolve(content, *name));
  }
}

// Null means the name was never added; an entry without a material means it was resolved and has
// no icon.
const KillIcon* find_kill_icon(const KillIconTable& table, std::string_view name) {
  const auto found = table.icons.find(name);
  return found == table.icons.end() ? nullptr : &found->second;
}

}  // namespace hud::fill
