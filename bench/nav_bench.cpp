// The navigation build at a map's first bot add, on the arena and on the generated large map: time,
// traces per second, the share of the time spent in traces, heap peak and graph bytes per node. Then the
// queries bots make every frame: A* between random pairs of the largest component beside Boost.Graph's
// astar_search on the same graph and heuristic (path costs must agree), nearest node, and smoothing.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "nav/graph.h"
#include "nav/search.h"
#include "sim/world.h"
#include "testkit/bench_loop.h"
#include "testkit/nav/nav_scenes.h"

namespace {

using nav::NavGraph;
using nav::Vec3;

// This thread's CPU time in ms: the machine is shared, and wall time would count other programs' turns.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  // Seconds and nanoseconds are both scaled to ms and added, so 2 s and 500000 ns give 2000.5.
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Smoothing needs the world as well as the graph built from it, so the two are kept as a pair.
struct Map {
  sim::world::World world;
  NavGraph graph;
};

// Built once per program: the large map takes seconds.
const Map& map_of(int tiles) {
  // Entries are never erased, so a returned reference stays valid across later calls for other
  // sizes.
  static std::map<int, std::unique_ptr<Map>> maps;
  // The first request for a size inserts a null pointer here, and that null is what triggers the
  // build below.
  auto& slot = maps[tiles];
  if (!slot) {
    const testkit::NavScene scene = tiles == 0 ? testkit::nav_arena() : testkit::large_map(tiles);
    auto world = sim::world::new_world(scene.builder.shared());
    auto graph = nav::build(*world, scene.spawns);
    slot = std::make_unique<Map>(Map{std::move(*world), std::move(*graph)});
  }
  return *slot;
}

// Times whole builds in the loop. One more build outside it then records its trace calls, which
// are replayed alone to find how much of a build they account for.
void BM_Build(benchmark::State& state) {
  const int tiles = static_cast<int>(state.range(0));
  const testkit::NavScene scene = tiles == 0 ? testkit::nav_arena() : testkit::large_map(tiles);
  const auto world = sim::world::new_world(scene.builder.shared());
  nav::NavStats stats;
  std::size_t peak = 0;
  double total_ms = 0;
  for (auto _ : state) {
    testkit::reset_peak_bytes();
    // The world and scene are already on the heap, so their bytes are subtracted from the peak to
    // leave what the build itself added. The last iteration's figure is the one reported.
    const std::size_t before = testkit::live_bytes();
    const double cpu_before = cpu_ms();
    auto graph = nav::build(*world, scene.spawns);
    total_ms += cpu_ms() - cpu_before;
    peak = testkit::peak_bytes() - before;
    stats = graph->stats;
    benchmark::DoNotOptimize(graph);
  }
  // The same build's traces again, on their own: their share of the build's time.
  nav::NavBuildProfile profile;
  (void)nav::build(*world, scene.spawns, platform::system_clock(), &profile);
  const double replay_start = cpu_ms();
  // Summing the fractions gives every trace a used result, so the optimizer cannot drop the replay
  // loop.
  float sink = 0;
  for (const nav::NavTraceCall& t : profile.traces) {
    sink += sim::world::trace_box(*world, t.start, t.end, t.mins, t.maxs, sim::world::kNoEntity, t.mask).fraction;
  }
  benchmark::DoNotOptimize(sink);
  const double trace_ms = cpu_ms() - replay_start;
  const double nodes = stats.node_count;
  state.counters["nodes"] = nodes;
  state.counters["edges"] = stats.edge_count;
  state.counters["traces"] = stats.trace_count;
  // The trace count belongs to one build, so it is multiplied by the iterations before the library
  // divides by the total time. The rate is therefore per second of building, not per second of
  // tracing.
  state.counters["traces_per_s"] = benchmark::Counter(static_cast<double>(stats.trace_count) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
  // Replay time over the mean build time: a 30 ms replay against 5 builds totalling 300 ms gives
  // 30 / 60 = 0.5.
  state.counters["trace_share"] = trace_ms / (total_ms / static_cast<double>(state.iterations()));
  state.counters["peak_bytes_per_node"] = static_cast<double>(peak) / nodes;
  state.counters["builder_bytes_per_node"] = static_cast<double>(profile.builder_bytes) / nodes;
  state.counters["graph_bytes_per_node"] = static_cast<double>(stats.estimated_bytes) / nodes;
  state.counters["report_kib"] = stats.estimated_bytes / 1024;
}
BENCHMARK(BM_Build)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Build)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2);

