/*
 * Runs one frame from the clock reading to the presented image, then decides when the next one
 * starts. `frame` fixes the order: input, loads, game step, pending surface work, acquire, render,
 * present, statistics, pacing; the work itself is done through `app.steps`. App carries the shared
 * state, so phase times and presentation counters written at one point are read at a later one or
 * in the next frame. start_clock must run before the first frame, because advance_clock measures
 * from the instants it sets. Errors travel up as text and end the frame at once.
 */
#include "client/app/frame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "logging/log.h"
#include "util/ascii.h"
#include "util/check.h"
#include "util/decimal.h"

namespace app {

namespace {

using std::chrono::nanoseconds;

// Number of entries by which the per-frame lists are grown at a time.
constexpr std::size_t kStatisticsBlock = 4096;

double to_ms(nanoseconds span) { return std::chrono::duration<double, std::milli>(span).count(); }

// Held at 0, so a `since` later than the clock's present reading never gives a negative time.
double ms_since(const App& app, nanoseconds since) { return to_ms(std::max(nanoseconds{0}, app.clock->now() - since)); }

// std::llround has no usable result for NaN or infinity, so these are written as 0.
std::int64_t whole_ms(double ms) { return std::isfinite(ms) ? std::llround(ms) : 0; }

bool is_vsync(gpuapi::PresentMode mode) {
  return mode == gpuapi::PresentMode::Fifo || mode == gpuapi::PresentMode::FifoRelaxed;
}

void redraw(App& app) { app.running->window->request_redraw(); }

std::string no_frame_error(App& app, gpuapi::SurfaceStatus status, double waited_ms, std::optional<bool> minimized) {
  const FrameWindow& window = *app.running->window;
  std::string text = fmt::format("the window's surface gave no frame in {:.1f} s of waiting ({}): the window is ", waited_ms / 1000,
                                 gpuapi::surface_status_name(status));
  // Only a known false gives the size and monitor details; a window that cannot tell takes the
  // same branch as a minimized one.
  if (minimized != false) {
    text += "minimized";
  } else {
    const display::Size size = window.inner_size();
    text += fmt::format("{}x{} at scale {} ({}) on monitor {}, not minimized, and its compositor {}", size.width, size.height,
                        window.scale_factor(), window.fullscreen_text(), window.monitor_name(),
                        app.presentation.presented_once ? "handed no image back" : "never presented a frame");
  }
  return app.running->gpu->failure_report(text);
}

enum class Acquired : std::uint8_t { Image, EndFrame };

// Everything the frame does with an acquire that gave no image.
std::expected<Acquired, std::string> handle_no_image(App& app, gpuapi::SurfaceStatus status, double took_ms) {
  Presentation& p = app.presentation;
  // The wait as it stood before this acquire; 0 marks the first miss of a new wait, which is
  // tested further down.
  const double wait_before = p.acquire_wait_ms;
  p.acquire_wait_ms += took_ms;
  // During a load a missing image only asks for another try. This comes before the timeout and
  // failure checks, so neither can end the run from here while the loader is at work.
  if (app.steps->loader_status()) {
    redraw(app);
    return Acquired::EndFrame;
  }
  // A lost device is looked for before the status is judged, since remaking or configuring a
  // surface on a dead device could not bring an image back.
  if (app.running->gpu->poll_lost_reason()) {
    if (auto recovered = recover_device(app); !recovered) return std::unexpected(recovered.error());
    return Acquired::EndFrame;
  }
  FrameWindow& window = *app.running->window;
  const std::optional<bool> minimized = window.is_minimized();
  using gpuapi::SurfaceStatus;
  // An occluded window known not to be minimized is handled like a timeout; other occluded windows
  // are dealt with further down and may wait without limit.
  if (status == SurfaceStatus::Timeout || (status == SurfaceStatus::Occluded && minimized == false)) {
    const auto timeout = app.running->acquire_timeout;
    if (!timeout) {
      redraw(app);
      return Acquired::EndFrame;
    }
    // On the first miss before anything was ever presented the window is shown, as a window still
    // hidden may get no image at all.
    if (wait_before == 0 && !p.presented_once) {
      window.set_visible();
      p.made_visible = true;
      redraw(app);
    }
    // The waits add up over frames: with a timeout of 10 s and acquires of 4 s each, the first two
    // misses (4 s, 8 s) try again and the third (12 s) goes on below.
    if (p.acquire_wait_ms <= to_ms(*timeout)) {
      redraw(app);
      return Acquired::EndFrame;
    }
    // Minimized, or the window cannot tell: remaking the surface would not help, and an automated run must
    // not wait for ever.
    if (minimized != false || p.remade_once) return std::unexpected(no_frame_error(app, status, p.acquire_wait_ms, minimized));
    // The new surface gets a full timeout of its own; with remade_once set, the next wait that
    // runs out returns the error above and does not remake again.
    p.remade_once = true;
    p.acquire_wait_ms = 0;
    const display::Size size = window.inner_size();
    logging::info("orvik::app", "the window's surface gave no frame; making the surface again",
                  {{"outcome", gpuapi::surface_status_name(status)},
                   {"size", fmt::format("{}x{}", size.width, size.height)},
                   {"scale", window.scale_factor()},
                   {"fullscreen", window.fullscreen_text()}});
    if (auto remade = app.steps->recreate_surface(app); !remade) return std::unexpected(remade.error());
    redraw(app);
    return Acquired::EndFrame;
  }
  // Minimized, or unable to tell: no image is to be expected, so the wait starts over and no
  // failure is counted.
  if (status == SurfaceStatus::Occluded) {
    p.acquire_wait_ms = 0;
    redraw(app);
    return Acquired::EndFrame;
  }
  // What is left are real surface failures. `frame` sets the count back to 0 when an image
  // arrives, so only an unbroken run longer than kMaxSurfaceFailures gives up.
  p.consecutive_failures += 1;
  logging::warn("orvik::app", "the window's surface gave no frame",
                {{"outcome", gpuapi::surface_status_name(status)}, {"failures", p.consecutive_failures}});
  if (p.consecutive_failures > kMaxSurfaceFailures) {
    return std::unexpected(
        app.running->gpu->failure_report(fmt::format("the window's surface gave no frame ({})", gpuapi::surface_status_name(status))));
  }
  // A lost surface has to be made anew; for the other outcomes it is enough to configure the
  // existing one again.
  if (status == SurfaceStatus::Lost) {
    if (auto remade = app.steps->recreate_surface(app); !remade) return std::unexpected(remade.error());
  } else {
    app.steps->reconfigure_surface(app);
  }
  redraw(app);
  return Acquired::EndFrame;
}

// Picks one overlay by precedence: without the shell the default one, then the loading screen,
// then the download, then the ordinary frame. A load that runs beside a download therefore shows
// the loading screen.
Overlay choose_overlay(App& app, const FrameTimes& times) {
  Overlay overlay;
  if (!app.steps->shell_loaded()) return overlay;
  overlay.time_value = frame_time_value(times.frame_time);
  if (auto status = app.steps->loader_status()) {
    overlay.kind = Overlay::Kind::Loading;
    overlay.map = status->map;
    overlay.screen_map = status->screen_map;
    overlay.stage_text = loading_stage_text(status->stage);
    overlay.stage_seconds = static_cast<double>(status->stage_us) * 1e-6;
    overlay.waiting_key = loading_waiting_key(overlay.stage_seconds, status->awaits_gamestate);
    return overlay;
  }
  if (app.download) {
    overlay.kind = Overlay::Kind::Download;
    overlay.progress = download::progress_text(*app.download);
    const std::uint64_t total = app.download->progress->total.load();
    // A total of 0 gives an empty bar and avoids dividing by zero.
    overlay.fraction = total == 0 ? 0 : static_cast<float>(static_cast<double>(app.download->progress->stored.load()) / static_cast<double>(total));
    return overlay;
  }
  overlay.kind = Overlay::Kind::Frame;
  return overlay;
}

void render_and_present(App& app, const FrameTimes& times, EventLoop& loop) {
  // The acquire's wait ends here; the frame's own work goes on (what the statistics count as cpu time).
  app.marks.render_start = app.clock->now();
  Running& run = *app.running;
  display::Dvars& dvars = app.steps->dvars();
  const gpuapi::SurfaceConfiguration& config = run.surface.configuration;
  const ViewInputs view = app.steps->view();
  // The view's own aspect wins; otherwise it comes from the surface, with the height held to at
  // least 1 so that a zero height cannot divide by zero.
  const float aspect = view.aspect.value_or(static_cast<float>(config.width) / static_cast<float>(std::max<std::uint32_t>(config.height, 1)));
  const float cg_fov = dvars.number("cg_fov", 0);
  run.fov_x = horizontal_fov(cg_fov, aspect);
  // run.fov_x above uses cg_fov as it is set, while this value comes from the held cg_fov with
  // zoom, scale and minimum applied.
  const float view_fov = view_fov_x(dvars, view, aspect);
  app.pose = {.origin = view.origin, .yaw = view.yaw, .pitch = view.pitch, .roll = view.roll,
              .cg_fov = display::hold(cg_fov, 65, 80), .fov_x = view_fov};
  // Decided before the scene is drawn, because the scene request must say whether to draw into the
  // gamma target; the same value then drives apply_gamma, so the two cannot disagree within a
  // frame.
  const std::optional<float> gamma = gamma_pass_gamma(dvars, run.window->is_fullscreen());

  if (run.renderer) {
    // The menu's blur is passed on only with the shell loaded and no load under way; otherwise 0
    // stands in for it.
    const bool loading = app.steps->loader_status().has_value();
    const SceneRequest request{.fov_x = run.fov_x,
                               .view_fov_x = view_fov,
                               .blur = scene_blur(dvars, app.steps->shell_loaded() && !loading ? app.steps->menu_blur() : 0),
                               .sun_from_dvars = display::cheats_on(dvars) && display::number_set(dvars, "r_sun_from_dvars"),
                               .into_gamma_target = gamma.has_value(),
                               .time = times.frame_time,
                               .target = config};
    const nanoseconds start = app.clock->now();
    RenderOutput output = app.steps->render_scene(app, request);
    app.phases.render = ms_since(app, start);
    app.render_statistics = output.statistics;
    // One value a rendered frame for the whole run: grown in blocks, not by doubling a long list.
    if (app.render_times.size() == app.render_times.capacity()) app.render_times.reserve(app.render_times.size() + kStatisticsBlock);
    app.render_times.push_back(output.render_time);
    append_late_builds(app.late_builds, app.steps->statistics_frames(), output.late_builds);
    app.world_drawn = output.world_drawn;
    if (app.steps->shell_loaded()) app.shell_drawn_items = output.drawn_counts[0] + output.drawn_counts[1] + output.drawn_counts[2];
    store_gpu_timings(app.gpu_timings, output.gpu_timings);
  }

  const nanoseconds ui_start = app.clock->now();
  app.steps->draw_overlay(app, choose_overlay(app, times));
  // The gamma step needs the finished scene and overlay, and the capture comes after it.
  if (gamma) app.steps->apply_gamma(app, *gamma);
  app.steps->record_and_capture(app, loop);
  app.phases.ui = ms_since(app, ui_start);

  const nanoseconds present_start = app.clock->now();
  run.window_surface->present();
  // From here on a surface that gives no image no longer makes the window visible, and the error
  // text says that the compositor handed no image back.
  app.presentation.presented_once = true;
  app.phases.present = ms_since(app, present_start);
  app.steps->update_app_sounds(app, times.gap_ms / 1000);
}

}  // namespace

std::string_view shown_map(const App& app) { return app.current_map.empty() ? app.options.map : app.current_map; }

void start_clock(App& app) {
  app.start_instant = app.clock->now();
  app.last_frame_instant = app.start_instant;
  // The frame-pacing record runs from the start until a "dev pacereset" restarts it.
  app.pace_start = app.start_instant;
  app.pace_frames = 0;
}

FrameTimes advance_clock(App& app) {
  FrameTimes times;
  times.now = app.clock->now();
  // Held at 0, so a clock reading before the start cannot give a negative frame time.
  const nanoseconds since_start = std::max(nanoseconds{0}, times.now - app.start_instant);
  const auto whole = std::chrono::floor<std::chrono::seconds>(since_start);
  // Whole seconds and the rest are converted apart, so the fraction is computed from a small
  // number: 90.25 s is 90 plus 250000000 / 1e9.
  app.frame_time = static_cast<float>(whole.count()) + static_cast<float>((since_start - whole).count()) / 1e9f;
  times.frame_time = app.frame_time;
  // From the clock's own difference: two f32 times since the start lose milliseconds after a day up.
  const nanoseconds gap = std::max(nanoseconds{0}, times.now - app.last_frame_instant);
  times.delta = std::chrono::duration<float>(gap).count();
  // After a gap of 3 s game_delta is 0.1, while delta and gap_ms keep the full 3 s and 3000 ms.
  times.game_delta = std::min(times.delta, 0.1f);
  times.gap_ms = to_ms(gap);
  app.last_frame_instant = times.now;
  app.frame_counter += 1;
  app.pace_frames += 1;
  return times;
}

// Records frames that came late during a level load, with the phase times that explain the gap.
// The gap ends at the start of the present frame, so it was spent in the frame before, whose times
// are still in app.phases.
void note_slow_gap(App& app, const FrameTimes& times, bool loading_screen) {
  if (!app.level_load) return;
  LevelLoad& load = *app.level_load;
  load.frames += 1;
  if (!std::isnan(times.gap_ms)) load.max_gap_ms = std::max(load.max_gap_ms, times.gap_ms);
  // The negated test also turns away NaN. A full list only stops the detailed rows; the frame
  // count and the largest gap above go on.
  if (!(times.gap_ms > kSlowGapMs) || load.slow_gaps.size() >= kMaxSlowGaps) return;
  const PhaseTimes& p = app.phases;
  nlohmann::ordered_json gap;
  gap["ms"] = whole_ms(times.gap_ms);
  gap["loading_screen"] = loading_screen;
  gap["net_ms"] = whole_ms(p.net);
  gap["render_ms"] = whole_ms(p.render);
  gap["acquire_ms"] = whole_ms(p.acquire);
  gap["present_ms"] = whole_ms(p.present);
  gap["input_ms"] = whole_ms(p.input);
  gap["warm_ms"] = whole_ms(p.warm);
  gap["ui_ms"] = whole_ms(p.ui);
  load.slow_gaps.push_back(std::move(gap));
}

// The time between frame starts, or none for no limit. Missing, unparsable or non-finite text
// keeps the default. A value of 60 gives 1000 / 60 = 16 ms, 5000 is held to 1000 and gives 1 ms,
// and 0.5 or a negative number ends as 0, which means no limit.
std::optional<std::chrono::milliseconds> frame_interval(const display::Dvars& dvars) {
  double fps = kDefaultMaxFps;
  if (const auto text = dvars.text("com_maxfps")) {
    if (const auto value = util::parse_double(util::trim(*text)); value && std::isfinite(*value)) fps = std::trunc(std::clamp(*value, 0.0, 1000.0));
  }
  if (fps == 0) return std::nullopt;
  return std::chrono::milliseconds(std::max<std::int64_t>(1, 1000 / static_cast<std::int64_t>(fps)));
}

void pace(App& app, EventLoop& loop, nanoseconds now) {
  const auto poll = [&] {
    loop.poll();
    redraw(app);
  };
  // Under these modes presenting already waits for the display, so a second limit here would only
  // add delay.
  if (is_vsync(app.running->surface.configuration.present_mode)) return poll();
  const auto interval = frame_interval(app.steps->dvars());
  if (!interval) return poll();
  const nanoseconds step = *interval;
  // Guards the addition below against signed overflow.
  if (app.last_frame_instant > nanoseconds::max() - step) return poll();
  // Measured from the start of the frame, so its work counts towards the interval: at 8 ms, a
  // frame that took 5 ms waits only 3 more.
  const nanoseconds deadline = app.last_frame_instant + step;
  if (now < deadline) return loop.wait_until(deadline);
  poll();
}

// The gamma to apply, or none when no pass is needed: in a window, with r_ignorehwgamma set, or at
// exactly 1, where the pass would change nothing. A missing r_gamma gives 0.8, and 0.2 is held to
// 0.5.
std::optional<float> gamma_pass_gamma(const display::Dvars& dvars, bool fullscreen) {
  if (!fullscreen || dvars.number("r_ignorehwgamma", 0) != 0) return std::nullopt;
  const float gamma = dvars.number("r_gamma", 0.8f);
  const float held = display::hold(gamma, 0.5f, 3.0f);
  // A NaN is not taken for the neutral 1, whatever value hold makes of it.
  if (!std::isnan(gamma) && held == 1.0f) return std::nullopt;
  return held;
}

float scene_blur(const display::Dvars& dvars, float menu_blur) {
  const float cheat_blur = display::cheats_on(dvars) ? display::hold(dvars.number("r_blur", 0), 0, 32) : 0;
  // The two blurs add as the root of their squares: 3 and 4 give 5, and with one of them 0 the
  // other is unchanged.
  return std::hypot(menu_blur, cheat_blur);
}

float view_fov_x(const display::Dvars& dvars, const ViewInputs& view, float aspect) {
  const float c = display::hold(dvars.number("cg_fov", 0), 65, 80);
  float base = c;
  if (view.zoom_fov) {
    base = *view.zoom_fov;
  } else if (view.ads && view.ads_fov > 0) {
    // Moves in a straight line from c at fraction 0 to ads_fov at fraction 1: 65 and 55 at 0.5
    // give 60.
    base = c - (c - view.ads_fov) * view.ads_fraction;
  }
  float f = dvars.number("cg_fovscale", 1) * base;
  // NaN stands for a dvar that is not set. The minimum is applied after the scale, so a small
  // cg_fovscale cannot go below it.
  const float fov_min = dvars.number("cg_fovmin", std::numeric_limits<float>::quiet_NaN());
  if (!std::isnan(fov_min)) f = std::max(f, fov_min);
  // f is in degrees across a 4:3 picture and the result in radians across the real one. Dividing
  // by 360 gives the half angle, and 0.75 * aspect is 1 at 4:3, so f comes back unchanged there;
  // 65 at 16:9 widens to about 80.7 degrees, or 1.41 radians.
  return static_cast<float>(2 * std::atan(std::tan(f * std::numbers::pi / 360) * 0.75 * aspect));
}

std::string_view loading_stage_text(std::uint32_t stage) {
  switch (stage) {
    case 0: return "Decoding the map";
    case 1: return "Building the world";
    case 2: return "Compiling shaders";
    default: return "Starting the match";
  }
}

std::optional<std::string_view> loading_waiting_key(double stage_seconds, bool awaits_gamestate) {
  // Written as a negation so that NaN also gives no key; the key appears once a stage has lasted a
  // full second.
  if (!(stage_seconds >= 1)) return std::nullopt;
  return awaits_gamestate ? "EXE_AWAITINGGAMESTATE" : "EXE_AWAITINGHOST";
}

// Files each timing under its frame's index, so results may come in late or out of order. A result
// for frame 5 on an empty list makes five slots, the first four without a value, and a second
// result for the same frame replaces the first.
void store_gpu_timings(std::vector<std::optional<double>>& results, std::span<const GpuTiming> finished) {
  for (const GpuTiming& timing : finished) {
    // The renderer numbers its frames from 1; a 0 is taken as the first.
    const std::size_t index = timing.frame == 0 ? 0 : timing.frame - 1;
    if (index >= results.size()) {
      if (index >= results.capacity()) results.reserve(index + kStatisticsBlock);
      results.resize(index + 1);
    }
    results[index] = timing.ms;
  }
}

void append_late_builds(std::vector<LateBuildRow>& rows, std::uint64_t statistics_frames, std::span<const std::string> names) {
  // Every name of the frame that crosses the limit is kept, so the list can pass it once.
  if (statistics_frames == 0 || rows.size() > kMaxLateBuildRows || names.empty()) return;
  if (rows.capacity() < rows.size() + names.size()) rows.reserve(std::max<std::size_t>(64, 2 * (rows.size() + names.size())));
  for (const std::string& name : names) rows.push_back({statistics_frames, name});
}

// Milliseconds, cut towards zero: 1.5 s gives 1500. The ends are held because converting a double
// outside the int32 range is undefined; the upper one is reached after about 24.8 days.
std::int32_t frame_time_value(float frame_time) {
  const double ms = static_cast<double>(frame_time) * 1000;
  if (std::isnan(ms)) return 0;
  if (ms >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (ms <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(ms);
}

std::expected<void, std::string> frame(App& app, EventLoop& loop) {
  const logging::Span span("frame");
  if (!app.running || !app.running->window) return std::unexpected(std::string(kNoWindow));
  ORVIK_CHECK(app.steps != nullptr && app.clock != nullptr, "a frame without its steps");
  const FrameTimes times = advance_clock(app);
  app.marks = {.start = times.now, .acquire_start = times.now, .render_start = times.now};

  app.steps->poll_control(app);
  // The loop ends after this event; the frame still runs to its end, so what it began is presented.
  if (std::exchange(app.quit_requested, false)) loop.exit();
  if (auto routed = app.steps->route_input(app); !routed) return routed;

  // Has to run before the reset on the next line, which wipes the phase times that explain the
  // gap.
  note_slow_gap(app, times, app.steps->loader_status().has_value());
  app.phases.net = app.phases.input = app.phases.warm = app.phases.ui = 0;

  if (auto followed = app.steps->follow_loads(app, times); !followed) return followed;
  if (auto stepped = app.steps->step_game(app, times, loop); !stepped) return stepped;
  if (auto after = app.steps->after_step(app); !after) return after;
  // As the dedicated server answers right after the frame that met a wait: answered only at the next frame's
  // poll, the wait would keep the driver a whole drawn frame behind the state it waited for, and the read that
  // follows it would see the step after next.
  app.steps->answer_met_wait(app);

  // Pending surface work.
  if (std::exchange(app.vid_restart_pending, false) && app.steps->shell_loaded()) app.steps->vid_restart(app);
  // A resize that arrives during a load stays pending and is applied in the first frame without a
  // loader. Only the latest size is held.
  if (!app.steps->loader_status()) {
    if (const auto size = std::exchange(app.resize_pending, std::nullopt)) {
      if (auto resized = app.steps->apply_resize(app, *size); !resized) return resized;
    }
  }

  // Input gets what the phases measured apart leave over: 6 ms since the start with 2 ms of net
  // and 1 ms of warm gives 3 ms. Held at 0 in case the parts sum to more than the whole.
  app.phases.input = std::max(0.0, ms_since(app, times.now) - app.phases.net - app.phases.warm);

  ORVIK_CHECK(app.running->window_surface != nullptr, "the frame found no surface");
  const nanoseconds acquire_start = app.clock->now();
  app.marks.acquire_start = acquire_start;
  const gpuapi::SurfaceStatus status = app.running->window_surface->acquire();
  const double took = ms_since(app, acquire_start);
  if (status != gpuapi::SurfaceStatus::Success && status != gpuapi::SurfaceStatus::Suboptimal) {
    auto handled = handle_no_image(app, status, took);
    if (!handled) return std::unexpected(handled.error());
    return {};
  }
  // An image ends any run of failures and any wait, so both limits in handle_no_image start
  // afresh.
  app.presentation.consecutive_failures = 0;
  app.presentation.acquire_wait_ms = 0;
  app.phases.acquire = took;
  render_and_present(app, times, loop);
  // The window no longer has the configured size (a resize under way): the image was good enough to show,
  // and the surface is configured again as for an out-of-date one.
  if (status == gpuapi::SurfaceStatus::Suboptimal) app.steps->reconfigure_surface(app);

  if (auto finished = app.steps->finish_commands(app, loop); !finished) return finished;
  // The steps are given the whole App and may have taken the window away, so it is checked again
  // before pacing uses it.
  if (!app.running || !app.running->window) return std::unexpected(std::string(kNoWindow));
  app.steps->record_statistics(app, times);
  // An automated run ends by frame time, not by frame count. The statistics are written before the
  // exit, and a failed write is returned as the frame's error.
  if ((app.options.autoplay || app.options.flythrough) && app.frame_time >= app.options.duration) {
    if (auto written = app.steps->write_frame_stats(app); !written) return written;
    loop.exit();
    return {};
  }
  // The clock is read anew, because times.now is the start of the frame and would hide the time
  // its work took.
  pace(app, loop, app.clock->now());
  return {};
}

}  // namespace app
