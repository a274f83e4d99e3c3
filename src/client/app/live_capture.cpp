/*
 * Connects the recording to the running App through callbacks that look up the window surface and
 * the GPU context anew at each call, so one replaced between two calls is picked up. Image reads
 * and video polls go through `surface_of`; the open recorder and its start time are shared in
 * `VideoCapture`. `finish_video` empties that slot and turns the recorder into a summary.
 */
#include "client/app/live_capture.h"

#include <chrono>
#include <utility>

#include "client/app/real_surface.h"

namespace app {

namespace {

const WindowSurface* surface_of(const App& app) {
  // Null while nothing runs and also when the App runs on another kind of surface, so a non-null
  // result implies `app.running`.
  return app.running ? dynamic_cast<const WindowSurface*>(app.running->window_surface.get()) : nullptr;
}

std::chrono::nanoseconds seconds(float time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(time));
}

}  // namespace

// The hooks keep references to all three arguments, the context's slot included, so these must
// outlive the returned `RecordHooks`.
RecordHooks record_hooks(App& app, const std::shared_ptr<render::gpu::GpuContext>& context, VideoCapture& capture) {
  RecordHooks hooks;
  hooks.image_size = [&app] {
    if (!app.running) return display::Size{};
    const gpuapi::SurfaceConfiguration& config = app.running->surface.configuration;
    return display::Size{config.width, config.height};
  };
  hooks.read_back = [&app, &context]() -> std::expected<ReadBack, std::string> {
    const WindowSurface* surface = surface_of(app);
    if (surface == nullptr || !context) return std::unexpected(std::string(kNoImage));
    return read_back_frame(context->device, surface->image(), app.running->surface.configuration.format);
  };
  hooks.start_video = [&app, &capture](const std::filesystem::path& path, display::Size size) -> std::expected<void, std::string> {
    // A recording that is still open is replaced; its own threads finish and remove its file.
    capture.recorder.reset();
    auto started = video::start_recording(path, size.width, size.height, kVideoBox.width, kVideoBox.height, kVideoFps);
    if (!started) return std::unexpected(started.error());
    capture.recorder = std::move(*started);
    // Set once the recorder is open: a start at 12.5 and a poll at 13.0 pass 0.5 s, that is
    // 500,000,000 ns.
    capture.started_at = app.frame_time;
    return {};
  };
  hooks.poll_video = [&app, &context, &capture](float frame_time) {
    const WindowSurface* surface = surface_of(app);
    if (!capture.recorder || surface == nullptr || !context) return;
    video::poll(*capture.recorder, context->device, context->queue, surface->image(), seconds(frame_time - capture.started_at));
  };
  return hooks;
}

std::optional<std::expected<nlohmann::ordered_json, std::string>> finish_video(VideoCapture& capture,
                                                                                const render::gpu::GpuContext* context) {
  if (!capture.recorder) return std::nullopt;
  // The slot is emptied before anything can fail, so a second call returns none and a null context
  // still gives the recorder up.
  video::VideoRecorder recorder = std::move(*std::exchange(capture.recorder, std::nullopt));
  if (context == nullptr) return std::unexpected(std::string("no GPU to finish the video on"));
  auto summary = video::finish_recording(std::move(recorder), context->device);
  if (!summary) return std::unexpected(summary.error());
  return video::summary_json(*summary);
}

}  // namespace app
