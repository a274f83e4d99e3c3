#include "gsc/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <variant>

#include "gsc/compile_error.h"
#include "gsc/ops.h"
#include "util/check.h"

namespace gsc {
namespace {

ArrayKey ik(std::int32_t i) { return ArrayKey::from_int(i); }
ArrayKey tk(std::string_view s) { return ArrayKey::from_text(value::make_text(s)); }
Value str(std::string_view s) { return value::new_string(s); }

struct Counts {
  std::uint32_t containers = value::live_containers();
  std::uint32_t variables = value::live_variables();
  std::int64_t containers_delta() const { return std::int64_t{value::live_containers()} - containers; }
  std::int64_t variables_delta() const { return std::int64_t{value::live_variables()} - variables; }
};

std::vector<std::string> keys_of(const Value& array) {
  std::vector<std::string> out;
  for (const auto& e : array.array().items()) {
    out.push_back(e.key.is_int() ? std::to_string(e.key.int_key()) : "'" + std::string(e.key.text().view()) + "'");
  }
  return out;
}

TEST(ScriptValue, TypeNamesAndPayloads) {
  struct Case {
    Value v;
    std::string_view name;
  };
  const Case cases[] = {
      {Value(), "undefined"},
      {Value::make_int(-5), "int"},
      {Value::make_float(0.5f), "float"},
      {str("x"), "string"},
      {Value::make_text(ValueKind::LocalizedString, value::make_text("MP_X")), "localized string"},
      {Value::make_vector(1, 2, 3), "vector"},
      {value::new_array(), "array"},
      {value::new_object(3, 0), "entity"},
      {value::new_object(2048, 1), "entity"},
      {value::new_object(0, 3), "entity"},
      {value::new_struct(), "object"},
      {value::new_object(0, 5), "object"},
      {Value::make_function(7), "function"},
      {Value::make_text(ValueKind::Animation, value::make_text("pb_stand")), "animation"},
      {Value::make_text(ValueKind::AnimTree, value::make_text("multiplayer")), "animtree"},
      {Value::make_reference(RefTarget{}), "reference"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value::type_name(c.v), c.name);
  }
  // An animation prints its kind, not its name.
  EXPECT_EQ(value::print_text(cases[13].v), "animation");
  EXPECT_EQ(Value::make_vector(1, -2, 3.5f).as_vector(), (Vec3{1, -2, 3.5f}));
  EXPECT_EQ(Value::make_int(-2147483647 - 1).as_int(), -2147483647 - 1);
  EXPECT_EQ(Value::make_function(-1).as_function(), -1);
}

TEST(ScriptValue, CopiesShareTextsAndDeepCopyReferences) {
  const Value a = str("shared");
  const Value b = a;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(&a.text(), &b.text());
  EXPECT_EQ(a.text().refs, 2u);

  RefTarget target;
  target.base = RefTarget::Base::Field;
  const Value obj = value::new_struct();
  target.object = obj.object_handle();
  target.field = value::make_text("f");
  target.path = {ik(1), tk("k")};
  Value r1 = Value::make_reference(std::move(target));
  Value r2 = r1;
  EXPECT_NE(&r1.reference(), &r2.reference());
  r2.reference().path.push_back(ik(9));
  EXPECT_EQ(r1.reference().path.size(), 2u);
  EXPECT_EQ(r1.reference().object.get(), r2.reference().object.get());
  EXPECT_EQ(obj.object().refs, 3u);

  Value moved = std::move(r1);
  EXPECT_TRUE(r1.is_undefined());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.kind(), ValueKind::Reference);
}

TEST(ScriptArray, KeysKeepInsertionOrderAndKindsNeverMatch) {
  Value a = value::new_array();
  ScriptArray& arr = value::make_unique_array(a);
  value::array_set(arr, ik(1), str("int one"));
  value::array_set(arr, tk("1"), str("text one"));
  value::array_set(arr, tk("b"), Value::make_int(3));
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"1", "'1'", "'b'"}));
  EXPECT_EQ(value::array_get(arr, ik(1))->text().view(), "int one");
  EXPECT_EQ(value::array_get(arr, tk("1"))->text().view(), "text one");

  value::array_remove(arr, ik(1));
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"'1'", "'b'"}));
  EXPECT_EQ(value::array_get(arr, tk("b"))->as_int(), 3);
  EXPECT_EQ(value::array_get(arr, ik(1)), nullptr);

  // Replacing keeps the position; Undefined for a missing key adds nothing.
  value::array_set(arr, tk("1"), Value::make_int(10));
  value::array_set(arr, ik(77), Value());
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"'1'", "'b'"}));
  EXPECT_EQ(value::array_get(arr, tk("1"))->as_int(), 10);
}

