/*
 * Finds menu items in a JSON list by wording, by name or by position, and labels them for
 * messages. Entries of the wrong shape are passed over, so one odd item doesn't stop the search
 * through the rest.
 */
#include "harness/stages/common/menu_items.h"

#include <bit>
#include <cstdint>

#include "harness/stages/common/json_lists.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace harness::stages {
namespace {

const std::string* text_member(const nlohmann::json& item, std::string_view key) {
  if (!item.is_object()) return nullptr;
  const auto found = item.find(key);
  if (found == item.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// Doubles as integers that sort in the total order: negatives below positives, -0 below +0, NaNs at the ends.
std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  // For a negative value the shift yields a mask of every bit but the sign, and the XOR reverses
  // the order of the negatives. -0.0 becomes -1, just below the 0 of +0.0; positive values keep
  // their bits.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

}  // namespace

bool item_matches(std::string_view text, std::string_view name, const nlohmann::json& item) {
  if (!text.empty()) {
    // Only the shown text is trimmed; `text` itself and the item's name are compared as they come.
    if (const std::string* shown = text_member(item, "text"); shown && util::iequals(util::trim_unicode(*shown), text)) {
      return true;
    }
  }
  if (!name.empty()) {
    if (const std::string* own = text_member(item, "name"); own && util::iequals(*own, name)) return true;
  }
  return false;
}

std::string name_text_label(const nlohmann::json& item) {
  std::string label = member_text(item, "name") + "/" + member_text(item, "text");
  const auto decoration = item.is_object() ? item.find("decoration") : item.end();
  if (decoration != item.end() && decoration->is_boolean() && decoration->get<bool>()) label += " (decoration)";
  return label;
}

std::vector<std::string> matching_item_labels(const nlohmann::json& items, std::string_view name, std::string_view text) {
  std::vector<std::string> labels;
  if (!items.is_array()) return labels;
  for (const nlohmann::json& item : items) {
    // item_matches takes the text first, this function the name first; swapped arguments would
    // still compile.
    if (item_matches(text, name, item)) labels.push_back(name_text_label(item));
  }
  return labels;
}

std::optional<nlohmann::json> item_at(const nlohmann::json& items, double x, double y) {
  if (!items.is_array()) return std::nullopt;
  const nlohmann::json* best = nullptr;
  std::int64_t best_area = 0;
  for (const nlohmann::json& item : items) {
    if (!item.is_object()) continue;
    const auto rect = item.find("rect");
    if (rect == item.end() || !rect->is_array()) continue;
    double numbers[4];
    std::size_t count = 0;
    for (const nlohmann::json& entry : *rect) {
      if (!entry.is_number()) continue;
      if (count < 4) numbers[count] = entry.get<double>();
      // Counting goes on past four so that a fifth number rejects the rectangle instead of being
      // cut off.
      ++count;
    }
    if (count != 4) continue;
    const auto [left, top, w, h] = numbers;
    // Written as a negated whole so that a NaN, which fails every comparison, skips the item.
    if (!(left <= x && x <= left + w && top <= y && y <= top + h)) continue;
    const std::int64_t area = total_order_key(w * h);
    // Strictly smaller, so the earlier of two equal areas stays.
    if (best == nullptr || area < best_area) {
      best = &item;
      best_area = area;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace harness::stages
