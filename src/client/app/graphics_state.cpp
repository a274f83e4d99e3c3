/*
 * Answers a graphics value by name as text. `gfx_value` turns away names that are not in `kNames`,
 * answers some from the `App`, and passes the others to `renderer_value`, which reads nothing but
 * the renderer's record. A new name therefore needs an entry in the table and a branch in one of
 * the two chains. The number of digits and the order of the fields are part of each answer, since
 * the texts are compared as they stand.
 */
#include "client/app/graphics_state.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "client/app/frame.h"
#include "util/decimal.h"

namespace app {

namespace {

// The size has to match the list: too small does not compile, and too large leaves empty names at
// the end.
constexpr std::array<std::string_view, 30> kNames = {
    "aa",      "aa_max",     "specular", "dof",        "blur",       "blur_radius",     "blur_shape",     "glow",
    "shadows", "aniso",      "mipmode",  "dlights",    "postlights", "aspect",          "fullscreen",     "uncapped",
    "zfeather", "nearfar",   "depthhack_near", "outdoor", "sun_tweak", "film_tweak",   "glow_tweak",     "sun_flare",
    "sun_fx_position", "water", "texture_cache", "ui_texture_cache", "picmip", "pace"};

std::string number(float value) { return util::shortest_decimal(value); }

// NaN and the infinities are spelled out here, so NaN has a single form whatever its sign.
// Otherwise the decimals are fixed: 1.5 with 2 gives "1.50".
std::string fixed(float value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return fmt::format("{:.{}f}", value, decimals);
}

std::string flag(bool on) { return on ? "1" : "0"; }

bool is_vsync(gpuapi::PresentMode mode) {
  return mode == gpuapi::PresentMode::Fifo || mode == gpuapi::PresentMode::FifoRelaxed;
}

// Empty without a window surface. `all_of` is true for an empty list, which callers have to bear
// in mind.
std::vector<gpuapi::PresentMode> supported_modes(const App& app) {
  if (!app.running || !app.running->window_surface) return {};
  return app.running->window_surface->capabilities().present_modes;
}

// The count has to work for the surface's colour format and for the depth format together; without
// a GPU the answer is 1.
std::string aa_max(const App& app) {
  if (!app.running || !app.running->gpu) return "1";
  const Gpu& gpu = *app.running->gpu;
  const gpuapi::TextureFormat format = app.running->surface.configuration.format;
  return std::to_string(highest_common_samples(gpu.format_sample_counts(format),
                                               gpu.format_sample_counts(gpuapi::TextureFormat::Depth32Float),
                                               gpu.has_adapter_specific_formats()));
}

// "0" means that `Fifo` is configured although the surface offers something else. `Fifo` chosen
// from `Fifo` and `Mailbox` gives "0"; `Fifo` as the sole mode gives "1", as nothing better could
// be had.
std::string uncapped(const App& app) {
  const auto modes = supported_modes(app);
  const bool all_fifo = std::ranges::all_of(modes, [](gpuapi::PresentMode m) { return m == gpuapi::PresentMode::Fifo; });
  const bool fifo_configured = app.running && app.running->surface.configuration.present_mode == gpuapi::PresentMode::Fifo;
  return flag(!fifo_configured || all_fifo);
}

// Tells whether the frame limit holds. A period exists when the present mode is not a vsync one
// and the dvars set an interval; without one, the answer is whether the surface left no choice but
// vsync.
std::string pace(const App& app) {
  const bool has_surface = app.running && app.running->window_surface;
  const gpuapi::PresentMode mode = app.running ? app.running->surface.configuration.present_mode : gpuapi::PresentMode::Fifo;
  std::optional<std::chrono::milliseconds> period;
  if (!is_vsync(mode) && app.graphics) period = frame_interval(app.graphics->dvars());
  if (!period) {
    if (!has_surface) return "1";
    const auto modes = supported_modes(app);
    return flag(std::ranges::all_of(modes, is_vsync));
  }
  // One frame gives no interval to average, so the limit counts as not yet shown.
  if (app.pace_frames <= 1 || app.clock == nullptr) return "0";
  const double elapsed = std::chrono::duration<double>(app.clock->now() - app.pace_start).count();
  const double average = elapsed / static_cast<double>(app.pace_frames);
  // Frames may run up to a fifth short of the period: with 10 ms, an average of 8 ms passes and
  // 7.5 ms fails. Slow frames pass, as this checks the limit and not the speed.
  return flag(average >= 0.8 * std::chrono::duration<double>(*period).count());
}

std::optional<std::string> blur_shape(const BlurShape& shape) {
  // Both divisors are checked first. Writing the test as `!(b > 0)` turns away NaN along with zero
  // and negative values.
  if (!shape.on || shape.divisor_size == 0 || !(shape.b > 0)) return std::nullopt;
  // For example size 4, a 3, b 2 and divisor 8 give 4 * 1.5 / 8, shown as "0.75".
  const float factor = static_cast<float>(shape.size) * (shape.a / shape.b) / static_cast<float>(shape.divisor_size);
  return fixed(factor, 2);
}

std::optional<std::string> renderer_value(const RendererGraphics& r, std::string_view name) {
  if (name == "aa") return std::to_string(r.sample_count);
  if (name == "specular") return flag(r.specular);
  if (name == "dof") return flag(r.dof);
  if (name == "blur") return flag(r.blur_active);
  if (name == "blur_radius") return number(r.blur_radius);
  if (name == "blur_shape") return blur_shape(r.blur_shape);
  if (name == "glow") return flag(r.glow);
  if (name == "shadows") return flag(r.shadows);
  if (name == "aniso") return fmt::format("{} {}", r.aniso[0], r.aniso[1]);
  // `to_string` widens the byte to an int, so it prints as a number and not as a character.
  if (name == "mipmode") return std::to_string(r.mip_mode);
  if (name == "zfeather") return flag(r.z_feather);
  // The two distances have different precision: the record's defaults read "4.00 0".
  if (name == "nearfar") return fixed(r.z_near, 2) + " " + fixed(r.z_far, 0);
  if (name == "depthhack_near") return number(r.z_near_depthhack);
  if (name == "outdoor") {
    return fmt::format("{} {} {} {}", r.outdoor, fixed(r.outdoor_numbers[0], 0), fixed(r.outdoor_numbers[1], 0),
                       fixed(r.outdoor_numbers[2], 0));
  }
  if (name == "sun_tweak") {
    // A colour or direction that is not overridden prints as zeros, the same as an override of
    // zero, while a missing light prints as NaN. With no override at all the text is "NaN 0.00
    // 0.00 0.00 0.0 0.0 0.0".
    const std::array<float, 3> zero{};
    const auto& colour = r.sun.colour.value_or(zero);
    const auto& direction = r.sun.direction.value_or(zero);
    return fmt::format("{} {} {} {} {} {} {}", fixed(r.sun.light.value_or(std::nanf("")), 2), fixed(colour[0], 2),
                       fixed(colour[1], 2), fixed(colour[2], 2), fixed(direction[0], 1), fixed(direction[1], 1),
                       fixed(direction[2], 1));
  }
  if (name == "film_tweak") {
    const FilmTweak& f = r.film;
    // The leading numbers go out in the order 1, 0, 2, then the switch, then the six further ones:
    // ten fields in all.
    std::string text = fmt::format("{} {} {} {}", number(f.leading[1]), number(f.leading[0]), number(f.leading[2]), f.on);
    for (const float v : f.further) text += " " + number(v);
    return text;
  }
  if (name == "glow_tweak") {
    const GlowTweak& g = r.glow_tweak;
    // The numbers go out in the order 0, 3, 1; number 2 is not shown.
    return fmt::format("{} {} {} {}", g.on, number(g.numbers[0]), number(g.numbers[3]), number(g.numbers[1]));
  }
  if (name == "sun_flare") {
    const SunFlare& s = r.sun_flare;
    // Numbers 2 and 4 are left out. A missing material prints "none", so the text keeps its nine
    // fields.
    return fmt::format("{} {} {} {} {} {} {} {} {}", s.on, number(s.numbers[0]), number(s.numbers[1]), number(s.numbers[3]),
                       number(s.numbers[5]), s.integers[0], s.integers[1], s.material.value_or("none"),
                       s.second_material.value_or("none"));
  }
  if (name == "sun_fx_position") {
    return fmt::format("{} {} {}", number(r.sun_fx_position[0]), number(r.sun_fx_position[1]), number(r.sun_fx_position[2]));
  }
  if (name == "water") return flag(r.water);
  if (name == "texture_cache") return fmt::format("{} {}", r.texture_cache.removed_by_name, r.texture_cache.loaded);
  if (name == "picmip") return fmt::format("{} {} {}", r.picmip[0], r.picmip[1], r.picmip[2]);
  return std::nullopt;
}

}  // namespace

// The table is static, so the span stays valid for the whole run.
std::span<const std::string_view> gfx_names() { return kNames; }

// Goes from high to low, so the first match is the answer. Each count is its own mask bit: masks
// 15 and 13 share 8, 4 and 1, which gives 8 with the adapter feature and 4 without it.
std::uint32_t highest_common_samples(std::uint32_t colour_counts, std::uint32_t depth_counts, bool adapter_specific) {
  for (const std::uint32_t count : {16u, 8u, 4u, 2u}) {
    if (count > 4 && !adapter_specific) continue;
    if ((colour_counts & count) != 0 && (depth_counts & count) != 0) return count;
  }
  return 1;
}

std::optional<std::string> gfx_value(const App& app, std::string_view name) {
  if (std::ranges::find(kNames, name) == kNames.end()) return std::nullopt;
  // The values from here to the pacing come from the `App`, so they have an answer even when no
  // renderer exists.
  if (name == "aa_max") return aa_max(app);
  if (name == "dlights") return std::to_string(app.dynamic_lights);
  if (name == "postlights") return std::to_string(app.post_lights);
  // "0.00" stands for no forced aspect.
  if (name == "aspect") return fixed(app.forced_aspect.value_or(0), 2);
  if (name == "fullscreen") return flag(app.running && app.running->window && app.running->window->is_fullscreen());
  if (name == "uncapped") return uncapped(app);
  if (name == "pace") return pace(app);
  if (name == "ui_texture_cache") {
    // The 2D layer keeps its own counters, apart from the renderer's `texture_cache`, so this
    // comes before the renderer check.
    const auto counters = app.graphics ? app.graphics->ui_texture_cache() : std::nullopt;
    if (!counters) return std::nullopt;
    return fmt::format("{} {}", counters->removed_by_name, counters->loaded);
  }
  const RendererGraphics* renderer = app.graphics ? app.graphics->renderer() : nullptr;
  if (renderer == nullptr) return std::nullopt;
  return renderer_value(*renderer, name);
}

}  // namespace app
