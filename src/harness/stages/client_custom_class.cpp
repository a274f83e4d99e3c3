#include "harness/stages/client_custom_class.h"

#include "devctrl/protocol.h"
#include "harness/stages/json_lists.h"
#include "harness/stages/menu_items.h"

namespace harness::client_custom_class {

std::vector<std::string> describe_items(const nlohmann::json& items) {
  std::vector<std::string> texts;
  if (!items.is_array()) return texts;
  for (const nlohmann::json& item : items) {
    const auto rect = item.is_object() ? item.find("rect") : item.end();
    texts.push_back(stages::item_label(item) + " at " + devctrl::protocol::to_text(rect == item.end() ? nlohmann::json() : *rect));
  }
  return texts;
}

std::vector<nlohmann::json> undecorated_items(const nlohmann::json& items) {
  std::vector<nlohmann::json> kept;
  if (!items.is_array()) return kept;
  for (const nlohmann::json& item : items) {
    if (stages::is_false(item, "decoration")) kept.push_back(item);
  }
  return kept;
}

std::vector<nlohmann::json> visible_items_of(std::span<const nlohmann::json> lists, std::string_view menu) {
  std::vector<nlohmann::json> kept;
  for (const nlohmann::json& items : lists) {
    if (!items.is_array()) continue;
    for (const nlohmann::json& item : items) {
      const nlohmann::json* name = stages::member(item, "menu");
      const bool in_menu = name != nullptr && name->is_string() && name->get_ref<const std::string&>() == menu;
      if (in_menu && stages::is_true(item, "visible")) kept.push_back(item);
    }
  }
  return kept;
}

}  // namespace harness::client_custom_class