TEST(ScriptArray, LargeArraysFindEveryKeyAfterRemovals) {
  // Past a handful of entries lookups go through the hash index; removals shift positions under it.
  Value a = value::new_array();
  ScriptArray& arr = value::make_unique_array(a);
  constexpr int kCount = 300;
  for (int i = 0; i < kCount; ++i) {
    value::array_set(arr, ik(i), Value::make_int(i * 10));
    value::array_set(arr, tk("k" + std::to_string(i)), Value::make_int(-i));
  }
  for (int i = 0; i < kCount; i += 3) value::array_remove(arr, ik(i));
  value::array_remove(arr, tk("k0"));
  for (int i = 0; i < kCount; ++i) {
    const Value* v = value::array_get(arr, ik(i));
    if (i % 3 == 0) {
      EXPECT_EQ(v, nullptr) << i;
    } else {
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(v->as_int(), i * 10);
    }
    const Value* t = value::array_get(arr, tk("k" + std::to_string(i)));
    if (i == 0) {
      EXPECT_EQ(t, nullptr);
    } else {
      ASSERT_NE(t, nullptr) << i;
      EXPECT_EQ(t->as_int(), -i);
    }
  }
  EXPECT_EQ(arr.size(), static_cast<std::size_t>(2 * kCount - kCount / 3 - 1));
  // Order: the surviving entries in the order they were added.
  EXPECT_EQ(arr.key_at(0), ik(1));
  EXPECT_EQ(arr.key_at(1), tk("k1"));
}

TEST(ScriptArray, RandomChangesMatchAnOrderedModel) {
  // Lists filled in order are searched by position, others by scanning or by hash; removals at either end,
  // in the middle and out-of-line keys move an array between those forms. Each step is checked in full.
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    Value a = value::new_array();
    ScriptArray& arr = value::make_unique_array(a);
    std::vector<std::pair<std::string, int>> model;  // keys as keys_of prints them, in entry order
    const int start = static_cast<int>(random() % 5) - 2;
    int next = start;
    for (int step = 0; step < 200; ++step) {
      const unsigned what = random() % 10;
      std::string key;
      ArrayKey k = ik(0);
      if (what < 5) {
        k = ik(next);  // the next key in line
        key = std::to_string(next++);
      } else if (what < 7) {
        const int i = static_cast<int>(random() % 40) - 5;
        k = ik(i);
        key = std::to_string(i);
      } else if (what < 8) {
        const std::string t = "t" + std::to_string(random() % 8);
        k = tk(t);
        key = "'" + t + "'";
      } else if (!model.empty()) {
        // Remove the first, the last or any entry.
        const std::size_t at = what == 8 ? (random() % 2 ? 0 : model.size() - 1) : random() % model.size();
        const std::string& victim = model[at].first;
        value::array_remove(arr, victim[0] == '\'' ? tk(victim.substr(1, victim.size() - 2)) : ik(std::stoi(victim)));
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        continue;
      } else {
        continue;
      }
      const int v = step;
      value::array_set(arr, k, Value::make_int(v));
      auto it = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
      if (it != model.end()) {
        it->second = v;
      } else {
        model.emplace_back(key, v);
      }
    }
    std::vector<std::string> keys;
    for (const auto& [key, v] : model) {
      keys.push_back(key);
      const ArrayKey k = key[0] == '\'' ? tk(key.substr(1, key.size() - 2)) : ik(std::stoi(key));
      const Value* found = value::array_get(arr, k);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(found->as_int(), v) << key;
    }
    EXPECT_EQ(keys_of(a), keys);
    for (int i = -10; i < 250; ++i) {
      const bool present = std::any_of(model.begin(), model.end(), [&](const auto& e) { return e.first == std::to_string(i); });
      EXPECT_EQ(value::array_get(arr, ik(i)) != nullptr, present) << i;
    }
  }
}

