/*
 * Does a frame's recording work: the video, the automatic screenshot, the menu tour, and the
 * captures asked for from the console or the control channel. record_and_capture runs these in a
 * fixed order, and each returns at once when it has nothing to do. Requests and progress live in
 * app.recording, while RecordSteps does the actual reading back and writing. One-time work is
 * marked as taken before it is tried, so a failure is reported once and not repeated each frame.
 * record_statistics separately appends the frame's timings, pose and phases.
 */
#include "client/app/recording.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "client/app/frame.h"
#include "devctrl/protocol.h"
#include "logging/log.h"
#include "platform/whole_file.h"

namespace app {

namespace {

// 256 MiB, handed to the read that loads a finished capture for the inline reply.
constexpr std::size_t kMaxCaptureBytes = 256u << 20;

// Without an output option the files go to the current folder.
std::filesystem::path out_folder(const App& app) { return app.options.out.value_or("."); }

void add_note(App& app, std::string note) { app.running->notes.push_back(std::move(note)); }

// Works in two stages. While the video is pending it waits for the image size to hold still, then
// starts the recording; from the next frame on it polls the running recording. recording_size
// serves both stages, first as the size last seen and then as the size the video was started with.
void step_video(App& app, RecordSteps& steps, float frame_time) {
  Recording& r = app.recording;
  const display::Size size = steps.image_size();
  if (r.video_pending && !r.recording) {
    if (size.width != r.recording_size.width || size.height != r.recording_size.height) {
      r.recording_size = size;
      // The frame that brings a new size counts as zero, so the full number of unchanged frames
      // must follow it. A window still being resized keeps starting over.
      r.stable_frames = 0;
    } else {
      r.stable_frames += 1;
    }
    if (r.stable_frames >= kStableFramesBeforeRecording) {
      // Cleared before the attempt, so a recorder that cannot start is not tried again on each
      // later frame.
      r.video_pending = false;
      const std::filesystem::path path = out_folder(app) / "flythrough.mp4";
      if (auto started = steps.start_video(path, r.recording_size); !started) {
        logging::error("orvik::app", "cannot start the video recording", {{"path", path.string()}, {"error", started.error()}});
        add_note(app, "video: " + started.error());
      } else {
        r.recording = true;
      }
    }
    return;
  }
  if (!r.recording) return;
  steps.poll_video(frame_time);
  if (size.width != r.recording_size.width || size.height != r.recording_size.height) {
    // The size can stay different for the rest of the run, so the note's opening characters are
    // looked for first and it is added only once.
    const std::string_view head = kResizeNote.substr(0, 21);
    const bool noted = std::ranges::any_of(app.running->notes, [&](const std::string& n) { return n.starts_with(head); });
    if (!noted) add_note(app, std::string(kResizeNote));
  }
}

// Takes one picture per run, and only in a flythrough or autoplay run that asked for a screenshot.
// With a duration of 20 it is due from 10 on. If there is game state but no view mesh yet, it
// waits for one until 16 and is then taken anyway.
void automatic_screenshot(App& app, RecordSteps& steps, float frame_time) {
  Recording& r = app.recording;
  const display::ClientOptions& o = app.options;
  if (!o.screenshot || !(o.flythrough || o.autoplay) || r.auto_screenshot_taken) return;
  const float d = o.duration;
  if (!(frame_time >= 0.5f * d)) return;
  if (steps.has_game_state() && r.view_mesh_count == 0 && !(frame_time >= 0.8f * d)) return;
  // Set before the picture is saved: a failed screenshot is noted once, and auto_screenshot_ok
  // alone tells whether it worked.
  r.auto_screenshot_taken = true;
  const std::filesystem::path path = o.out ? *o.out / "screenshot.png" : std::filesystem::path("screenshot.png");
  if (auto saved = save_image_png(steps, path); !saved) {
    logging::error("orvik::app", "screenshot failed", {{"error", saved.error()}});
    add_note(app, "screenshot failed: " + saved.error());
    return;
  }
  r.auto_screenshot_ok = true;
  // The number of statistics rows recorded so far, which ties the picture to a place in the
  // series.
  r.screenshot_frame = r.statistics.raw.size();
  r.screenshot_size = steps.image_size();
  const FramePose& p = app.pose;
  r.screenshot_pose = {p.origin[0], p.origin[1], p.origin[2], p.yaw, p.pitch, p.roll, p.cg_fov, p.fov_x};
}

bool every_colour_red(const std::vector<std::array<float, 4>>& colours) {
  // The test for empty is needed because all_of is true for an empty list, and an item that was
  // not found must not pass. Comparing floats exactly works here as 0 and 1 have exact
  // representations.
  return !colours.empty() && std::ranges::all_of(colours, [](const auto& c) { return c == std::array<float, 4>{1, 0, 0, 1}; });
}

// Walks through the menus over many frames. When `frames` is 0 the next menu is opened; the count
// then rises until the picture is taken, and the index moves on. After the last menu the same call
// goes on to write the report and leave the loop. An empty list of menus gets there on its first
// call.
void step_tour(App& app, RecordSteps& steps, EventLoop& loop) {
  if (!app.recording.tour || !steps.shell_loaded()) return;
  MenuTour& tour = *app.recording.tour;
  if (tour.frames == 0) {
    steps.close_all_menus();
    if (tour.index < tour.menus.size()) {
      const std::string& menu = tour.menus[tour.index];
      // The scoreboard is given sample rows and a focus of its own. The other branch takes these
      // back, so they do not show up in the menus that follow.
      if (menu == "scoreboard") {
        app.routing.scoreboard_shown = true;
        steps.set_default_focus(1);
        steps.set_scoreboard_rows(sample_scoreboard_rows(0, 12));
      } else {
        app.routing.scoreboard_shown = false;
        steps.set_default_focus(0);
        steps.set_scoreboard_rows({});
      }
      steps.open_menu(menu);
      // Sets a colour through a menu command; the record below reads it back to tell whether the
      // command took effect.
      if (menu == "pc_join_unranked") steps.run_menu_command(menu, "setitemcolor grpTabs backcolor 1 0 0 1");
    }
  }
  if (tour.index < tour.menus.size()) {
    tour.frames += 1;
    // The opening frame counts as the first. With a limit of 3, a menu opened in one frame is
    // captured two frames later.
    if (tour.frames < kTourFramesPerMenu) return;
    const std::string& menu = tour.menus[tour.index];
    const std::filesystem::path folder = app.options.ui_tour.value_or(".");
    std::error_code ignored;
    // The error can be ignored: if the folder is missing, saving the picture fails and the reason
    // goes into this menu's record.
    std::filesystem::create_directories(folder, ignored);
    const std::string file = menu + ".png";
    nlohmann::ordered_json record;
    record["menu"] = menu;
    if (auto saved = save_image_png(steps, folder / file)) {
      record["open"] = steps.is_menu_open(menu);
      record["lit_fraction"] = *saved;
      record["screenshot"] = file;
      if (menu == "pc_join_unranked") record["setitemcolor"] = every_colour_red(steps.item_colors(menu, "grpTabs"));
    } else {
      record["error"] = saved.error();
    }
    tour.records.push_back(std::move(record));
    tour.index += 1;
    // Back to 0, so the next call opens the next menu.
    tour.frames = 0;
    if (tour.index < tour.menus.size()) return;
  }
  nlohmann::ordered_json report;
  report["status"] = "ok";
  report["menus"] = tour.records;
  report["missing_images"] = steps.missing_images();
  const std::filesystem::path path = app.options.ui_tour.value_or(".") / "ui.json";
  if (auto written = platform::replace_file(path, report.dump(2) + "\n"); !written) {
    logging::error("orvik::app", "cannot write ui.json", {{"error", written.error()}});
  }
  // Destroys the object `tour` refers to, so this must follow the last use of it. The loop is left
  // even when the report could not be written.
  app.recording.tour.reset();
  loop.exit();
}

void console_screenshot(App& app, RecordSteps& steps) {
  // Taken out of the shared state at once, so a request is tried a single time, whatever its
  // outcome.
  std::optional<shell::ScreenshotRequest> request = std::exchange(app.recording.console_screenshot, std::nullopt);
  if (!request) return;
  // Called on the spot, so that the failures share one way out. Each has already been logged, so
  // the error carries no value and only decides which console line appears.
  const auto written = [&]() -> std::expected<std::string, std::monostate> {
    const auto config = steps.config_folder();
    if (!config) {
      logging::error("orvik::app", "screenshot: there is no config folder to write to");
      return std::unexpected(std::monostate{});
    }
    const std::filesystem::path folder = *config / "screenshots";
    // The name is settled before the frame is read back, so a folder without a free name does not
    // cost a read-back.
    const auto name = steps.next_screenshot_name(folder, *request, app.recording.screenshot_counter);
    if (!name) {
      logging::error("orvik::app", "screenshot: no free file name", {{"dir", folder.string()}});
      return std::unexpected(std::monostate{});
    }
    const auto image = steps.read_back();
    if (!image) {
      logging::error("orvik::app", "screenshot: cannot read the frame back", {{"error", image.error()}});
      return std::unexpected(std::monostate{});
    }
    const std::filesystem::path path = folder / *name;
    if (auto done = steps.write_screenshot(path, request->format, *image); !done) {
      logging::error("orvik::app", "screenshot: cannot write the file", {{"path", path.string()}, {"error", done.error()}});
      return std::unexpected(std::monostate{});
    }
    return *name;
  }();
  // A silent request or an unloaded shell suppresses only the console line; a failure is in the
  // log either way.
  if (request->silent || !steps.shell_loaded()) return;
  append_console_line(app.routing, written ? "Wrote screenshots/" + *written : std::string(kScreenshotFailedLine));
}

std::expected<nlohmann::ordered_json, std::string> capture(App& app, RecordSteps& steps, const CaptureRequest& request) {
  const std::filesystem::path folder = request.folder.value_or(out_folder(app));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), error.message()));
  // Raised before the read-back, so a failed capture uses up its number too. A counter at 4 leads
  // to control-5.png.
  app.recording.capture_counter += 1;
  const std::filesystem::path path = folder / fmt::format("control-{}.png", app.recording.capture_counter);
  auto image = steps.read_back();
  if (!image) return std::unexpected(image.error());
  if (auto written = write_png(*image, path); !written) return std::unexpected(written.error());
  nlohmann::ordered_json reply;
  reply["path"] = path.string();
  reply["width"] = image->width;
  reply["height"] = image->height;
  reply["lit_fraction"] = image->lit_fraction;
  if (request.inline_png) {
    // Read from the file just written, so the inline picture and the file hold the same bytes. If
    // this read fails the reply is an error, yet the PNG stays on disk.
    const auto bytes = platform::read_whole_file(path, kMaxCaptureBytes);
    if (!bytes) return std::unexpected("cannot read the capture: " + bytes.error().message());
    reply["png_base64"] = devctrl::protocol::base64_encode(*bytes);
  }
  return reply;
}

