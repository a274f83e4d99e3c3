// The scene renderer's materials kept in step with the session: the sun sprite and flare that two dvars
// name, and the models the server newly precached with the bullet tracer material. The renderer, the
// session's content and the menus' material store come in through `SunMaterialSteps` and `TracerSteps`;
// `RendererSunMaterials` gives the first a loaded map's renderer and the session's content.
//
//   app::RendererSunMaterials steps(part.renderer, netplay.content_registry);
//   app::register_sun_materials(input.dvars, steps);      // every frame while the sun follows the dvars
//   const auto names = app::tracer_material(tracer_steps);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/state.h"
#include "content/registry.h"
#include "render/renderer/renderer.h"

namespace app {

enum class SunSlot : std::uint8_t { Sprite, Flare };

inline constexpr std::string_view kDefaultMaterial = "$default";
inline constexpr std::string_view kTracerMaterial = "gfx_tracer";

class SunMaterialSteps {
 public:
  virtual ~SunMaterialSteps() = default;
  // The name of the material the renderer's slot holds, valid while the slot holds it; none while it is empty.
  virtual std::optional<std::string_view> slot_material(SunSlot slot) const = 0;
  // Looks the material up in the session's content and, found, puts it in the slot (the sprite also joins
  // the renderer's material list); else the lookup's error text.
  virtual std::expected<void, std::string> install(SunSlot slot, std::string_view name) = 0;
  virtual void clear(SunSlot slot) = 0;
};

// The sprite (`r_sunsprite_shader`) then the flare (`r_sunflare_shader`); an empty or missing dvar names
// "$default". A slot that already holds the named material (ignoring case) is left alone.
void register_sun_materials(const input::DvarTable& dvars, SunMaterialSteps& steps);

// The renderer's sun sprite and flare slots, filled by the content's material query (a name no zone gives
// becomes a copy of "$default"); the sprite also joins the renderer's materials, its pipelines queued once.
class RendererSunMaterials final : public SunMaterialSteps {
 public:
  RendererSunMaterials(render::renderer::Renderer& renderer, content::ContentRegistry& content)
      : renderer_(renderer), content_(content) {}
  std::optional<std::string_view> slot_material(SunSlot slot) const override;
  std::expected<void, std::string> install(SunSlot slot, std::string_view name) override;
  void clear(SunSlot slot) override;

 private:
  std::shared_ptr<const assets::zone::Material>& held(SunSlot slot) const;

  render::renderer::Renderer& renderer_;
  content::ContentRegistry& content_;
};

class TracerSteps {
 public:
  virtual ~TracerSteps() = default;
  // Each model the server precached is handed out once.
  virtual std::vector<std::string> take_new_models() = 0;
  virtual void add_models(const std::vector<std::string>& names) = 0;  // skips ones already listed
  virtual bool has_ui() const = 0;
  // Adds the menus' material to the renderer's list; nothing when it is not loaded.
  virtual void add_ui_material(std::string_view name) = 0;
};

// The names of the new models in the order taken; with any, they reach the renderer with "gfx_tracer".
std::vector<std::string> tracer_material(TracerSteps& steps);

}  // namespace app