TEST(ScriptArray, ListsKeepOrderValuesAndCountsAsTheyChangeForm) {
  // A list of the keys 0 to 5 holds only its values; a change that leaves the keys consecutive keeps it so,
  // any other writes the keys out beside the values (and removing the odd key makes it a list again).
  // Values are texts, so that a value lost or kept twice on the way shows in the counts or under ASan.
  struct Step {
    bool remove;
    std::variant<std::int32_t, std::string_view> key;
  };
  struct Case {
    std::string_view name;
    std::vector<Step> steps;
    std::vector<std::string> keys;
    bool sequential;
  };
  const Case cases[] = {
      {"last removed", {{true, 5}}, {"0", "1", "2", "3", "4"}, true},
      {"first removed", {{true, 0}}, {"1", "2", "3", "4", "5"}, true},
      {"middle removed", {{true, 2}}, {"0", "1", "3", "4", "5"}, false},
      {"next in line added", {{false, 6}}, {"0", "1", "2", "3", "4", "5", "6"}, true},
      {"gap", {{false, 7}}, {"0", "1", "2", "3", "4", "5", "7"}, false},
      {"below the first", {{false, -1}}, {"0", "1", "2", "3", "4", "5", "-1"}, false},
      {"text key added and removed", {{false, "x"}, {true, "x"}}, {"0", "1", "2", "3", "4", "5"}, true},
      {"first removed and added again", {{true, 0}, {false, 0}}, {"1", "2", "3", "4", "5", "0"}, false},
      {"middle removed, then the rest of the tail", {{true, 3}, {true, 4}, {true, 5}}, {"0", "1", "2"}, true},
  };
  const auto key_of = [](const Step& s) {
    return s.key.index() == 0 ? ik(std::get<0>(s.key)) : tk(std::get<1>(s.key));
  };
  const auto text_of = [](const std::string& key) { return "v" + key; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Counts before;
    {
      Value a = value::new_array();
      ScriptArray& arr = value::make_unique_array(a);
      for (int i = 0; i < 6; ++i) value::array_set(arr, ik(i), str(text_of(std::to_string(i))));
      for (const Step& s : c.steps) {
        const std::string key = s.key.index() == 0 ? std::to_string(std::get<0>(s.key)) : "'" + std::string(std::get<1>(s.key)) + "'";
        value::array_set(arr, key_of(s), s.remove ? Value() : str(text_of(key)));
      }
      std::vector<std::string> keys = keys_of(a);
      for (std::string& k : keys) {
        if (k[0] == '\'') k = k.substr(1, k.size() - 2);
      }
      EXPECT_EQ(keys, c.keys);
      EXPECT_EQ(arr.sequential, c.sequential);
      EXPECT_EQ(before.variables_delta(), static_cast<std::int64_t>(c.keys.size()));
      for (const std::string& k : c.keys) {
        const Value* v = value::array_get(arr, k == "x" ? tk(k) : ik(std::stoi(k)));
        ASSERT_NE(v, nullptr) << k;
        EXPECT_EQ(v->text().view(), text_of(k == "x" ? "'x'" : k));
      }
      // A copy has the same entries in the same order, whichever form they are in.
      const Value copy = Value::make_array(value::copy_array(arr));
      EXPECT_EQ(keys_of(copy), keys_of(a));
    }
    EXPECT_EQ(before.variables_delta(), 0);
    EXPECT_EQ(before.containers_delta(), 0);
  }
}

TEST(ScriptArray, CopyOnWriteLeavesTheOtherVariableAlone) {
  Value a = value::new_array();
  for (int i = 0; i < 5; ++i) value::array_set(value::make_unique_array(a), ik(i), Value::make_int(i));
  const Counts before;
  Value b = a;  // plain assignment shares
  EXPECT_EQ(&a.array(), &b.array());
  EXPECT_EQ(before.containers_delta(), 0);

  const ArrayKey k0 = ik(0);
  ASSERT_TRUE(value::assign_path(b, std::span(&k0, 1), str("changed")));
  EXPECT_NE(&a.array(), &b.array());
  EXPECT_EQ(value::array_get(a.array(), ik(0))->as_int(), 0);
  EXPECT_EQ(value::array_get(b.array(), ik(0))->text().view(), "changed");
  // The copy is one more container holding five more variables.
  EXPECT_EQ(before.containers_delta(), 1);
  EXPECT_EQ(before.variables_delta(), 5);
}

