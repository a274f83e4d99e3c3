#include "testkit/entity_text.h"

namespace testkit {

EntityText& EntityText::entity(std::initializer_list<Pair> pairs) {
  text_ += "{\n";
  for (const auto& [key, value] : pairs) {
    text_ += '"';
    text_ += key;
    text_ += "\" \"";
    text_ += value;
    text_ += "\"\n";
  }
  text_ += "}\n";
  return *this;
}

EntityText& EntityText::worldspawn(std::initializer_list<Pair> pairs) {
  text_ += "{\n\"classname\" \"worldspawn\"\n";
  for (const auto& [key, value] : pairs) {
    text_ += '"';
    text_ += key;
    text_ += "\" \"";
    text_ += value;
    text_ += "\"\n";
  }
  text_ += "}\n";
  return *this;
}

}  // namespace testkit
