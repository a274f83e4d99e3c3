// Queries over a finished navigation graph: the node nearest a point, the cheapest path between two nodes
// (A*), the shortening of a path where a straight walk is safe, a random node of a component for roaming,
// and the step-by-step following of a path. The graph is never changed; a search writes only its
// NavSearch scratch (one per owner, kept) and the caller's path, and allocates nothing once both are as
// large as the graph.
//
//   nav::NavSearch search = nav::new_search(graph);
//   std::vector<std::uint32_t> path;
//   if (nav::find_path(graph, from, to, search, path)) nav::smooth_path(graph, world, path);
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "nav/graph.h"

namespace nav {

struct NavSearch {
  std::vector<float> cost;      // so far
  std::vector<float> estimate;  // cost so far plus the straight line to the goal
  std::vector<std::uint32_t> parent;
  std::vector<std::uint32_t> stamp;         // a node's entries hold only when it equals the generation
  std::vector<std::uint32_t> heap_position; // all ones once closed
  std::vector<std::uint32_t> heap;          // the open nodes, empty between searches
  std::uint32_t generation = 0;
  float cost_limit = std::numeric_limits<float>::infinity();  // nodes estimated above it are not opened
};

inline constexpr float kNearestHeight = 96.0f;

NavSearch new_search(const NavGraph& graph);

std::optional<std::uint32_t> nearest_node(const NavGraph& graph, const Vec3& point);

// The cost of one edge: its length, half again crouched, plus 32 for a drop, 40 for a jump, 60 for a
// mantle and 40 for a ladder.
float step_cost(const Vec3& from, const Vec3& to, std::uint8_t flags);

// The path from start to goal inclusive; false (and an empty path) when the goal cannot be reached.
bool find_path(const NavGraph& graph, std::uint32_t start, std::uint32_t goal, NavSearch& search,
               std::vector<std::uint32_t>& path);

struct Neighbours {
  std::span<const std::uint32_t> targets;
  std::span<const std::uint8_t> flags;
};
Neighbours neighbours(const NavGraph& graph, std::uint32_t node);
// The flags of the first edge from one node to the other.
std::optional<std::uint8_t> edge_flags(const NavGraph& graph, std::uint32_t from, std::uint32_t to);

// Advances the caller's 32-bit xorshift state and picks from it.
std::uint32_t random_node_in_component(const NavGraph& graph, std::uint32_t component, std::uint32_t& random_state);

// Drops the nodes a standing player can walk past in a straight line, never one beside a special edge.
void smooth_path(const NavGraph& graph, const sim::world::World& world, std::vector<std::uint32_t>& path);

// A follower's progress along one path; reset (index 0, best distance infinite, stall 0) with each new path.
struct PathFollow {
  std::uint64_t index = 0;
  float reach_radius = 20.0f;
  std::uint32_t stall_limit = 45;
  float best_distance = std::numeric_limits<float>::infinity();
  std::uint32_t stall_count = 0;
};

struct PathStep {
  std::uint64_t index = 0;
  Vec3 direction{};  // horizontal unit vector to the target; zero when done or on top of it
  Vec3 target{};
  bool done = false;
  bool stuck = false;
  bool jump = false;
  bool crouch = false;
  bool ladder = false;
};

PathStep advance_path(PathFollow& follow, const NavGraph& graph, std::span<const std::uint32_t> path,
                      const Vec3& position);

}  // namespace nav
