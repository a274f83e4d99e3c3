/*
 * Decides where a bot walks and returns the move for one frame. travel follows the stored path;
 * when that path is empty or a check is due, check_goal collects the triggers, picks a goal and
 * searches for a path to it. BotState links the calls: path and path_follow must change together,
 * and travel_wait_until suspends both following and searching. During that wait a bot with a
 * trigger goal walks straight at the trigger.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "server/bot/bot.h"

namespace server::bot {
namespace {

constexpr float kHiddenBelow = -10000.0f;
constexpr float kPendingAbove = 5000.0f;
constexpr float kKeepPathDistance = 40.0f;
constexpr std::int32_t kNoPathWaitMs = 500;
constexpr std::int32_t kTriggerWaitMs = 2500;
constexpr std::int32_t kStuckJumpMs = 400;
constexpr std::int32_t kJumpMs = 200;
constexpr std::int32_t kFocusMs = 20000;
constexpr int kAttempts = 4;

std::optional<std::array<float, 3>> bounds_centre(const Server& server, std::uint16_t entity) {
  const auto bounds = server.game ? server.game->linked_bounds(entity) : std::nullopt;
  if (!bounds) return std::nullopt;
  return std::array<float, 3>{(bounds->absmin[0] + bounds->absmax[0]) * 0.5f, (bounds->absmin[1] + bounds->absmax[1]) * 0.5f,
                              (bounds->absmin[2] + bounds->absmax[2]) * 0.5f};
}

void drop_path(BotState& bot, std::int32_t time) {
  bot.path.clear();
  reset_follow(bot);
  bot.travel_wait_until = time + kNoPathWaitMs;
}

float horizontal_distance(const std::array<float, 3>& a, const nav::Vec3& b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

// Rules 1 to 5 of one attempt: the goal node, or none when the attempt ends without one.
std::optional<std::uint32_t> pick_goal(BotState& bot, const Server& server, const nav::NavGraph& graph,
                                       const BotTriggerList& list, std::optional<std::uint16_t> new_trigger,
                                       std::uint32_t start, std::int32_t time) {
  // Cleared first so that only a trigger goal leaves 1 here; travel reads it to choose the wait
  // and the walk after arrival.
  bot.goal_kind = 0;
  std::optional<std::array<float, 3>> goal;
  if (new_trigger) {
    const auto it = std::ranges::find(list.items, *new_trigger, &BotTriggerItem::entity);
    if (it != list.items.end()) {
      goal = it->centre;
      bot.goal_kind = 1;
      bot.goal_trigger = it->entity;
    }
  }
  if (!goal && bot.stored_goal_set != 0) {
    // A stored goal is used once, even when no path to it is found.
    bot.stored_goal_set = 0;
    goal = bot.stored_goal;
  }
  // Each later choice is reached only when the ones above give nothing: with triggers and spawns
  // present, 85% of picks choose a trigger, 10.5% a spawn and 4.5% a random node.
  if (!goal && !list.items.empty() && draw(bot) < 0.85f) {
    auto n = static_cast<std::uint32_t>(list.items.size());
    // Preferred items lie at the front of the list, so a smaller n narrows the choice to them.
    if (list.preferred_count != 0 && draw(bot) < 0.8f) n = list.preferred_count;
    const BotTriggerItem& item = list.items[next_random(bot) % n];
    if (bot.ignoring_trigger && time < bot.ignore_until && item.entity == bot.ignored_trigger) return std::nullopt;
    goal = item.centre;
    bot.goal_kind = 1;
    bot.goal_trigger = item.entity;
  }
  if (!goal && !server.spawn_positions.empty() && draw(bot) < 0.7f) {
    goal = server.spawn_positions[next_random(bot) % server.spawn_positions.size()];
  }
  if (!goal) return nav::random_node_in_component(graph, graph.component_of[start], bot.random_state);
  return nav::nearest_node(graph, *goal);
}

// Step 4: a new goal and path when the check asks for one; false when the bot stands this frame.
bool check_goal(BotState& bot, Server& server, const BotWorld& world, const nav::NavGraph& graph, nav::NavSearch& search,
                const std::array<float, 3>& position, std::int32_t time) {
  bot.next_goal_check = time + kGoalCheckMs;
  const bool forced = bot.goal_kind == 0 && draw(bot) < 0.3f;
  const std::uint16_t slot = bot.slot;
  BotTriggerList list = collect_triggers(server, world, slot);
  bot.pickup_state = list.pickup_state;
  bot.pickups_seen |= list.pickup_state != 0 ? 1 : 0;

  std::vector<std::uint16_t> own;
  for (std::uint32_t i = list.pickup_count; i < list.own_end; ++i) own.push_back(list.items[i].entity);
  std::optional<std::uint16_t> new_trigger;
  // The first check just records what exists; a trigger counts as new only against an earlier
  // list, so the comparison comes before that list is replaced.
  if (bot.known_use_triggers) {
    for (const std::uint16_t entity : own) {
      if (std::ranges::find(*bot.known_use_triggers, entity) == bot.known_use_triggers->end()) {
        new_trigger = entity;
        break;
      }
    }
  }
  bot.known_use_triggers = std::move(own);

  // A path survives the check only if no own trigger is new, the 30% draw didn't force a change
  // and its end is at least 40 units away horizontally.
  if (!new_trigger && !bot.path.empty() && !forced &&
      horizontal_distance(position, graph.nodes[bot.path.back()]) >= kKeepPathDistance) {
    return true;
  }
  if (new_trigger) bot.trigger_focus_until = time + kFocusMs;

  const auto start = nav::nearest_node(graph, position);
  if (!start) {
    drop_path(bot, time);
    return false;
  }
  list = collect_triggers(server, world, slot);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const auto goal = pick_goal(bot, server, graph, list, new_trigger, *start, time);
    if (!goal) continue;
    // A path of one node leads nowhere, so a goal at the start node counts as a failed attempt.
    // Smoothing works on the path itself, so following restarts after it.
    if (nav::find_path(graph, *start, *goal, search, bot.path) && bot.path.size() >= 2) {
      if (const sim::world::World* collision = world.collision_world(server)) nav::smooth_path(graph, *collision, bot.path);
      reset_follow(bot);
      return true;
    }
  }
  drop_path(bot, time);
  return false;
}

}  // namespace

void reset_follow(BotState& bot) {
  // The index refers to one particular path, so a replaced path needs this reset. Infinity leaves
  // any finite distance smaller.
  bot.path_follow.index = 0;
  bot.path_follow.best_distance = std::numeric_limits<float>::infinity();
  bot.path_follow.stall_count = 0;
}

BotTriggerList collect_triggers(const Server& server, const BotWorld& world, std::uint16_t slot) {
  BotTriggerList list;
  if (slot >= server.level.clients.size()) return list;
  const std::uint8_t team = server.level.clients[slot].team;
  const bool has_world = world.collision_world(server) != nullptr;
  std::vector<BotTriggerItem> own;
  std::vector<BotTriggerItem> neutral;
  std::uint32_t pickups_pending = 0;
  for (std::size_t n = 0; n < server.level.entities.size(); ++n) {
    const GameEntity& e = server.level.entities[n];
    if (!e.in_use()) continue;
    const auto number = static_cast<std::uint16_t>(n);
    const std::string_view name = e.classname;
    const bool use = name == "trigger_use" || name == "trigger_use_touch";
    const bool pickup = (name == "trigger_radius" || name == "trigger_multiple") && e.targetname &&
                        e.targetname->find("pickup") != std::string::npos;
    if (!use && !pickup) continue;
    const std::uint8_t trigger_team = use ? world.trigger_team(server, number) : 0;
    if (use && trigger_team != 0 && trigger_team != team) continue;
    const auto centre = has_world ? bounds_centre(server, number) : std::nullopt;
    if (!centre || (*centre)[2] <= kHiddenBelow || e.hidden) {
      if (pickup) ++pickups_pending;
      continue;
    }
    const BotTriggerItem item{number, *centre};
    if (pickup) {
      if (e.origin[2] >= kPendingAbove) {
        ++pickups_pending;
      } else {
        list.items.push_back(item);
      }
    } else if (name.starts_with("trigger_use") && trigger_team == team) {
      own.push_back(item);
    } else {
      neutral.push_back(item);
    }
  }
  // Taken before the merge, since the order pickups, own, neutral gives the counts their meaning.
  // Two pickups and three own triggers give pickup_count 2, own_end 5 and preferred_count 2;
  // without the pickups they are 0, 3 and 3.
  list.pickup_count = static_cast<std::uint32_t>(list.items.size());
  list.own_end = list.pickup_count + static_cast<std::uint32_t>(own.size());
  list.preferred_count = list.pickup_count != 0 ? list.pickup_count : static_cast<std::uint32_t>(own.size());
  // 1 means a pickup is listed, 2 that pickups exist but none is usable now, 0 that there are
  // none.
  list.pickup_state = list.pickup_count != 0 ? 1 : (pickups_pending != 0 ? 2 : 0);
  list.items.insert(list.items.end(), own.begin(), own.end());
  list.items.insert(list.items.end(), neutral.begin(), neutral.end());
  return list;
}

TravelStep travel(BotState& bot, Server& server, const BotWorld& world, std::optional<nav::NavSearch>& search,
                  const std::array<float, 3>& position, std::int32_t time) {
  TravelStep step;
  const std::shared_ptr<const nav::NavGraph> graph = server.level.nav_graph;
  if (!graph) return step;
  if (time >= bot.travel_wait_until) {
    if (!search) search = nav::new_search(*graph);
    if ((bot.path.empty() || time >= bot.next_goal_check) &&
        !check_goal(bot, server, world, *graph, *search, position, time)) {
      return step;
    }
    const nav::PathStep next = nav::advance_path(bot.path_follow, *graph, bot.path, {position[0], position[1], position[2]});
    if (next.done) {
      bot.path.clear();
      // A trigger goal waits 2,500 ms, during which the code below walks onto it; other goals
      // pause for 0 to 599 ms.
      bot.travel_wait_until = bot.goal_kind == 1 ? time + kTriggerWaitMs : time + static_cast<std::int32_t>(600.0f * draw(bot));
      return step;
    }
    if (next.stuck) {
      // A first stall tries a jump and measures progress afresh; the second drops the path, so the
      // next call looks for a new goal. The direction already computed is still used this frame.
      ++bot.stuck_count;
      bot.jump_until = time + kStuckJumpMs;
      reset_follow(bot);
      if (bot.stuck_count > 1) {
        bot.stuck_count = 0;
        bot.path.clear();
      }
    }
    // Keeps a stuck jump of 400 ms from being cut to 200 ms.
    if (next.jump && time >= bot.jump_until) bot.jump_until = time + kJumpMs;
    step.move = {next.direction[0], next.direction[1], 0.0f};
    step.crouch = next.crouch;
    step.on_path = true;
  }
  // Also reached after a failed search, because goal_kind can still be 1 when drop_path starts its
  // wait.
  if (time < bot.travel_wait_until && bot.goal_kind == 1) {
    if (const auto centre = bounds_centre(server, bot.goal_trigger)) {
      const float dx = (*centre)[0] - position[0];
      const float dy = (*centre)[1] - position[1];
      // The floor of 1 prevents division by zero and slows the last unit: at a distance of 0.5 the
      // move has length 0.5.
      const float length = std::max(std::hypot(dx, dy), 1.0f);
      step.move = {dx / length, dy / length, 0.0f};
      step.on_path = false;
    }
  }
  return step;
}

}  // namespace server::bot
