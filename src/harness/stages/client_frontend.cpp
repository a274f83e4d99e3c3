/*
 * Sorts through a JSON list of menu items: one function describes those with a blank value, the
 * other copies those flagged as shown choices. Both keep the list's order and give an empty result
 * when the input is no array.
 */
#include "harness/stages/client_frontend.h"

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/stages/json_lists.h"
#include "util/utf8.h"

namespace harness::client_frontend {

using Json = nlohmann::json;

std::vector<std::string> blank_choice_list(const Json& items) {
  std::vector<std::string> texts;
  if (!items.is_array()) return texts;
  for (const Json& item : items) {
    const Json* value = stages::member(item, "value");
    // A missing or numeric value counts as blank too.
    if (value != nullptr && value->is_string() && !util::trim_unicode(value->get_ref<const std::string&>()).empty()) continue;
    texts.push_back(fmt::format("{} {}", stages::member_text(item, "name"), stages::member_text(item, "text")));
  }
  return texts;
}

std::vector<Json> visible_choice_items(const Json& items) {
  std::vector<Json> kept;
  if (!items.is_array()) return kept;
  for (const Json& item : items) {
    if (stages::is_true(item, "visible") && stages::is_true(item, "choice")) kept.push_back(item);
  }
  return kept;
}

}  // namespace harness::client_frontend