void control_capture(App& app, RecordSteps& steps) {
  Recording& r = app.recording;
  // A gated request stays in place, frame after frame, until the world has been drawn; one without
  // the gate is served on the next call.
  if (!r.capture || (r.capture_gate && !app.world_drawn)) return;
  r.capture_gate = false;
  const CaptureRequest request = *std::exchange(r.capture, std::nullopt);
  // Holds the outcome, reply or error text, for whoever made the request.
  r.capture_reply = capture(app, steps, request);
}

float nonnegative(float v) { return v < 0 ? 0 : v; }

double ms_between(std::chrono::nanoseconds from, std::chrono::nanoseconds to) {
  // Marks in the wrong order count as no time, never as negative time. 1,500,000 nanoseconds
  // become 1.5.
  return std::chrono::duration<double, std::milli>(std::max(std::chrono::nanoseconds{0}, to - from)).count();
}

}  // namespace

std::expected<double, std::string> save_image_png(RecordSteps& steps, const std::filesystem::path& path) {
  auto image = steps.read_back();
  if (!image) return std::unexpected(image.error());
  if (auto written = write_png(*image, path); !written) return std::unexpected(written.error());
  return image->lit_fraction;
}

void record_and_capture(App& app, RecordSteps& steps, EventLoop& loop, float frame_time) {
  step_video(app, steps, frame_time);
  automatic_screenshot(app, steps, frame_time);
  step_tour(app, steps, loop);
  console_screenshot(app, steps);
  control_capture(app, steps);
}

