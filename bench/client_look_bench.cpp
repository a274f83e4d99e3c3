// The look's per-frame work. `LookUpdate`: one frame of a map's look while a blurred shell shock with look
// control and view kick runs and the vision set blends (allocations per frame must be 0). `TracerRibbons`
// against `BeamTubes`: the 96 tracers the effects keep at most, as twisted camera-facing ribbons and as the
// renderer's octagonal beam tubes, the geometry one would draw them with instead; quote the ratio. Each
// builds one list a frame (one allocation per frame, none per tracer).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/look/beams.h"
#include "client/look/look.h"
#include "render/frame/client_geometry.h"
#include "render/skin/dynamic.h"
#include "sim/cm/vec3.h"
#include "testkit/counted_new.h"

namespace {

constexpr std::size_t kTracers = 96;

class Files final : public look::FileSource {
 public:
  std::optional<std::string> read(std::string_view path) const override {
    if (path == "shock/bench.shock") {
      return "bg_shock_lookcontrol 1\nbg_shock_lookcontrol_maxpitchspeed 90\nbg_shock_viewkickperiod 0.5\n"
             "bg_shock_viewkickradius 2\n";
    }
    if (path == "vision/bench.vision") return "r_filmenable 1\nr_filmcontrast 1.4\nr_filmlighttint 1 0.9 0.8\n";
    return std::nullopt;
  }
};

void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(testkit::allocation_count() - before), benchmark::Counter::kAvgIterations);
}

void LookUpdate(benchmark::State& state) {
  const Files files;
  look::LookState look = look::new_look_state({});
  std::int32_t now = 1000;
  look::apply_command(look, net::ui::command::Vision{.night = false, .name = "bench", .ms = 1 << 30}, now, files);
  look::apply_command(look, net::ui::command::ShellShock{.name = "bench", .ms = 1 << 30}, now, files);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    now += 16;
    const look::LookFrame frame = look::update(look, now);
    benchmark::DoNotOptimize(frame.screen.blur_keep);
  }
  state.SetItemsProcessed(state.iterations());
  report_allocations(state, before);
}
BENCHMARK(LookUpdate);

std::vector<look::TracerSegment> tracers() {
  std::vector<look::TracerSegment> out;
  for (std::size_t i = 0; i < kTracers; ++i) {
    const float f = static_cast<float>(i);
    out.push_back({{f * 10, 200 + f, 40}, {f * 10 + 300, 250 + f, 60 - f / 4}});
  }
  return out;
}

void TracerRibbons(benchmark::State& state) {
  const auto material = std::make_shared<const assets::zone::Material>();
  const std::vector<look::TracerSegment> segments = tracers();
  const look::TracerSettings settings{.scale = 2, .min_distance = 100, .distance_range = 2000};
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    auto list = look::tracer_quads(material, segments, {0, 0, 64}, settings);
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTracers));
  report_allocations(state, before);
}
BENCHMARK(TracerRibbons);

void BeamTubes(benchmark::State& state) {
  const auto material = std::make_shared<const assets::zone::Material>();
  const std::vector<look::TracerSegment> segments = tracers();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    std::vector<render::DynamicMesh> meshes;
    meshes.reserve(segments.size());
    for (const look::TracerSegment& s : segments) {
      if (auto mesh = render::renderer::beam_mesh(material, {s.start, s.end, 4, 0xFFFFFFFFu})) {
        meshes.push_back(*std::move(mesh));
      }
    }
    benchmark::DoNotOptimize(meshes);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTracers));
  report_allocations(state, before);
}
BENCHMARK(BeamTubes);

}  // namespace

BENCHMARK_MAIN();
