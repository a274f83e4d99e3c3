// The shaders of the materials queued for warming translated on a thread of their own, so that the frame's
// warm step finds them made and prepares its materials without translating one: a batch at a time, kept in
// the material cache by the frame's thread, which alone owns the cache.
//
//   render::renderer::ShaderTranslator translator(renderer.gpu);
//   translator.start(std::move(jobs));     // false while a batch is out
//   translator.take(*renderer.materials);  // each frame: keeps a finished batch
#pragma once

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "render/gpu/context.h"
#include "render/material/material_cache.h"
#include "util/channel.h"

namespace render::renderer {

class ShaderTranslator {
 public:
  explicit ShaderTranslator(std::shared_ptr<const gpu::GpuContext> context);
  // Stops the thread after the translation it is making; a batch still out is dropped.
  ~ShaderTranslator();
  ShaderTranslator(const ShaderTranslator&) = delete;
  ShaderTranslator& operator=(const ShaderTranslator&) = delete;

  // A batch is out until `take` kept it.
  bool busy() const { return out_; }
  // Hands a batch to the thread; false (and nothing sent) while one is out.
  bool start(std::vector<material::ShaderJob> jobs);
  // Keeps a finished batch's translations in the cache, failed ones as failed; true when it kept one.
  bool take(material::MaterialCache& cache);

 private:
  using Made = std::vector<std::pair<material::ShaderJob, std::shared_ptr<const material::CompiledShader>>>;
  util::Channel<std::vector<material::ShaderJob>> requests_{1};
  util::Channel<Made> results_{1};
  bool out_ = false;
  std::jthread thread_;
};

}  // namespace render::renderer
