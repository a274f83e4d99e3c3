// The first-person view model: the view hands and the weapon's gun model joined into one skeleton, posed
// from the local player's weapon state (33 animation slots, a layer for aiming down the sight), moved by the
// same sway and view-offset mathematics the server's weapon view runs, and handed to the renderer as two
// parts each frame. It also reports the gun's flash, brass and knife-effect tags, a camera offset from the
// hands' camera tag, the sounds its notetracks trigger and the fade of the aim-down-sight overlay. Only the
// client uses it.
//
//   auto view = viewmodel::load_weapon(library, weapon, "viewhands_usmc");   // when the weapon changes
//   view->motion = bob_settings;                                             // before every update
//   const auto parts = viewmodel::update(*view, {ps, eye_origin, view_angles}, frame_seconds);
//   for (const std::string& alias : std::exchange(view->pending_sounds, {})) play(alias);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/weapon_def.h"
#include "client/models/library.h"
#include "client/models/player_model.h"
#include "content/registry.h"
#include "sim/pm/view_model.h"
#include "sim/skel/rig.h"
#include "sim/skel/view.h"
#include "sim/state/player_state.h"
#include "sim/weapon/view_params.h"

namespace viewmodel {

using models::Vec3;

inline constexpr std::size_t kSlotCount = 33;
inline constexpr std::uint8_t kIdleSlot = 1;
inline constexpr std::uint8_t kEmptyIdleSlot = 2;
inline constexpr std::uint8_t kLoopSlot = 23;
inline constexpr std::uint8_t kAdsRaiseSlot = 31;
inline constexpr std::uint8_t kAdsLowerSlot = 32;

// One loaded animation slot.
struct ViewAnim {
  std::shared_ptr<const assets::zone::XAnimParts> anim;
  std::vector<std::uint8_t> bone_map;  // per animation part, the rig bone (255: none)
  std::vector<content::Notetrack> notetracks;
  float duration = 0;  // seconds
};

struct TagResult {
  bool valid = false;
  std::array<Vec3, 3> axes{};  // forward, left, up
  Vec3 position{};
};

struct CameraResult {
  bool valid = false;
  Vec3 angles{};    // pitch, yaw, roll offset from the view
  Vec3 position{};  // offset in the view's frame
};

// The view-motion settings the client game state writes before every update; until then these.
inline constexpr sim::skel::BobTable kDefaultMotion{{0.007f, 0.007f}, {0.0075f, 0.0075f}, {0.02f, 0.005f},
                                                    {0.02f, 0.014f}, 8.0f};

struct ViewModel {
  std::shared_ptr<const assets::zone::ZoneWeaponDef> weapon;
  models::XModelHandle hands;
  models::XModelHandle gun;
  sim::skel::Rig rig;
  sim::skel::Pose pose;  // the hands' bones first, then the gun's
  std::size_t hands_bones = 0;
  models::HiddenMask gun_hidden{};
  // Gun bone indices of "tag_flash", "tag_brass", "tag_knife_fx"; the hands' "tag_camera" (exact names).
  std::optional<std::size_t> flash_bone;
  std::optional<std::size_t> brass_bone;
  std::optional<std::size_t> knife_fx_bone;
  std::optional<std::size_t> camera_bone;
  std::array<std::optional<ViewAnim>, kSlotCount> anims{};
  content::SharedNamePairs notetrack_sounds;  // never null

  sim::weapon::WeaponViewDef view;
  sim::pm::ViewModelState sway;
  // Written by the client game state before every update.
  sim::skel::BobTable motion = kDefaultMotion;
  std::int32_t kick_start = 0;  // ms, 0 for none
  float kick_pitch = 0;
  float kick_yaw = 0;
  std::int32_t sway_timer = 0;  // ms; the end of a shell shock
  bool empty = false;

  std::uint8_t slot = kIdleSlot;
  float fraction = 0;
  bool has_previous = false;
  std::uint16_t previous_state = 0;
  std::uint8_t previous_slot = 0;
  float previous_fraction = 0;
  float ads_fraction = 0;
  bool ads_rising = true;
  float loop_phase = 0;
  std::vector<std::string> pending_sounds;

  // The frame's animation layers, kept so that posing reuses their bone maps' room, and the frame's two
  // offsets from the view (pitch, yaw, roll; forward, right, up).
  std::array<sim::skel::AnimLayer, 2> layers{};
  std::size_t layer_count = 0;
  Vec3 angle_offset{};
  Vec3 position_offset{};

  TagResult flash;
  TagResult brass;
  TagResult knife_fx;
  CameraResult camera;
};

// What one frame reads: the local player's state and the frame's view origin (the eye height not yet added)
// and angles.
struct ViewInput {
  const sim::state::PlayerState& ps;
  Vec3 origin{};
  Vec3 angles{};
};

// Errors: "weapon has no view model", "weapon has no hand model", "model {} not loaded", "model {} has no
// bone names", "{} is not a bone of the gun", the rig builder's text and "idle animation of {} not loaded".
// A hide tag at gun bone 128 or above has no bit in the mask: it is left shown, with a warning.
std::expected<ViewModel, std::string> load_weapon(const models::ModelLibrary& library,
                                                  const std::shared_ptr<const assets::zone::ZoneWeaponDef>& weapon,
                                                  const std::optional<std::string_view>& view_hands);

// The frame's two parts (hands, then gun) into `parts`, their vectors reused.
void update(ViewModel& view, const ViewInput& input, float frame_seconds, std::array<models::ModelPart, 2>& parts);
std::array<models::ModelPart, 2> update(ViewModel& view, const ViewInput& input, float frame_seconds);

struct AdsOverlay {
  std::shared_ptr<const assets::zone::Material> material;  // none: nothing to draw
  std::array<float, 2> values{};
  float alpha = 0;
};
AdsOverlay ads_overlay(const ViewModel& view);

// The slot and the position in the weapon's block of per-state times that the player state's weapon
// animation code shows (`weapon_anim`, its restart bit 0x200 cleared: the code a shot, a reload or a throw
// starts, not the weapon state machine's state); none for a code without an animation of its own. Position
// kLoopTime: the loop phase.
struct StateAnim {
  std::uint8_t slot;
  std::uint8_t time;
};
inline constexpr std::uint8_t kLoopTime = 255;
std::optional<StateAnim> state_anim(std::uint16_t weapon_state);

}  // namespace viewmodel