TEST(ScriptArray, RebuiltLargeListsKeepTheirEntries) {
  // Filling a list appends by position, and the large entry buffers a dropped list leaves are reused by the
  // next one: what a later list holds must never depend on an earlier one, and the counts come back. Once
  // past the size from which buffers are kept, a later list takes the largest kept one whole, so it moves
  // once rather than at every doubling.
  const Counts before;
  std::size_t first_capacity = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Value v = value::new_array();
    ScriptArray& a = value::make_unique_array(v);
    for (int i = 0; i < 5000; ++i) {
      value::array_set(a, ik(i), Value::make_int(i * 3 + round));
      if (round > 0 && i == 2048) {
        EXPECT_EQ(a.dense.capacity(), first_capacity);
      }
    }
    if (round == 0) first_capacity = a.dense.capacity();
    value::array_set(a, ik(4999), Value::make_int(-1));  // a rewrite of the last entry adds nothing
    Value copy = Value::make_array(value::copy_array(a));
    EXPECT_EQ(before.variables_delta(), 10000);
    EXPECT_TRUE(a.sequential);
    for (const int i : {0, 1, 2047, 2048, 4998}) EXPECT_EQ(value::array_get(a, ik(i))->as_int(), i * 3 + round);
    EXPECT_EQ(value::array_get(copy.array(), ik(4999))->as_int(), -1);
    EXPECT_EQ(value::array_get(a, ik(5000)), nullptr);
  }
  EXPECT_EQ(before.variables_delta(), 0);
  EXPECT_EQ(before.containers_delta(), 0);
}

// Dropping a list releases exactly what each of its values owns, wherever among plain values the owning one
// stands: the count of a text, a list or an object goes back down, and a reference's box goes with its
// handle (LeakSanitizer sees one left behind).
TEST(ScriptArray, DroppedListsReleaseWhatTheirValuesOwn) {
  const StringHandle text = value::make_text("t");
  const Value list = value::new_array();
  const Value object = value::new_struct();
  const auto text_refs = [&] { return text->refs; };
  const auto object_refs = [&] { return object.object().refs; };
  struct Case {
    std::string_view name;
    std::function<Value()> make;
    std::function<std::uint32_t()> refs;  // the count of the record the value holds
  };
  const Case cases[] = {
      {"string", [&] { return Value::make_text(ValueKind::String, text); }, text_refs},
      {"localized string", [&] { return Value::make_text(ValueKind::LocalizedString, text); }, text_refs},
      {"animation", [&] { return Value::make_text(ValueKind::Animation, text); }, text_refs},
      {"anim tree", [&] { return Value::make_text(ValueKind::AnimTree, text); }, text_refs},
      {"array", [&] { return list; }, [&] { return list.array().refs; }},
      {"object", [&] { return object; }, object_refs},
      {"reference",
       [&] {
         RefTarget target;
         target.base = RefTarget::Base::Field;
         target.object = object.object_handle();
         target.field = text;
         return Value::make_reference(std::move(target));
       },
       object_refs},
  };
  const auto plain = [](std::size_t i) {
    switch (i % 4) {
      case 0: return Value::make_int(static_cast<std::int32_t>(i));
      case 1: return Value::make_float(0.5f);
      case 2: return Value::make_vector(1, 2, 3);
      default: return Value::make_function(7);
    }
  };
  for (const Case& c : cases) {
    for (const std::size_t at : {0u, 5u, 9u}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
      const std::uint32_t before = c.refs();
      ArrayValues values;
      for (std::size_t i = 0; i < 10; ++i) values.push_back(i == at ? c.make() : plain(i));
      EXPECT_EQ(c.refs(), before + 1);
      values.clear();
      EXPECT_TRUE(values.empty());
      EXPECT_EQ(c.refs(), before);
    }
  }
}

