// The map's two effect scripts as the ambient reader takes them: the input up to its first zero byte is the
// effect mapping, the rest the createfx file; every key maps to one of two loaded effects or to none.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/effect.h"
#include "client/ambient/ambient.h"
#include "content/registry.h"
#include "fx/system.h"
#include "input.h"
#include "testkit/content/registry_filler.h"

namespace {

fx::EffectDefRef effect(std::string name) {
  auto def = std::make_shared<assets::zone::FxEffectDef>();
  def->name = std::make_shared<const std::string>(std::move(name));
  def->elems = std::make_shared<const std::vector<assets::zone::FxElemDef>>();
  return def;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = fuzz::split(fuzz::as_text(std::span(data, size)), '\0', 2);
  content::ContentRegistry registry;
  testkit::RegistryFiller filler(registry, content::zone_tag::kMap);
  filler.raw_file("maps/mp/mp_fuzz_fx.gsc", parts[0]);
  if (parts.size() > 1) filler.raw_file("maps/createfx/mp_fuzz_fx.gsc", parts[1]);
  filler.finish_map("mp_fuzz");
  auto library = std::make_shared<fx::FxLibrary>();
  fx::library_insert(*library, effect("fire/firelp_small"));
  fx::library_insert(*library, effect(",other/zone_ref"));
  fx::FxSystem system = fx::new_system(library);
  system.now_msec = static_cast<std::int32_t>(size % 2 == 0 ? 0 : 2147483000);
  (void)ambient::load_map_effects(registry, system);
  return 0;
}
