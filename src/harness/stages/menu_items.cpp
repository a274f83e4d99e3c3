/*
 * Matches menu items, given as JSON, by shown text or by name, and makes labels for the matches.
 * Members of the wrong type and items that are not objects count as no match instead of raising an
 * error. matching_item_labels asks item_matches about each item in turn, so its labels keep the
 * input's order.
 */
#include "harness/stages/menu_items.h"

#include "devctrl/protocol.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace harness::stages {
namespace {

// The pointer refers to the string inside the item and must not outlive it.
const std::string* text_member(const nlohmann::json& item, std::string_view key) {
  if (!item.is_object()) return nullptr;
  const auto found = item.find(key);
  if (found == item.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

std::string member_text(const nlohmann::json& item, std::string_view key) {
  if (!item.is_object()) return "null";
  const auto found = item.find(key);
  return devctrl::protocol::to_text(found == item.end() ? nlohmann::json() : *found);
}

}  // namespace

// Either criterion is enough, and an empty one is skipped, so two empty ones match nothing. The
// shown text is trimmed before the comparison; the name is not.
bool item_matches(std::string_view text, std::string_view name, const nlohmann::json& item) {
  if (!text.empty()) {
    if (const std::string* shown = text_member(item, "text"); shown && util::iequals(util::trim_unicode(*shown), text)) {
      return true;
    }
  }
  if (!name.empty()) {
    if (const std::string* own = text_member(item, "name"); own && util::iequals(*own, name)) return true;
  }
  return false;
}

std::string item_label(const nlohmann::json& item) {
  std::string label = member_text(item, "name") + "/" + member_text(item, "text");
  const auto decoration = item.is_object() ? item.find("decoration") : item.end();
  // Only the boolean true adds the suffix; an absent flag or the number 1 does not.
  if (decoration != item.end() && decoration->is_boolean() && decoration->get<bool>()) label += " (decoration)";
  return label;
}

std::vector<std::string> matching_item_labels(const nlohmann::json& items, std::string_view name, std::string_view text) {
  std::vector<std::string> labels;
  if (!items.is_array()) return labels;
  for (const nlohmann::json& item : items) {
    if (item_matches(text, name, item)) labels.push_back(item_label(item));
  }
  return labels;
}

}  // namespace harness::stages
