#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/script/testing/script_runner.h"

namespace server::script {
namespace {

using testing::ScriptRunner;

// The keys as text, an int key as "#n".
std::vector<std::string> keys_of(std::string_view body) {
  ScriptRunner run("value() { " + std::string(body) + " }");
  const auto v = run.call("value");
  std::vector<std::string> out;
  if (!v || v->kind() != gsc::ValueKind::Array) {
    ADD_FAILURE() << body << ": " << (run.errors.empty() ? "not an array" : run.errors.front());
    return out;
  }
  std::int32_t expected_key = 0;
  for (const auto& entry : v->array().items()) {
    EXPECT_TRUE(entry.key.is_int() && entry.key.int_key() == expected_key++);
    const gsc::Value& key = entry.value;
    out.push_back(key.kind() == gsc::ValueKind::Int ? "#" + std::to_string(key.as_int()) : std::string(key.text().view()));
  }
  return out;
}

TEST(GetArrayKeys, NewestFirstWithTheKeysKinds) {
  struct Case {
    std::string_view body;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"a = []; a[\"x\"] = 1; a[5] = 2; return getarraykeys(a);", {"#5", "x"}},
      {"a = []; return getarraykeys(a);", {}},
      {"a = []; a[0] = \"p\"; a[1] = \"q\"; a[2] = \"r\"; return getarraykeys(a);", {"#2", "#1", "#0"}},
      // A list that loses an entry from its middle and then takes a text key keeps its order.
      {"a = []; a[0] = 1; a[1] = 2; a[2] = 3; a[1] = undefined; a[\"s\"] = 4; return getarraykeys(a);",
       {"s", "#2", "#0"}},
      // The source is unchanged: its keys read twice are the same.
      {"a = []; a[\"b\"] = 1; a[\"c\"] = 2; k = getarraykeys(a); return getarraykeys(a);", {"c", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(keys_of(c.body), c.keys);
  }
}

TEST(GetArrayKeys, RefusesWhatIsNotAnArray) {
  for (const std::string_view arg : {"1", "\"text\"", "undefined"}) {
    SCOPED_TRACE(arg);
    const auto v = testing::evaluate("getarraykeys(" + std::string(arg) + ")");
    EXPECT_FALSE(v.has_value());
  }
}

}  // namespace
}  // namespace server::script
