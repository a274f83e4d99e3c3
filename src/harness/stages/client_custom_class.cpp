#include "harness/stages/client_custom_class.h"

#include "devctrl/protocol.h"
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

}  // namespace harness::client_custom_class