struct Pair {
  std::uint32_t from, to;
};
// Draws both ends from the largest component, whose nodes lie in one run of nodes_by_component.
// Offsets of 10 and 25 give picks from 10 to 24, so the component must hold at least one node. The
// two ends may coincide. The fixed seed gives the same pairs for the same graph and count, so
// BM_FindPath and BM_BoostAstar answer the same queries.
std::vector<Pair> random_pairs(const NavGraph& g, std::size_t count) {
  std::mt19937 random(7);
  const std::uint32_t first = g.component_offsets[g.largest_component];
  std::uniform_int_distribution<std::uint32_t> pick(first, g.component_offsets[g.largest_component + 1] - 1);
  std::vector<Pair> pairs(count);
  for (Pair& p : pairs) p = {g.nodes_by_component[pick(random)], g.nodes_by_component[pick(random)]};
  return pairs;
}

float path_cost(const NavGraph& g, const std::vector<std::uint32_t>& path);

void BM_FindPath(benchmark::State& state) {
  const NavGraph& g = map_of(static_cast<int>(state.range(0))).graph;
  const std::vector<Pair> pairs = random_pairs(g, 256);
  nav::NavSearch search = nav::new_search(g);
  std::vector<std::uint32_t> path;
  // Room for every node once, so a path without repeats fits without growing the vector during
  // timing.
  path.reserve(g.node_count());
  testkit::run_in_turn(state, pairs.size(), [&](std::size_t i) { return nav::find_path(g, pairs[i].from, pairs[i].to, search, path); });
}
BENCHMARK(BM_FindPath)->Arg(0)->Arg(8);

// Sixteen queries, as sixteen bots might ask in one frame on the arena.
void BM_FindPath16Arena(benchmark::State& state) {
  const NavGraph& g = map_of(0).graph;
  const std::vector<Pair> pairs = random_pairs(g, 16);
  nav::NavSearch search = nav::new_search(g);
  std::vector<std::uint32_t> path;
  path.reserve(g.node_count());
  for (auto _ : state) {
    // One iteration answers all sixteen queries, so the reported time is for the batch.
    for (const Pair& p : pairs) benchmark::DoNotOptimize(nav::find_path(g, p.from, p.to, search, path));
  }
}
BENCHMARK(BM_FindPath16Arena)->Unit(benchmark::kMicrosecond);

// Boost.Graph on the same edges, weighted by our step costs, with our heuristic.
using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, float>>;
// Adds up the steps again from the node list: {4, 9, 2} costs 4 to 9 plus 9 to 2, and an empty or
// single-node path costs 0. Each neighbouring pair must be an edge of the graph, because its flags
// are dereferenced unchecked.
float path_cost(const NavGraph& g, const std::vector<std::uint32_t>& path) {
  float cost = 0;
  for (std::size_t k = 1; k < path.size(); ++k) {
    cost += nav::step_cost(g.nodes[path[k - 1]], g.nodes[path[k]], *nav::edge_flags(g, path[k - 1], path[k]));
  }
  return cost;
}

// Thrown to leave astar_search at the goal, since the search otherwise runs until its queue is
// empty.
struct FoundGoal {};
struct GoalVisitor : boost::default_astar_visitor {
  std::size_t goal;
  explicit GoalVisitor(std::size_t g) : goal(g) {}
  template <class Graph>
  void examine_vertex(std::size_t v, const Graph&) {
    // A vertex is examined when it leaves the queue, not when it is first seen. Stopping at
    // discovery could leave a goal distance that a cheaper route would still lower.
    if (v == goal) throw FoundGoal{};
  }
};
// Straight-line distance to the goal; an offset of (3, 4, 12) gives 13. Boost copies the functor,
// so it holds a pointer to the graph, which must outlive the search.
struct Heuristic : boost::astar_heuristic<BoostGraph, float> {
  const NavGraph* g;
  std::size_t goal;
  Heuristic(const NavGraph* graph, std::size_t to) : g(graph), goal(to) {}
  float operator()(std::size_t v) const {
    const Vec3& a = g->nodes[v];
    const Vec3& b = g->nodes[goal];
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  }
};