// Entries move by their bytes when the buffer grows or a gap closes: every text keeps exactly its owners,
// also when the entry appended at a full buffer is a copy of one in it.
TEST(ScriptArray, EntriesMovedByTheirBytesKeepTheirTexts) {
  const StringHandle text = value::make_text("shared");
  {
    ArrayEntries entries;
    entries.emplace_back(ArrayKey::from_text(text), Value::make_text(ValueKind::String, text));
    for (int i = 0; i < 40; ++i) {
      entries.push_back(entries[0]);  // at a full buffer too: the copy is made before the buffer moves
      EXPECT_EQ(text->refs, 1 + 2 * entries.size());
    }
    entries.erase(entries.begin() + 3);
    entries.erase(entries.end() - 1);
    EXPECT_EQ(entries.size(), 39u);
    EXPECT_EQ(text->refs, 1 + 2 * entries.size());
    ArrayEntries copy = entries;
    copy.erase(copy.begin());
    EXPECT_EQ(text->refs, 1 + 2 * (entries.size() + copy.size()));
    for (const ArrayEntry& e : copy) EXPECT_EQ(e.value.text().view(), "shared");
  }
  EXPECT_EQ(text->refs, 1u);
}

TEST(ScriptArray, AssignPathFailures) {
  struct Case {
    Value slot;
    std::string_view error;
  };
  const Case cases[] = {
      {str("abc"), "string characters cannot be individually changed"},
      {Value::make_vector(1, 2, 3), "vector components cannot be individually changed"},
      {Value::make_int(4), "int is not an array"},
      {value::new_struct(), "object is not an array"},
      {Value::make_text(ValueKind::LocalizedString, value::make_text("X")), "localized string is not an array"},
  };
  const ArrayKey keys[] = {ik(0), ik(1)};
  for (const auto& c : cases) {
    for (std::size_t n = 1; n <= 2; ++n) {
      SCOPED_TRACE(std::string(c.error) + " keys " + std::to_string(n));
      Value slot = c.slot;
      const auto r = value::assign_path(slot, std::span(keys, n), Value::make_int(1));
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(slot.kind(), c.slot.kind());
    }
  }
  // The failure one level down is handed back, and the array on the way is left as it was.
  Value outer = value::new_array();
  value::array_set(value::make_unique_array(outer), ik(0), Value::make_int(5));
  const auto r = value::assign_path(outer, keys, Value::make_int(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "int is not an array");
  EXPECT_EQ(outer.array().size(), 1u);
}

TEST(ScriptArray, AssignPathCreatesAndRemoves) {
  const Counts before;
  {
    Value v;
    const ArrayKey keys[] = {tk("a"), ik(2)};
    ASSERT_TRUE(value::assign_path(v, keys, Value::make_int(9)));
    EXPECT_EQ(before.containers_delta(), 2);
    EXPECT_EQ(before.variables_delta(), 2);
    const Value* inner = value::array_get(v.array(), tk("a"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(value::array_get(inner->array(), ik(2))->as_int(), 9);

    // Undefined removes the element; the emptied inner array stays in its entry.
    ASSERT_TRUE(value::assign_path(v, keys, Value()));
    EXPECT_TRUE(value::array_get(v.array(), tk("a"))->array().empty());
    EXPECT_EQ(before.variables_delta(), 1);

    // No keys: the slot itself takes the value.
    ASSERT_TRUE(value::assign_path(v, {}, Value::make_int(3)));
    EXPECT_EQ(v.as_int(), 3);
  }
  EXPECT_EQ(before.containers_delta(), 0);
  EXPECT_EQ(before.variables_delta(), 0);
}

TEST(ScriptArray, AssignPathOfAnyLengthAndSelfAssignment) {
  // A path is walked without recursion; a long one must neither crash nor leak.
  const Counts before;
  {
    std::vector<ArrayKey> keys;
    for (int i = 0; i < 100000; ++i) keys.push_back(ik(0));
    Value v;
    ASSERT_TRUE(value::assign_path(v, keys, Value::make_int(1)));
    EXPECT_EQ(before.containers_delta(), 100000);
  }
  EXPECT_EQ(before.containers_delta(), 0);
  EXPECT_EQ(before.variables_delta(), 0);

  // a[0] = a stores the array as it was before the store.
  Value a = value::new_array();
  value::array_set(value::make_unique_array(a), ik(5), Value::make_int(5));
  const ArrayKey k0 = ik(0);
  ASSERT_TRUE(value::assign_path(a, std::span(&k0, 1), a));
  const Value* inner = value::array_get(a.array(), ik(0));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->array().size(), 1u);
  EXPECT_EQ(a.array().size(), 2u);
}

TEST(ScriptObject, FieldsAndFieldPaths) {
  const Counts before;
  {
    Value o = value::new_struct();
    ScriptObject& obj = o.object();
    EXPECT_EQ(before.containers_delta(), 1);
    value::set_field(obj, "health", Value::make_int(100));
    value::set_field(obj, "health", Value::make_int(90));
    EXPECT_EQ(before.variables_delta(), 1);
    EXPECT_EQ(value::get_field(obj, "health")->as_int(), 90);
    EXPECT_FALSE(value::get_field(obj, "Health"));  // names match by bytes

    value::set_field(obj, "missing", Value());
    EXPECT_EQ(before.variables_delta(), 1);
    value::set_field(obj, "health", Value());
    EXPECT_FALSE(value::get_field(obj, "health"));
    EXPECT_EQ(before.variables_delta(), 0);

    // Through a path: the field and its array come into being; an error leaves no field behind.
    const StringHandle list = value::make_text("list");
    const ArrayKey k3 = ik(3);
    ASSERT_TRUE(value::assign_field_path(obj, list, std::span(&k3, 1), str("x")));
    EXPECT_EQ(value::array_get(value::get_field(obj, "list")->array(), ik(3))->text().view(), "x");
    EXPECT_EQ(before.variables_delta(), 2);
    EXPECT_EQ(before.containers_delta(), 2);

    const ArrayKey kz = ik(0);
    const auto none = value::assign_field_path(obj, value::make_text("nothing"), std::span(&kz, 1), Value());
    ASSERT_TRUE(none);
    // The new field holds an empty array (the undefined element was removed, the array stays).
    EXPECT_EQ(value::get_field(obj, "nothing")->kind(), ValueKind::Array);

    value::set_field(obj, "count", Value::make_int(1));
    const auto bad = value::assign_field_path(obj, value::make_text("count"), std::span(&kz, 1), Value::make_int(2));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "int is not an array");
    EXPECT_EQ(value::get_field(obj, "count")->as_int(), 1);

    const auto plain = value::assign_field_path(obj, value::make_text("gone"), {}, Value());
    ASSERT_TRUE(plain);
    EXPECT_FALSE(value::get_field(obj, "gone"));
  }
  EXPECT_EQ(before.containers_delta(), 0);
  EXPECT_EQ(before.variables_delta(), 0);
}

TEST(ScriptObject, ManyFieldsSurviveRemovalsInAnyOrder) {
  // Removing a field moves later fields of its probe run back; every survivor must still be found, by its
  // interned name and by its bytes, and iteration must see each field once.
  std::mt19937 random(11);
  Value o = value::new_struct();
  ScriptObject& obj = o.object();
  std::map<std::string, int> model;
  std::vector<StringHandle> names;
  for (int i = 0; i < 300; ++i) names.push_back(value::make_text("f" + std::to_string(i)));
  for (int step = 0; step < 5000; ++step) {
    const std::size_t n = random() % names.size();
    const std::string name(names[n]->view());
    if (random() % 3 == 0) {
      value::set_field(obj, names[n], Value());
      model.erase(name);
    } else {
      value::set_field(obj, names[n], Value::make_int(step));
      model[name] = step;
    }
  }
  EXPECT_EQ(obj.fields.size(), model.size());
  std::map<std::string, int> seen;
  for (const auto& entry : obj.fields) seen[std::string(entry.first->view())] = entry.second.as_int();
  EXPECT_EQ(seen, model);
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string name(names[n]->view());
    const auto it = model.find(name);
    const auto by_bytes = value::get_field(obj, name);
    const auto by_handle = obj.fields.find(value::make_text(name));  // same bytes, another text
    ASSERT_EQ(by_bytes.has_value(), it != model.end()) << name;
    ASSERT_EQ(by_handle != obj.fields.end(), it != model.end()) << name;
    if (it != model.end()) {
      EXPECT_EQ(by_bytes->as_int(), it->second);
      EXPECT_EQ(by_handle->second.as_int(), it->second);
    }
  }
  const NameMap<Value> copy = obj.fields;
  EXPECT_EQ(copy.size(), model.size());
  value::clear_object(obj);
  EXPECT_TRUE(obj.fields.empty());
  EXPECT_EQ(copy.size(), model.size());
}