void record_statistics(App& app, RecordSteps& steps, const FrameTimes& times, const FrameMarks& marks) {
  StatisticsSeries& s = app.recording.statistics;
  // Leaves out the span from the start of the acquire to the start of rendering. With marks at 0,
  // 2 and 10 ms and the clock at 13, the frame cost 2 + 3 = 5 ms.
  const double cpu_ms = ms_between(marks.start, marks.acquire_start) + ms_between(marks.render_start, app.clock->now());
  // Memory is sampled only at intervals and the rows between repeat the last value. The empty
  // series has size 0, so the first frame takes a sample.
  if (s.raw.size() % kMemorySampleEvery == 0) s.memory_sample = steps.process_memory_bytes();
  s.raw.push_back({cpu_ms, times.gap_ms, s.memory_sample});
  const FramePose& p = app.pose;
  // One row goes into each of raw, poses and phases per call, so the same index means the same
  // frame in all three.
  s.poses.push_back({p.origin[0], p.origin[1], p.origin[2], p.yaw, p.pitch, p.roll, p.cg_fov, p.fov_x});
  const PhaseTimes& t = app.phases;
  const RenderStatistics& r = app.render_statistics;
  std::array<float, kPhaseColumns> row{};
  row[0] = static_cast<float>(t.net);
  row[1] = static_cast<float>(t.acquire);
  row[2] = static_cast<float>(t.render);
  row[3] = static_cast<float>(t.present);
  row[4] = r.late_pipelines;
  row[5] = r.late_pipeline_ms;
  row[6] = r.late_passes;
  row[7] = r.late_pass_ms;
  row[8] = r.stages[0];
  // The stages are running totals, so each column takes the difference from the one before: 2, 5,
  // 4 become 2, 3, 0, the drop being held at zero. Column 18 belongs to the input time, which
  // leaves room for ten stages from column 8.
  for (std::size_t i = 1; i < r.stages.size(); ++i) row[8 + i] = nonnegative(r.stages[i] - r.stages[i - 1]);
  row[18] = static_cast<float>(t.input);
  row[19] = static_cast<float>(t.warm);
  row[20] = static_cast<float>(t.ui);
  s.phases.push_back(row);
}

}  // namespace app
