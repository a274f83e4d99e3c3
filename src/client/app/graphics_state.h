// The graphics values of the running client: `gfx_value` answers one named value as a short text for the
// state document's "gfx" section, which an outside checker compares after it changed graphics settings.
// The renderer's switches and records come in through `GraphicsReadout` (the renderer owns their meaning;
// this shows which values, in which order and form); the window, the surface, the GPU's sample counts and
// the frame driver's light counts and pacing record are read from the `App` itself. Reading changes
// nothing and allocates only the answer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/display/dvars.h"

namespace app {

struct App;

// The names in the order the state document asks for them.
std::span<const std::string_view> gfx_names();

struct BlurShape {
  bool on = false;
  std::uint32_t size = 0;
  std::uint32_t divisor_size = 0;
  float a = 0;
  float b = 0;
};

// The view settings' sun override; none while that part is not overridden.
struct SunOverride {
  std::optional<float> light{};
  std::optional<std::array<float, 3>> colour{};
  std::optional<std::array<float, 3>> direction{};
};

struct FilmTweak {
  std::array<float, 3> leading{};
  std::uint8_t on = 0;
  std::array<float, 6> further{};
};

struct GlowTweak {
  std::uint8_t on = 0;
  std::array<float, 4> numbers{};
};

struct SunFlare {
  std::uint8_t on = 0;
  std::array<float, 6> numbers{};
  std::array<std::int32_t, 2> integers{};
  std::optional<std::string> material{};  // the flare's two materials by name
  std::optional<std::string> second_material{};
};

struct TextureCacheCounters {
  std::uint64_t removed_by_name = 0;
  std::uint64_t loaded = 0;
};

// What the renderer shows of itself, with the view settings the frame driver stored in it.
struct RendererGraphics {
  std::uint32_t sample_count = 1;  // for the surface's format
  bool specular = false;
  bool dof = false;
  bool blur_active = false;
  float blur_radius = 0;
  BlurShape blur_shape;
  bool glow = false;
  bool shadows = false;
  std::array<std::uint16_t, 2> aniso{};
  std::uint8_t mip_mode = 0;
  bool z_feather = false;
  float z_near = 4;
  float z_far = 0;
  float z_near_depthhack = 0.1f;
  std::uint8_t outdoor = 0;
  std::array<float, 3> outdoor_numbers{};
  SunOverride sun;
  FilmTweak film;
  GlowTweak glow_tweak;
  SunFlare sun_flare;
  std::array<float, 3> sun_fx_position{};
  bool water = false;
  TextureCacheCounters texture_cache;
  std::array<std::uint64_t, 3> picmip{};
};

class GraphicsReadout {
 public:
  virtual ~GraphicsReadout() = default;
  // None while no renderer exists.
  virtual const RendererGraphics* renderer() const = 0;
  // None without the 2D layer.
  virtual std::optional<TextureCacheCounters> ui_texture_cache() const = 0;
  virtual const display::Dvars& dvars() const = 0;
};

// The name is matched byte for byte; none for a name outside the table or a value whose source is absent.
std::optional<std::string> gfx_value(const App& app, std::string_view name);

// The highest of 16, 8, 4, 2 that both sample-count masks allow (bit n: 2^n samples), 16 and 8 only with
// the adapter-specific format feature; 1 when none is.
std::uint32_t highest_common_samples(std::uint32_t colour_counts, std::uint32_t depth_counts, bool adapter_specific);

}  // namespace app