TEST(ScriptObject, WaitersAreRemovedOneRegistrationAtATime) {
  Value o = value::new_object(5, 0);
  ScriptObject& obj = o.object();
  const StringHandle death = value::make_text("death");
  auto waiter = [](std::uint64_t serial, EventWaiter::Kind kind) {
    EventWaiter w;
    w.kind = kind;
    w.serial = serial;
    w.slot = static_cast<std::uint32_t>(serial);
    return w;
  };
  value::add_waiter(obj, death, waiter(1, EventWaiter::Kind::Endon));
  value::add_waiter(obj, death, waiter(2, EventWaiter::Kind::Waittill));
  EventWaiter match = waiter(3, EventWaiter::Kind::WaittillMatch);
  match.match.push_back(str("go"));
  value::add_waiter(obj, death, std::move(match));
  value::add_waiter(obj, value::make_text("spawned"), waiter(4, EventWaiter::Kind::Endon));

  EXPECT_EQ(value::next_waiter(obj, "death", 0)->serial, 1u);
  EXPECT_EQ(value::next_waiter(obj, "death", 1)->serial, 2u);
  const auto third = value::next_waiter(obj, "death", 2);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->match.at(0).text().view(), "go");
  EXPECT_FALSE(value::next_waiter(obj, "death", 3));
  EXPECT_FALSE(value::next_waiter(obj, "nothing", 0));

  value::remove_waiters(obj, "death", 2);
  EXPECT_EQ(value::next_waiter(obj, "death", 1)->serial, 3u);  // the rest keep their order
  value::remove_waiters(obj, "death", 99);
  value::remove_waiters(obj, "absent", 1);
  value::remove_waiters(obj, "death", 1);
  value::remove_waiters(obj, "death", 3);
  EXPECT_FALSE(obj.waiters.contains("death"));  // an emptied list goes
  EXPECT_EQ(obj.waiters.size(), 1u);

  WaiterMap taken = value::take_waiters(obj);
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_TRUE(obj.waiters.empty());
}

