/*
 * Compares the expected menu names with a JSON report's entries and returns a text for each name
 * not found.
 */
#include "harness/stages/client_ui.h"

#include <algorithm>

#include <fmt/format.h>

#include "harness/stages/json_lists.h"

namespace harness::client_ui {

std::vector<std::string> missing_menus(std::span<const std::string_view> expected, const nlohmann::json& entries) {
  std::vector<std::string> texts;
  for (const std::string_view name : expected) {
    // Entries that are no array name nothing, so every expected menu then counts as missing.
    const bool named = entries.is_array() && std::ranges::any_of(entries, [&](const nlohmann::json& entry) {
      const nlohmann::json* menu = stages::member(entry, "menu");
      return menu != nullptr && menu->is_string() && menu->get_ref<const std::string&>() == name;
    });
    if (!named) texts.push_back(fmt::format("{} missing from the report", name));
  }
  return texts;
}

}  // namespace harness::client_ui
