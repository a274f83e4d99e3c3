/*
 * Translates batches of shader jobs on a worker thread that is fed and emptied through two
 * channels. `out_` is touched only by the calling side, in start and take, so it needs no lock.
 */
#include "render/renderer/translator.h"

namespace render::renderer {

ShaderTranslator::ShaderTranslator(std::shared_ptr<const gpu::GpuContext> context)
    : thread_([this, context = std::move(context)](std::stop_token stop) {
        while (auto jobs = requests_.recv()) {
          Made made;
          made.reserve(jobs->size());
          for (material::ShaderJob& job : *jobs) {
            // A renderer that goes waits for no more than the translation under way.
            if (stop.stop_requested()) return;
            auto compiled = material::compile_shader(*context, job);
            made.emplace_back(std::move(job), std::move(compiled));
          }
          if (!results_.send(std::move(made))) return;
        }
      }) {}

ShaderTranslator::~ShaderTranslator() {
  thread_.request_stop();
  // The stop request is looked at only between jobs; closing both channels ends a wait in recv or
  // send, so the join can finish.
  requests_.close();
  results_.close();
  thread_.join();
}

bool ShaderTranslator::start(std::vector<material::ShaderJob> jobs) {
  if (out_) return false;
  // A failed send leaves no batch out, so a later start may try again.
  out_ = requests_.send(std::move(jobs));
  return out_;
}

bool ShaderTranslator::take(material::MaterialCache& cache) {
  if (!out_) return false;
  std::optional<Made> made = results_.try_recv();
  if (!made) return false;
  out_ = false;
  for (auto& [job, compiled] : *made) material::keep_translation(cache, job, std::move(compiled));
  return true;
}

}  // namespace render::renderer