TEST(ScriptObject, WaiterListsStayInSerialOrderThroughManyRemovals) {
  // Removals in any order, interleaved with walks, as notify and ending threads make them; the list is
  // searched by serial, so its order must survive every removal.
  Value o = value::new_struct();
  ScriptObject& obj = o.object();
  const StringHandle event = value::make_text("e");
  constexpr std::uint64_t kCount = 500;
  for (std::uint64_t serial = 1; serial <= kCount; ++serial) {
    EventWaiter w;
    w.serial = serial * 2;  // even serials, so that odd ones are absent
    if (serial % 7 == 0) w.match.push_back(str("held"));
    value::add_waiter(obj, event, std::move(w));
  }
  std::vector<std::uint64_t> order;
  for (std::uint64_t serial = 1; serial <= kCount; ++serial) order.push_back(serial * 2);
  std::mt19937 random(7);
  std::shuffle(order.begin(), order.end(), random);

  std::set<std::uint64_t> left(order.begin(), order.end());
  for (std::size_t i = 0; i < order.size(); ++i) {
    value::remove_waiters(obj, "e", order[i]);
    value::remove_waiters(obj, "e", order[i]);      // a second removal finds nothing
    value::remove_waiters(obj, "e", order[i] + 1);  // nor does an absent serial
    left.erase(order[i]);
    EXPECT_FALSE(value::has_waiter(obj, "e", order[i]));
    if (left.empty()) break;
    ASSERT_EQ(obj.waiters.find(event)->second.size(), left.size());
    if (i % 50 == 0) {
      // The walk notify makes: each next waiter after the last one seen.
      std::vector<std::uint64_t> walked;
      for (auto w = value::next_waiter(obj, "e", 0); w; w = value::next_waiter(obj, "e", w->serial)) {
        walked.push_back(w->serial);
      }
      EXPECT_EQ(walked, std::vector<std::uint64_t>(left.begin(), left.end()));
      EXPECT_TRUE(value::has_waiter(obj, "e", *left.begin()));
      EXPECT_EQ(value::next_waiter(obj, "e", *left.begin() - 1)->serial, *left.begin());
    }
  }
  EXPECT_TRUE(obj.waiters.empty()) << "an emptied list goes";

  // A serial below the last one (not one the VM draws) still takes its place by serial.
  for (const std::uint64_t serial : {10u, 30u, 20u}) {
    EventWaiter w;
    w.serial = serial;
    value::add_waiter(obj, event, std::move(w));
  }
  EXPECT_EQ(value::next_waiter(obj, "e", 10)->serial, 20u);
  EXPECT_EQ(value::next_waiter(obj, "e", 20)->serial, 30u);
}

