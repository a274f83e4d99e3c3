// Warm-up registration in the tests: the effect tests' named materials, and the queue read back as (name, pass kind, variant)
// lines with a count of jobs per material.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/render/warm.h"
#include "fx/testing/defs.h"

namespace renderer::testing {

using fx::testing::material;

// "name kind variant" per job, front first; a whole-material job is "name 255".
inline std::vector<std::string> queued_jobs(const WarmRegistry& renderer) {
  std::vector<std::string> lines;
  for (const WarmJob& job : renderer.warm_queue) {
    const std::string name = job.material && job.material->name ? *job.material->name : "?";
    lines.push_back(job.pass_kind == kWholeMaterial ? fmt::format("{} 255", name)
                                                    : fmt::format("{} {} {}", name, job.pass_kind, job.variant));
  }
  return lines;
}

// Jobs per material name.
inline std::map<std::string, int> jobs_per_material(const WarmRegistry& renderer) {
  std::map<std::string, int> counts;
  for (const WarmJob& job : renderer.warm_queue) ++counts[job.material && job.material->name ? *job.material->name : "?"];
  return counts;
}

}  // namespace renderer::testing
