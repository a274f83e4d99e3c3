#include <gtest/gtest.h>

#include <thread>

#include "gsc/value.h"

namespace gsc {
namespace {

struct Counts {
  std::uint32_t containers = value::live_containers();
  std::uint32_t variables = value::live_variables();
  std::int64_t containers_delta() const { return std::int64_t{value::live_containers()} - containers; }
  std::int64_t variables_delta() const { return std::int64_t{value::live_variables()} - variables; }
};

ArrayKey ik(std::int32_t i) { return ArrayKey::from_int(i); }

TEST(LiveCounts, ArrayLifecycle) {
  const Counts before;
  {
    Value a = value::new_array();
    EXPECT_EQ(before.containers_delta(), 1);
    for (int i = 0; i < 3; ++i) value::array_set(value::make_unique_array(a), ik(i), Value::make_int(i));
    EXPECT_EQ(before.variables_delta(), 3);
    value::array_remove(value::make_unique_array(a), ik(1));
    EXPECT_EQ(before.variables_delta(), 2);
    value::array_slot(value::make_unique_array(a), ik(9));  // a new slot is a variable even while undefined
    EXPECT_EQ(before.variables_delta(), 3);
  }
  EXPECT_EQ(before.containers_delta(), 0);
  EXPECT_EQ(before.variables_delta(), 0);
}

TEST(LiveCounts, CopyOnWriteAddsTheCopy) {
  Value a = value::new_array();
  for (int i = 0; i < 5; ++i) value::array_set(value::make_unique_array(a), ik(i), Value::make_int(i));
  const Counts before;
  Value b = a;
  value::make_unique_array(b);
  EXPECT_EQ(before.containers_delta(), 1);
  EXPECT_EQ(before.variables_delta(), 5);
  value::make_unique_array(b);  // already unique: no further copy
  EXPECT_EQ(before.containers_delta(), 1);
}

TEST(LiveCounts, CountsArePerThread) {
  const Counts before;
  Value mine = value::new_array();
  std::uint32_t other_before = 0, other_after = 0;
  std::thread([&] {
    other_before = value::live_containers();
    {
      const Value theirs = value::new_struct();
      other_after = value::live_containers();
    }
  }).join();
  EXPECT_EQ(other_before, 0u);
  EXPECT_EQ(other_after, 1u);
  EXPECT_EQ(before.containers_delta(), 1);
}

TEST(CycleBreaking, TwoObjectCycleIsClearedAndCountsRestored) {
  const Counts before;
  {
    Value a = value::new_struct();
    Value b = value::new_struct();
    value::set_field(a.object(), "other", b);
    value::set_field(b.object(), "other", a);
    EventWaiter w;
    w.match.push_back(a);  // a waiter can hold the cycle too
    value::add_waiter(b.object(), value::make_text("e"), std::move(w));
    EXPECT_EQ(before.containers_delta(), 2);
    EXPECT_EQ(before.variables_delta(), 2);
  }
  // Both handles are gone but the cycle keeps both objects alive.
  EXPECT_EQ(before.containers_delta(), 2);
  value::clear_unreachable_objects(Value(), {});
  EXPECT_EQ(before.containers_delta(), 0);
  EXPECT_EQ(before.variables_delta(), 0);
}

TEST(CycleBreaking, RootsKeepWhatTheyReach) {
  const Counts before;
  Value game = value::new_array();
  Value kept = value::new_struct();
  Value loose = value::new_struct();
  {
    // game["players"] = [player], player.pers = a struct, player.self = player (a cycle that is reachable)
    Value player = value::new_object(1, 0);
    Value pers = value::new_struct();
    value::set_field(pers.object(), "score", Value::make_int(12));
    value::set_field(player.object(), "pers", pers);
    value::set_field(player.object(), "self", player);
    Value players = value::new_array();
    value::array_set(value::make_unique_array(players), ik(0), player);
    value::array_set(value::make_unique_array(game), ArrayKey::from_text(value::make_text("players")), players);

    value::set_field(kept.object(), "note", Value::make_int(1));
    value::set_field(loose.object(), "self", loose);  // unreachable and self-referencing
    value::set_field(loose.object(), "data", value::new_array());
  }
  {
    const Value more[] = {kept};
    value::clear_unreachable_objects(game, more);
  }

  const Value* players = value::array_get(game.array(), ArrayKey::from_text(value::make_text("players")));
  ASSERT_NE(players, nullptr);
  const Value* player = value::array_get(players->array(), ik(0));
  ASSERT_NE(player, nullptr);
  const auto pers = value::get_field(player->object(), "pers");
  ASSERT_TRUE(pers);
  EXPECT_EQ(value::get_field(pers->object(), "score")->as_int(), 12);
  EXPECT_TRUE(value::get_field(kept.object(), "note"));
  // The loose object is cleared though a handle still holds it.
  EXPECT_TRUE(loose.object().fields.empty());

  // The survivors are still registered: a second pass with no roots clears them.
  game.reset();
  kept.reset();
  loose.reset();
  value::clear_unreachable_objects(Value(), {});
  EXPECT_TRUE(pers->object().fields.empty());
  EXPECT_EQ(before.containers_delta(), 1);  // only the struct the local above still holds
  EXPECT_EQ(before.variables_delta(), 0);
}

TEST(CycleBreaking, ClearedObjectsStayUsable) {
  // A handle that outlives the clearing still sees a valid, empty object it can write again.
  Value obj = value::new_struct();
  value::set_field(obj.object(), "self", obj);
  value::clear_unreachable_objects(Value(), {});
  EXPECT_TRUE(obj.object().fields.empty());
  const Counts before;
  value::set_field(obj.object(), "x", Value::make_int(1));
  EXPECT_EQ(before.variables_delta(), 1);
  obj.reset();
  EXPECT_EQ(before.containers_delta(), -1);
  EXPECT_EQ(before.variables_delta(), 0);
}

TEST(CycleBreaking, SharedArraysAreWalkedOnce) {
  // Forty levels of an array holding the previous level twice: walking every path would take 2^40 steps.
  const Counts before;
  {
    Value level = value::new_array();
    Value obj = value::new_struct();
    value::array_set(value::make_unique_array(level), ik(0), obj);
    for (int i = 0; i < 40; ++i) {
      Value next = value::new_array();
      value::array_set(value::make_unique_array(next), ik(0), level);
      value::array_set(value::make_unique_array(next), ik(1), level);
      level = std::move(next);
    }
    value::set_field(obj.object(), "mark", Value::make_int(1));
    value::clear_unreachable_objects(level, {});
    EXPECT_TRUE(value::get_field(obj.object(), "mark"));
  }
  EXPECT_EQ(before.containers_delta(), 0);
}

TEST(CycleBreaking, DeepChainsNeitherRecurseNorLeak) {
  const Counts before;
  {
    // An object chain 200,000 long, closed into a cycle, reachable from the root: marking walks it all.
    Value first = value::new_struct();
    Value last = first;
    for (int i = 0; i < 200000; ++i) {
      Value next = value::new_struct();
      value::set_field(last.object(), "next", next);
      last = std::move(next);
    }
    value::set_field(last.object(), "next", first);
    value::clear_unreachable_objects(first, {});
    EXPECT_TRUE(value::get_field(last.object(), "next"));
  }
  // Now unreachable: clearing releases the whole chain without deep recursion.
  value::clear_unreachable_objects(Value(), {});
  EXPECT_EQ(before.containers_delta(), 0);
  EXPECT_EQ(before.variables_delta(), 0);

  // Dropping an array nested 200,000 deep.
  {
    Value nest = value::new_array();
    for (int i = 0; i < 200000; ++i) {
      Value outer = value::new_array();
      value::array_set(value::make_unique_array(outer), ik(0), std::move(nest));
      nest = std::move(outer);
    }
  }
  EXPECT_EQ(before.containers_delta(), 0);
  EXPECT_EQ(before.variables_delta(), 0);
}

TEST(ObjectRegistry, DeadEntriesArePurgedAtTheThreshold) {
  // A fresh thread starts with an empty registry.
  std::size_t after_first = 0, after_threshold = 0, after_more = 0;
  std::thread([&] {
    std::vector<Value> alive;
    for (int i = 0; i < 10; ++i) alive.push_back(value::new_struct());
    for (int i = 0; i < 1014; ++i) {
      const Value temporary = value::new_struct();
    }
    after_first = value::registry_size();  // 1024 entries, 1014 of them dead
    { const Value one_more = value::new_struct(); }
    after_threshold = value::registry_size();  // compacted to 10, then the new one entered
    for (int i = 0; i < 500; ++i) alive.push_back(value::new_struct());
    after_more = value::registry_size();
  }).join();
  EXPECT_EQ(after_first, 1024u);
  EXPECT_EQ(after_threshold, 11u);
  EXPECT_EQ(after_more, 511u);
}

}  // namespace
}  // namespace gsc