TEST(ScriptObject, WaiterWalkSurvivesChangesBetweenItsSteps) {
  // What a notify meets: the waiters it wakes are withdrawn by the walk, while ending threads withdraw
  // others before and after the walk's place, and one new registration comes in after it.
  ObjectRegistry registry;  // of its own, so that no other test's spare storage is in play
  const value::RegistryScope scope(registry);
  Value o = value::new_struct();
  ScriptObject& obj = o.object();
  const StringHandle event = value::make_text("e");
  const auto add = [&](std::uint64_t serial) {
    EventWaiter w;
    w.serial = serial;
    if (serial % 3 == 0) w.match.push_back(str("held"));
    value::add_waiter(obj, event, std::move(w));
  };
  for (std::uint64_t serial = 1; serial <= 12; ++serial) add(serial);

  std::vector<std::uint64_t> walked;
  {
    value::WaiterWalk walk(obj, event);
    while (const EventWaiter* w = walk.next()) {
      const std::uint64_t serial = w->serial;
      walked.push_back(serial);
      if (serial % 2 == 0) walk.withdraw();  // a waittill woken; the odd ones are matches left waiting
      if (serial == 4) {
        value::remove_waiters(obj, "e", 1);  // behind the walk
        value::remove_waiters(obj, "e", 7);  // ahead of it
        value::remove_waiters(obj, "e", 8);
        add(13);
      }
    }
    // Withdrawn entries now outnumber the live ones, yet the walk's places stay until it ends.
    EXPECT_EQ(obj.waiters.find(event)->second.entries.size(), 13u);
  }
  EXPECT_EQ(walked, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13}));
  const WaiterList& list = obj.waiters.find(event)->second;
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.entries.size(), 5u) << "compacted when the walk ended";
  std::vector<std::uint64_t> left;
  for (auto w = value::next_waiter(obj, "e", 0); w; w = value::next_waiter(obj, "e", w->serial)) {
    left.push_back(w->serial);
  }
  EXPECT_EQ(left, (std::vector<std::uint64_t>{3, 5, 9, 11, 13}));

  // A walk that withdraws every waiter leaves no list, and the next list takes over its storage.
  const std::size_t capacity = list.entries.capacity();
  {
    value::WaiterWalk walk(obj, event);
    while (walk.next()) walk.withdraw();
  }
  EXPECT_TRUE(obj.waiters.empty());
  add(20);
  EXPECT_EQ(obj.waiters.find(event)->second.entries.capacity(), capacity);
}

TEST(ScriptObject, ClearObjectDropsFieldsAndWaiters) {
  const Counts before;
  Value o = value::new_object(1, 0);
  value::set_field(o.object(), "a", Value::make_int(1));
  value::set_field(o.object(), "b", value::new_array());
  value::add_waiter(o.object(), value::make_text("e"), EventWaiter{});
  EXPECT_EQ(before.containers_delta(), 2);
  EXPECT_EQ(value::clear_object(o.object()), 2u);
  EXPECT_TRUE(o.object().fields.empty());
  EXPECT_TRUE(o.object().waiters.empty());
  EXPECT_EQ(before.variables_delta(), 0);
  EXPECT_EQ(before.containers_delta(), 1);
}

TEST(ScriptObject, ChangingFieldsInsideAChangeIsAnInternalFailure) {
  Value o = value::new_struct();
  o.object().fields_busy = true;  // as if a change were under way
  EXPECT_THROW(value::set_field(o.object(), "x", Value::make_int(1)), util::InternalFailure);
  o.object().fields_busy = false;
  o.object().waiters_busy = true;
  EXPECT_THROW(value::add_waiter(o.object(), value::make_text("e"), EventWaiter{}), util::InternalFailure);
  o.object().waiters_busy = false;
}

TEST(CompileErrorText, PrintsFileLineColumnAndMessage) {
  const CompileError e{CompileErrorKind::Semantic, "maps\\mp\\x", 12, 3, "expected Semi, found Dot"};
  EXPECT_EQ(e.text(), "maps\\mp\\x:12:3: expected Semi, found Dot");
  EXPECT_EQ(e.debug_text(),
            "CompileError { kind: Semantic, file: \"maps\\\\mp\\\\x\", line: 12, col: 3, message: \"expected Semi, "
            "found Dot\" }");
}

}  // namespace
}  // namespace gsc
