/*
 * Appends brace-enclosed blocks to one string, a quoted pair to a line, copying the views at once.
 * Nothing is escaped, so a quote inside a key or value would end it early.
 */
#include "testkit/entity_text.h"

namespace testkit {
namespace {

void append_pairs(std::string& text, std::initializer_list<EntityText::Pair> pairs) {
  for (const auto& [key, value] : pairs) {
    text += '"';
    text += key;
    text += "\" \"";
    text += value;
    text += "\"\n";
  }
}

}  // namespace

EntityText& EntityText::entity(std::initializer_list<Pair> pairs) {
  text_ += "{\n";
  append_pairs(text_, pairs);
  text_ += "}\n";
  return *this;
}

EntityText& EntityText::worldspawn(std::initializer_list<Pair> pairs) {
  text_ += "{\n";
  append_pairs(text_, {{"classname", "worldspawn"}});
  append_pairs(text_, pairs);
  text_ += "}\n";
  return *this;
}

}  // namespace testkit
