// A map's entity string written in code: blocks of quoted key/value pairs in the order given, as a map's
// clip map carries them. The first block is whatever the test adds first (a worldspawn, usually).
//
//   const std::string text = testkit::EntityText()
//                                .entity({{"classname", "worldspawn"}, {"gravity", "600"}})
//                                .entity({{"classname", "weapon_rifle_mp"}, {"origin", "10 20 0"}})
//                                .text();
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace testkit {

class EntityText {
 public:
  using Pair = std::pair<std::string_view, std::string_view>;
  EntityText& entity(std::initializer_list<Pair> pairs);
  // A worldspawn with the pairs after its classname.
  EntityText& worldspawn(std::initializer_list<Pair> pairs = {});
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace testkit
