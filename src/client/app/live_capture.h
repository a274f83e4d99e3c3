// What the running client's recording reads from its window: the size of the image about to be presented,
// that image read back (screenshots, the menu tour, captures), and the video recorder fed each presented
// frame from the moment the recording starts until the run's statistics finish it.
//
//   app::VideoCapture video;
//   app::LiveRecordSteps record({..., .hooks = app::record_hooks(app, shared.context, video)});
//   ... when the statistics are written: auto summary = app::finish_video(video, *shared.context);
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/app/frame.h"
#include "client/app/live_record.h"
#include "client/video/recorder.h"
#include "render/gpu/context.h"

namespace app {

inline constexpr display::Size kVideoBox{1280, 720};
inline constexpr std::uint32_t kVideoFps = 30;

// The recording in progress, and the frame time it started at: the recorder's slots count from there.
struct VideoCapture {
  std::optional<video::VideoRecorder> recorder;
  float started_at = 0;
};

// The hooks over the App's window surface and the GPU context in the slot (a recovery puts a new one there).
RecordHooks record_hooks(App& app, const std::shared_ptr<render::gpu::GpuContext>& context, VideoCapture& capture);

// The finished recording's summary as the run report's "video"; none when no recording ran.
std::optional<std::expected<nlohmann::ordered_json, std::string>> finish_video(VideoCapture& capture,
                                                                                const render::gpu::GpuContext* context);

}  // namespace app
