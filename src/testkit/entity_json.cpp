/*
 * Appends objects to a JSON array and returns the builder so that calls chain. The named kinds
 * only assemble their members and go through row(), which checks nothing.
 */
#include "testkit/entity_json.h"

#include <utility>

namespace testkit {

EntityJson& EntityJson::row(nlohmann::json object) {
  list_.push_back(std::move(object));
  return *this;
}

EntityJson& EntityJson::model(const std::array<double, 3>& origin, std::int64_t number) {
  return row({{"kind", "script_model"}, {"origin", origin}, {"number", number}});
}

EntityJson& EntityJson::actor(const std::array<double, 3>& origin, std::int64_t number) {
  return row({{"kind", "script_model"}, {"origin", origin}, {"number", number}, {"actor", true}});
}

}  // namespace testkit
