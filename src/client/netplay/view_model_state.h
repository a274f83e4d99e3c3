// What the netplay keeps of the first-person view model between frames: two slots, so that switching back
// to the weapon held just before swaps them instead of building again, the overlay the view output carries,
// the sounds the animations asked for and the counters the statistics read. The built view model itself
// belongs to the view-model module; the netplay reaches it through `BuiltViewModel`.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/zone/material.h"
#include "sim/cm/vec3.h"
#include "sim/pm/damage_kick.h"
#include "sim/state/player_state.h"

namespace netplay {

struct PartInstance;

// What the netplay copies into a view model before each update.
struct ViewModelInputs {
  std::array<float, 2> movement{};     // the gun movement the view steps gathered since the last update
  std::array<float, 2> gun_offsets{};  // pitch, yaw after a landing
  sim::pm::WeaponViewState weapon_view;
  bool clip_empty = false;
};

// The view model's recoil and sway after an update.
struct ViewModelMotion {
  std::array<float, 3> recoil{};
  std::array<float, 3> sway{};
  bool spring = false;
};

struct ViewModelOverlay {
  std::shared_ptr<const assets::zone::Material> material;  // none: the weapon shows no overlay now
  std::array<float, 2> values{};
  float fraction = 0;  // how far the sight is raised
};

class BuiltViewModel {
 public:
  virtual ~BuiltViewModel() = default;
  // The next update starts the current animation afresh.
  virtual void restart_animation() = 0;
  // Advances and poses; appends this frame's parts and the sound aliases the animations call for.
  virtual void update(const ViewModelInputs& inputs, const sim::state::PlayerState& ps, const sim::Vec3& eye,
                      const sim::Vec3& angles, float frame_time, std::vector<PartInstance>& parts,
                      std::vector<std::string>& sounds) = 0;
  virtual ViewModelMotion motion() const = 0;
  virtual ViewModelOverlay overlay() const = 0;
};

struct ViewModelKey {
  std::uint16_t weapon = 0;
  std::uint16_t hands = 0;  // the view-hands model index
  bool operator==(const ViewModelKey&) const = default;
};

struct ViewModelSlot {
  ViewModelKey key;
  std::unique_ptr<BuiltViewModel> model;  // none: empty
};

struct ViewModelStats {
  std::uint64_t frames = 0;  // frames with a built view model
  // "<weapon index>:<weapon name>" to the error text of its failed build.
  std::map<std::string, std::string> weapons_without_models;
  double speed_given = 0;
  float recoil_max = 0;
  float sway_max = 0;
  std::uint64_t recoil_settled = 0;
  bool has_spring = false;
};

struct ViewModelState {
  ViewModelSlot current;
  ViewModelSlot previous;
  std::string weapon_name;  // of the view model last built or taken back
  bool present = false;     // the view output's slot is filled
  ViewModelOverlay overlay;
  bool drawn = false;
  std::vector<std::string> pending_sounds;
  std::array<float, 2> gun_movement{};  // gathered by the view steps, taken by each update
  bool recoiling = false;               // the last update's recoil was not zero
  ViewModelStats stats;
};

}  // namespace netplay
