// What a map may draw, handed to the scene renderer before play: the models of every weapon, of the two
// character sets, of the hands, bodies and heads the content holds, of the collision map's dynamic entities
// and of what the map places; the clouds and the other materials of every effect. A map-placed model the
// content lacks is warned about once and skipped. Also where the warm-up frame stands its two players.
// Runs on the map-load thread, and again wherever the client builds a renderer outside a map load.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/effect.h"
#include "assets/zone/xmodel.h"
#include "content/registry.h"

namespace loader {

// The renderer's side: it keeps each model and material once and queues their pipelines.
class PreloadSink {
 public:
  virtual ~PreloadSink() = default;
  virtual void add_models(std::span<const std::shared_ptr<const assets::zone::XModel>> models) = 0;
  // Replaces the previous list.
  virtual void set_cloud_materials(std::span<const std::shared_ptr<const assets::zone::Material>> materials) = 0;
  virtual void add_effect_materials(std::span<const std::shared_ptr<const assets::zone::Material>> materials) = 0;
};

// The models one character set names (empty names: none).
struct CharacterNames {
  std::string body, head, view_hands;
};

struct PreloadLists {
  std::vector<std::shared_ptr<const assets::zone::XModel>> models;  // may hold a model more than once
  std::vector<std::shared_ptr<const assets::zone::Material>> clouds;
  std::vector<std::shared_ptr<const assets::zone::Material>> effect_materials;
};

// The names of the models the entity text places: every line whose key is "model" and whose value is
// neither empty nor a brush model ("*n"), each name once in the order first seen.
std::vector<std::string> placed_model_names(std::string_view entity_text);

PreloadLists gather_preload(const content::ContentRegistry& content, std::span<const CharacterNames, 2> characters);
void load_player_models(PreloadSink& renderer, const content::ContentRegistry& content,
                        std::span<const CharacterNames, 2> characters);

// Where the warm-up frame stands character set k: 80 + 40 k units along x from the first spawn point (the
// origin without one); the view's eye is 60 units over that point.
std::array<float, 3> warm_up_player_origin(std::span<const std::array<float, 3>> spawn_points, std::uint32_t set);
std::array<float, 3> warm_up_eye(std::span<const std::array<float, 3>> spawn_points);

}  // namespace loader
