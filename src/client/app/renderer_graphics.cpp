#include "client/app/renderer_graphics.h"

#include "util/check.h"

namespace app {

namespace {

// Keeps the text's storage when a name is there and one was before. A material without a name reads as
// none, as a missing one does.
void set_name(std::optional<std::string>& out, const std::shared_ptr<const assets::zone::Material>& material) {
  if (!material || !material->name) {
    out.reset();
    return;
  }
  if (!out) out.emplace();
  out->assign(*material->name);
}

}  // namespace

void read_renderer_graphics(const RendererRecords& records, RendererGraphics& out) {
  ORVIK_CHECK(records.settings != nullptr && records.sun_flare != nullptr && records.textures != nullptr,
              "the graphics values are read without the renderer's records");
  const render::renderer::RenderSettings& s = *records.settings;
  out.sample_count = records.sample_count;
  out.specular = s.specular != 0;
  out.dof = s.dof_enable != 0;
  out.blur_active = render::post::depth_of_field(s).active;
  out.blur_radius = s.blur;
  // The shape is that of the blur the last frame's post chain drew: its picture's width over its height,
  // scaled by the ratio of its two radii.
  out.blur_shape = {};
  if (records.plan != nullptr && records.plan->applied_blur) {
    const render::post::AppliedBlur& applied = *records.plan->applied_blur;
    out.blur_shape = {.on = true, .size = applied.width, .divisor_size = applied.height, .a = applied.x_radius,
                      .b = applied.y_radius};
  }
  out.glow = s.glow_allowed != 0;
  out.shadows = s.shadow_mode != 0;
  const render::material::FilterSettings filter = records.filter != nullptr ? *records.filter
                                                                            : render::material::FilterSettings{};
  // The least anisotropy first, then the most, as r_texFilterAnisoMin and r_texFilterAnisoMax name them.
  out.aniso = {filter.anisotropy_min, filter.anisotropy_max};
  out.mip_mode = filter.mip_mode;
  out.z_feather = s.float_z_feather != 0;
  out.z_near = s.znear;
  out.z_far = s.zfar;
  out.z_near_depthhack = s.znear_view_model;
  out.outdoor = s.outdoor;
  out.outdoor_numbers = {s.outdoor_away_bias, s.outdoor_down_bias, s.outdoor_feather};

  const render::renderer::LightTweaks& tweaks = s.light_tweaks;
  out.sun.light = tweaks.sun_light;
  out.sun.colour = tweaks.sun_color;
  // The renderer keeps the direction override as the dvar's pitch and yaw; its roll is always 0.
  out.sun.direction.reset();
  if (tweaks.sun_direction) out.sun.direction = std::array<float, 3>{tweaks.sun_direction->pitch, tweaks.sun_direction->yaw, 0};

  const render::post::FrameEffects effects = records.effects != nullptr ? *records.effects : render::post::FrameEffects{};
  const render::post::FilmRecord& film = effects.film;
  out.film.leading = {film.contrast, film.brightness, film.desaturation};
  out.film.on = film.invert ? 1 : 0;
  out.film.further = {film.light_tint[0], film.light_tint[1], film.light_tint[2],
                      film.dark_tint[0],  film.dark_tint[1],  film.dark_tint[2]};
  const render::post::GlowRecord& glow = effects.glow;
  out.glow_tweak.on = glow.enabled ? 1 : 0;
  out.glow_tweak.numbers = {glow.radius, glow.bloom_cutoff, glow.bloom_desaturation, glow.bloom_intensity};

  const render::sun_probe::SunFlareSettings& flare = *records.sun_flare;
  out.sun_flare.on = flare.present ? 1 : 0;
  out.sun_flare.numbers = {flare.sprite_size,      flare.flare_base_size, flare.flare_min_dot,
                           flare.flare_size_range, flare.flare_max_dot,   flare.flare_max_alpha};
  out.sun_flare.integers = {flare.flare_fade_in_ms, flare.flare_fade_out_ms};
  set_name(out.sun_flare.material, flare.sprite_material);
  set_name(out.sun_flare.second_material, flare.flare_material);
  out.sun_fx_position = flare.sun_direction;

  out.water = s.water_animation != 0;
  const render::texture::TextureCache& textures = *records.textures;
  out.texture_cache = {.removed_by_name = textures.generation, .loaded = textures.loads};
  out.picmip = {textures.mip_skip.colour, textures.mip_skip.normal, textures.mip_skip.specular};
}

}  // namespace app
