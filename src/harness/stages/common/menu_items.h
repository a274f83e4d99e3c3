// Menu items as the client's control channel shows them in its "menu" state section (JSON objects with
// "name", "text", "menu", "visible", "decoration" and "rect"): matching them by what the player reads or
// by name, the item under a point, and the labels failure texts list them by.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace harness::stages {

// True when `text` is not empty and the item's "text", white space trimmed at both ends, equals it
// ignoring ASCII case, or when `name` is not empty and the item's "name" equals it ignoring ASCII case.
// A missing or non-text member never matches; both wanted values empty never match.
bool item_matches(std::string_view text, std::string_view name, const nlohmann::json& item);

// "{name}/{text}" with both written as compact JSON (a string keeps its quotes, a missing member is null),
// then " (decoration)" when the item's "decoration" is true.
std::string name_text_label(const nlohmann::json& item);

// One label per item that item_matches accepts, in list order: "{name}/{text}" with both written as
// compact JSON (a string keeps its quotes, a missing member is null), then " (decoration)" when the item's
// "decoration" is true.
std::vector<std::string> matching_item_labels(const nlohmann::json& items, std::string_view name, std::string_view text);

// Of the items whose "rect" holds exactly four numbers x, y, w, h (other entries skipped) and contains the
// point, edges included, the one of the smallest area w * h (in the total order of doubles), the earliest
// among equal areas: the button inside a panel rather than the panel. Nothing when no item is there.
std::optional<nlohmann::json> item_at(const nlohmann::json& items, double x, double y);

}  // namespace harness::stages
