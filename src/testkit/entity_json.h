// A client's entity list as JSON, written in code: one object a row with the members a test names, in the
// order given. Rows say what the stage checks read (kind, origin, actor, number); a row can leave any of
// them out or give one of another kind.
//
//   const nlohmann::json list = testkit::EntityJson()
//                                   .model({58, 2112.5, 0}, 12)
//                                   .row({{"kind", "player"}, {"actor", true}})
//                                   .list();
#pragma once

#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace testkit {

class EntityJson {
 public:
  // Any object.
  EntityJson& row(nlohmann::json object);
  // A "script_model" at the origin with that entity number.
  EntityJson& model(const std::array<double, 3>& origin, std::int64_t number);
  // The same standing in for an actor ("actor": true).
  EntityJson& actor(const std::array<double, 3>& origin, std::int64_t number);
  const nlohmann::json& list() const { return list_; }

 private:
  nlohmann::json list_ = nlohmann::json::array();
};

}  // namespace testkit
