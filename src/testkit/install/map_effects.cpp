/*
 * Turns one map's ambience record into zone content: a looping sprite effect, a script that loads
 * it, a script that places it at both origins and, if the record asks for sound, a looping tone.
 * These pieces find each other by name alone, so the effect path, key and alias all come from the
 * same record. The kind picks a fixed set of numbers that feeds the effect, its placement angles
 * and the tone.
 */
#include "testkit/install/map_effects.h"

#include <limits>

#include <fmt/format.h>

#include "testkit/sound_aliases.h"

namespace testkit {
namespace {

using W = ZoneWriter;

constexpr std::uint8_t kSprite = 0;
// The ambient channel of the install's channel list, and the looping flag.
constexpr std::uint32_t kAmbienceFlags = 1u | (2u << 8);

struct Look {
  std::array<std::uint8_t, 4> color;
  float size;
  std::int32_t interval_ms, life_ms;
  float speed;  // along the effect's forward axis
  float pitch;  // the placement's: what "forward" is
  float tone_hz;
};

// Life divided by interval gives the sprites alive at once per placement: 800 / 100 = 8 for fire,
// 600 / 20 = 30 for rain, 3000 / 40 = 75 for snow. Negative pitch points up, so fire at -90 rises
// while rain and snow at 90 fall.
Look look_of(Ambience kind) {
  switch (kind) {
    case Ambience::Fire: return {{255, 140, 40, 230}, 24, 100, 800, 40, -90, 90};
    case Ambience::Rain: return {{170, 190, 220, 160}, 6, 20, 600, 300, 90, 300};
    case Ambience::Snow: return {{245, 245, 255, 220}, 4, 40, 3'000, 40, 90, 180};
  }
  // Reached only by a value outside the enumerators, which gets an all-zero look.
  return {};
}

// A looping effect of one sprite element, a sprite every interval, moving along the placement's forward.
W::Effect ambient_effect(const MapAmbience& ambience) {
  const Look look = look_of(ambience.kind);
  W::FxElem e{.elem_type = kSprite};
  // A sprite every interval without end.
  e.spawn = {look.interval_ms, std::numeric_limits<std::int32_t>::max()};
  e.msec = {0, 0, look.life_ms, 0};
  e.vis_samples = {W::FxVisSample{.base = {.color = look.color, .size = {look.size, look.size}, .scale = 1}}};
  W::FxVelSample velocity{};
  // Only the forward component is set. The direction in the world comes from the pitch that
  // createfx_text writes into the placement's angles.
  velocity[0] = look.speed;
  e.vel_samples = {velocity};
  // Drawn with a world material, as every effect of the install is: a material without its technique set
  // draws nothing.
  e.materials = {W::Ref<W::Material>::of(world_material(fmt::format("{}_sprite", ambience.map)))};
  // It loops for as long as the map runs.
  return {.name = std::string(ambience.effect),
          .msec_looping_life = std::numeric_limits<std::int32_t>::max(),
          .elems = {e},
          .counts = std::array<std::uint32_t, 3>{1, 0, 0}};
}

// The key joins the two scripts: one stores the loaded effect under it and the other names it as
// fxid, so both must take it from here.
std::string key_of(const MapAmbience& ambience) {
  switch (ambience.kind) {
    case Ambience::Fire: return "fire";
    case Ambience::Rain: return "rain";
    case Ambience::Snow: return "snow";
  }
  return {};
}

}  // namespace

// Fire on mp_marsh gives "amb_fire_mp_marsh". The createfx text and the zone's sound both call
// this, which keeps them in step.
std::string ambience_alias(const MapAmbience& ambience) { return fmt::format("amb_{}_{}", key_of(ambience), ambience.map); }

std::string effect_mapping_text(const MapAmbience& ambience) {
  return fmt::format("// The effects {}'s createfx file places.\nmain()\n{{\n\tlevel._effect[\"{}\"] = loadfx(\"{}\");\n}}\n",
                     ambience.map, key_of(ambience), ambience.effect);
}

std::string createfx_text(const MapAmbience& ambience) {
  const Look look = look_of(ambience.kind);
  std::string text = fmt::format("// {}'s placed effects and loop sounds.\nmain()\n{{\n", ambience.map);
  for (const W::Vec3& o : ambience.origins) {
    // Indexed fields let the key fill both {0} places; fmt does not allow mixing them with plain
    // {} in one string.
    text += fmt::format(
        "\tent = maps\\mp\\_utility::createOneshotEffect(\"{0}\");\n\tent.v[\"origin\"] = ({1}, {2}, {3});\n"
        "\tent.v[\"angles\"] = ({4}, 0, 0);\n\tent.v[\"fxid\"] = \"{0}\";\n\tent.v[\"delay\"] = -15;\n\n",
        key_of(ambience), o[0], o[1], o[2], look.pitch);
  }
  if (ambience.sounds) {
    for (const W::Vec3& o : ambience.origins) {
      text += fmt::format(
          "\tent = maps\\mp\\_createfx::createLoopSound();\n\tent.v[\"origin\"] = ({}, {}, {});\n"
          "\tent.v[\"angles\"] = (0, 0, 0);\n\tent.v[\"soundalias\"] = \"{}\";\n\n",
          o[0], o[1], o[2], ambience_alias(ambience));
    }
  }
  return text + "}\n";
}

void add_map_effects(ZoneBuilder& zone, const MapAmbience& ambience) {
  zone.entry(W::kFx, [effect = ambient_effect(ambience)](ZoneWriter& zw) { zw.effect(effect); });
  zone.raw_file(fmt::format("maps/mp/{}_fx.gsc", ambience.map), effect_mapping_text(ambience));
  zone.raw_file(fmt::format("maps/createfx/{}_fx.gsc", ambience.map), createfx_text(ambience));
  // The same test as in createfx_text, so a loop sound is placed exactly when its alias is added.
  if (!ambience.sounds) return;
  const Look look = look_of(ambience.kind);
  const std::string alias = ambience_alias(ambience);
  zone.sound(alias_list(alias, {{.name = alias,
                                 .sound = loaded_file(tone_sound(fmt::format("ambient/{}.wav", alias), look.tone_hz, 4'410)),
                                 .values = {.distance_max = 1'500, .flags = kAmbienceFlags}}}));
}

// Writes the same two paths as add_map_effects, so a map's zone should get one call or the other,
// not both.
void add_no_map_effects(ZoneBuilder& zone, std::string_view map) {
  zone.raw_file(fmt::format("maps/mp/{}_fx.gsc", map),
                fmt::format("// {} loads no effects of its own.\nmain()\n{{\n}}\n", map));
  zone.raw_file(fmt::format("maps/createfx/{}_fx.gsc", map),
                fmt::format("// {} places no effects.\nmain()\n{{\n}}\n", map));
}

}  // namespace testkit