void BM_BoostAstar(benchmark::State& state) {
  const NavGraph& g = map_of(static_cast<int>(state.range(0))).graph;
  const std::vector<Pair> pairs = random_pairs(g, 256);
  BoostGraph bg(g.node_count());
  for (std::uint32_t n = 0; n < g.node_count(); ++n) {
    // The edges of node n occupy edge_offsets[n] up to, but not including, edge_offsets[n + 1],
    // and edge_flags runs parallel to edge_targets.
    for (std::uint32_t e = g.edge_offsets[n]; e < g.edge_offsets[n + 1]; ++e) {
      boost::add_edge(n, g.edge_targets[e], nav::step_cost(g.nodes[n], g.nodes[g.edge_targets[e]], g.edge_flags[e]), bg);
    }
  }
  // These arrays are indexed by node number and shared by all queries. astar_search initializes
  // them at the start of each call, so nothing needs clearing in between, and that pass is part of
  // the measured time.
  std::vector<std::size_t> predecessor(g.node_count());
  std::vector<float> distance(g.node_count()), rank(g.node_count());
  std::vector<boost::default_color_type> color(g.node_count());
  // Our path costs first: both searches must find paths of the same cost.
  nav::NavSearch search = nav::new_search(g);
  std::vector<std::uint32_t> path;
  const auto boost_search = [&](const Pair& p) {
    try {
      boost::astar_search(bg, p.from, Heuristic(&g, p.to),
                          boost::predecessor_map(predecessor.data()).distance_map(distance.data()).rank_map(rank.data())
                              .color_map(color.data()).visitor(GoalVisitor(p.to)));
    } catch (const FoundGoal&) {
      return true;
    }
    // Returning normally means the queue ran out without reaching the goal.
    return false;
  };
  for (const Pair& p : pairs) {
    const bool ours = nav::find_path(g, p.from, p.to, search, path);
    const bool theirs = boost_search(p);
    // Costs are compared only when both searches found a path, so distance[p.to] is then a real
    // cost. The tolerance grows with it, about 1.0 at a cost of 1000, because float sums taken in
    // different ways can differ slightly.
    if (ours != theirs || (ours && std::fabs(path_cost(g, path) - distance[p.to]) > 1e-3f * (1 + distance[p.to]))) {
      state.SkipWithError("Boost's path costs differ from ours");
      return;
    }
  }
  testkit::run_in_turn(state, pairs.size(), [&](std::size_t i) { return boost_search(pairs[i]); });
}
BENCHMARK(BM_BoostAstar)->Arg(0)->Arg(8);

void BM_NearestNode(benchmark::State& state) {
  const NavGraph& g = map_of(static_cast<int>(state.range(0))).graph;
  std::mt19937 random(9);
  std::vector<Vec3> points(1024);
  for (Vec3& p : points) {
    const Vec3& n = g.nodes[random() % g.node_count()];
    std::uniform_real_distribution<float> jitter(-40, 40);
    // Query points lie near nodes but not on them: a node at (100, 200, 0) gives x from 60 to 140,
    // y from 160 to 240 and z of 30.
    p = {n[0] + jitter(random), n[1] + jitter(random), n[2] + 30};
  }
  testkit::run_in_turn(state, points.size(), [&](std::size_t i) { return nav::nearest_node(g, points[i]).has_value(); });
}
BENCHMARK(BM_NearestNode)->Arg(0)->Arg(8);

void BM_SmoothPath(benchmark::State& state) {
  const Map& map = map_of(static_cast<int>(state.range(0)));
  const NavGraph& g = map.graph;
  nav::NavSearch search = nav::new_search(g);
  std::vector<std::vector<std::uint32_t>> paths;
  for (const Pair& p : random_pairs(g, 64)) {
    std::vector<std::uint32_t> path;
    // Paths are found before timing starts, and pairs without one are left out.
    if (nav::find_path(g, p.from, p.to, search, path)) paths.push_back(std::move(path));
  }
  std::vector<std::uint32_t> work;
  work.reserve(g.node_count());
  testkit::run_in_turn(state, paths.size(), [&](std::size_t i) {
    // Smoothing edits the path in place, so each call starts from a fresh copy. The copy is timed
    // too, but the reserved space spares it an allocation.
    work.assign(paths[i].begin(), paths[i].end());
    nav::smooth_path(g, map.world, work);
    // True when smoothing removed nodes, as when 12 become 5.
    return work.size() < paths[i].size();
  });
}
BENCHMARK(BM_SmoothPath)->Arg(0)->Arg(8);

}  // namespace
