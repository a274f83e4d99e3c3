/*
 * Builds a first-person view model from a weapon definition and the loaded models, then poses and
 * places it once a frame. load_weapon does the lookups that can fail and leaves a ViewModel with a
 * joined skeleton, a loaded idle animation and a non-null sound table, which update relies on
 * without checking again. update carries state from frame to frame in that ViewModel: the sight's
 * direction, the loop phase, the notetrack window and the sway. ads_overlay reads the sight state
 * that update stored last, so it describes the frame just updated.
 */
#include "client/viewmodel/view_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "client/viewmodel/params.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "sim/orient/orient.h"
#include "sim/pm/sway.h"
#include "sim/skel/math.h"
#include "util/ascii.h"
#include "util/check.h"

namespace viewmodel {
namespace {

namespace roles = assets::zone::weapon_roles;
using sim::skel::BoneTransform;

constexpr std::string_view kTarget = "orvik::viewmodel";

// The weapon states 2 to 29: the slot each shows and the position of its time in the per-state block.
constexpr std::array<StateAnim, 28> kStateAnims = {{
    {3, 0},  {5, 0},   {6, 1},   {28, 0},  {29, 0},  {30, 1},  {7, 5},   {8, 6},   {15, 14}, {13, 15},
    {14, 20}, {9, 7},  {10, 9},  {11, 11}, {12, 13}, {17, 16}, {16, 17}, {19, 18}, {18, 19}, {21, 22},
    {20, 21}, {22, 23}, {23, kLoopTime}, {24, 25}, {4, 3}, {25, 4}, {26, 26}, {27, 29},
}};
// Table index 0 is state 2, so state 13 reads entry 11: slot 9 with time position 7.
constexpr std::uint16_t kFirstStateWithAnim = 2;

// Case matters here, unlike for the hide tags. Null names are passed over, the first match wins,
// and the index is local to the one model.
std::optional<std::size_t> exact_index(const content::SharedNames& names, std::string_view name) {
  for (std::size_t i = 0; i < names->size(); ++i) {
    if ((*names)[i] && *(*names)[i] == name) return i;
  }
  return std::nullopt;
}

// Named hands that are not loaded are an error, with no fallback to the weapon's own hand model;
// that one serves only when no name is given.
std::expected<models::XModelHandle, std::string> hands_model(const models::ModelLibrary& library,
                                                             const assets::zone::ZoneWeaponDef& weapon,
                                                             const std::optional<std::string_view>& view_hands) {
  if (view_hands) {
    models::XModelHandle model = content::find_xmodel(library.registry, *view_hands);
    if (!model) return std::unexpected(fmt::format("model {} not loaded", *view_hands));
    return model;
  }
  if (!weapon.refs.hand_model) return std::unexpected(std::string("weapon has no hand model"));
  return weapon.refs.hand_model;
}

std::string_view model_name(const models::XModelHandle& model) {
  return model && model->name ? std::string_view(*model->name) : std::string_view();
}

std::string_view weapon_name(const assets::zone::ZoneWeaponDef& weapon) {
  return weapon.refs.name ? std::string_view(*weapon.refs.name) : std::string_view("?");
}

// A missing animation leaves its slot empty, which load_weapon accepts for every slot but the idle
// one. Parts are matched by name against the joined rig, so one animation can move hand and gun
// bones alike.
std::optional<ViewAnim> load_anim(const models::ModelLibrary& library, const sim::skel::Rig& rig,
                                  std::string_view name, std::size_t slot) {
  const auto named = content::find_slot6_asset(library.registry, name);
  if (!named || !named->anim) {
    static logging::dedup::DedupSite site;
    logging::debug(site, name, kTarget, "weapon animation not loaded", {{"anim", name}, {"slot", slot}});
    return std::nullopt;
  }
  ViewAnim anim;
  anim.anim = named->anim;
  anim.bone_map.reserve(named->part_names.size());
  for (const auto& part : named->part_names) {
    const auto it = part ? std::ranges::find(rig.names, *part) : rig.names.end();
    // An entry is pushed even for a part without a bone, because the map is read by part position;
    // leaving one out would shift the later parts onto wrong bones.
    anim.bone_map.push_back(it == rig.names.end() ? sim::skel::kNoBone
                                                  : static_cast<std::uint8_t>(it - rig.names.begin()));
  }
  if (const auto info = content::find_slot5_asset(library.registry, name)) anim.notetracks = info->notetracks;
  // Frames over the rate: 30 frames at 15 a second last 2 seconds. update needs this for the loop
  // slot, while the per-state slots follow the weapon's timers.
  anim.duration = static_cast<float>(named->anim->num_frames) / named->anim->rate_values[0];
  return anim;
}

// The detour through a signed integer turns a word with its top bit set into a negative time,
// which update treats like zero and shows as fraction 0.
float state_time(const assets::zone::ZoneWeaponDef& weapon, std::size_t position) {
  return static_cast<float>(static_cast<std::int32_t>(roles::state_time(weapon.numbers, position)));
}

// Names compare without case. A night-vision note queues its fixed sound first and then still goes
// through the weapon's table, where every matching pair adds a sound; "end" queues nothing, even
// if the table lists it.
void queue_notetrack(ViewModel& view, std::string_view name) {
  if (util::iequals(name, "end")) return;
  if (util::iequals(name, "NVG_off_powerdown")) view.pending_sounds.emplace_back("item_nightvision_off");
  if (util::iequals(name, "nvg_on_powerup")) view.pending_sounds.emplace_back("item_nightvision_on");
  for (const auto& [note, alias] : *view.notetrack_sounds) {
    if (note && alias && util::iequals(*note, name)) view.pending_sounds.emplace_back(*alias);
  }
}

// Queues the notes crossed since the last call, then stores this frame as the start of the next
// window. The very first call only stores. A change of state or slot starts the window at -1, so
// that a note at time 0 still fires.
void fire_notetracks(ViewModel& view, std::uint16_t state, std::uint8_t slot, float t) {
  if (view.has_previous && view.anims[slot]) {
    const bool same = view.previous_state == state && view.previous_slot == slot;
    const float p = same ? view.previous_fraction : -1.0f;
    for (const content::Notetrack& note : view.anims[slot]->notetracks) {
      const float e = note.time;
      // The window excludes p and includes t, so a note fires once and an unmoved fraction fires
      // none. If t fell below p the animation has wrapped: from 0.9 to 0.1, notes at 0.95 and 0.05
      // fire and one at 0.5 does not.
      const bool fires = t < p ? (e > p || e <= t) : (p < e && e <= t);
      if (fires && note.name) queue_notetrack(view, *note.name);
    }
  }
  view.has_previous = true;
  view.previous_state = state;
  view.previous_slot = slot;
  view.previous_fraction = t;
}

// An empty slot adds no layer and leaves count alone. The array has room for two, so a frame may
// call this at most twice.
void add_layer(const ViewModel& view, std::uint8_t slot, float time, std::array<sim::skel::AnimLayer, 2>& layers,
               std::size_t& count) {
  if (!view.anims[slot]) return;
  const ViewAnim& anim = *view.anims[slot];
  sim::skel::AnimLayer& layer = layers[count++];
  layer.anim = anim.anim;
  layer.bone_map = anim.bone_map;  // capacity kept across frames once the slots have been seen
  layer.time = time;
  layer.weight = 1;
}

// Hands and gun get the same origin and angles, since the joined pose already holds the gun's
// place relative to the hands.
void fill_part(models::ModelPart& part, const models::XModelHandle& model, std::span<const BoneTransform> transforms,
               const Vec3& origin, const Vec3& angles, const models::HiddenMask& hidden) {
  part.link = 0;
  part.transforms.assign(transforms.begin(), transforms.end());
  part.model = model;
  part.hidden = hidden;
  part.origin = origin;
  part.angles = angles;
  part.scale = 1.0f;
  part.lighting_origin = origin;
  part.view_model = 1;
  part.casts_shadow = 0;
}

// The bone index counts within the gun, matching the part's transforms, which hold the gun's bones
// alone. A gun without the tag gives an invalid result.
TagResult gun_tag(const std::optional<std::size_t>& bone, const models::ModelPart& gun) {
  if (!bone || *bone >= gun.transforms.size()) return {};
  const models::TagPlacement placed = models::place_transform(gun.transforms[*bone], gun.origin, gun.angles);
  return {true, placed.axes, placed.origin};
}

}  // namespace

std::optional<StateAnim> state_anim(std::uint16_t weapon_state) {
  // The restart bit is dropped first, so 0x20D and 13 give the same entry.
  const std::uint16_t s = weapon_state & ~std::uint16_t{0x200};
  if (s < kFirstStateWithAnim || s >= kFirstStateWithAnim + kStateAnims.size()) return std::nullopt;
  return kStateAnims[s - kFirstStateWithAnim];
}

std::expected<ViewModel, std::string> load_weapon(const models::ModelLibrary& library,
                                                  const std::shared_ptr<const assets::zone::ZoneWeaponDef>& weapon,
                                                  const std::optional<std::string_view>& view_hands) {
  ORVIK_CHECK(weapon != nullptr, "a view model is built for a weapon");
  ViewModel view;
  view.weapon = weapon;
  view.gun = weapon->refs.view_models[0];
  if (!view.gun) return std::unexpected(std::string("weapon has no view model"));
  auto hands = hands_model(library, *weapon, view_hands);
  if (!hands) return std::unexpected(std::move(hands).error());
  view.hands = *hands;

  auto hand_names = models::bone_names(library, model_name(view.hands));
  if (!hand_names) return std::unexpected(std::move(hand_names).error());
  auto gun_names = models::bone_names(library, model_name(view.gun));
  if (!gun_names) return std::unexpected(std::move(gun_names).error());

  if (const content::SharedNames hide = content::find_slot8_info(library.registry, weapon_name(*weapon))) {
    for (const auto& tag : *hide) {
      if (!tag) continue;
      const auto& names = **gun_names;
      // Case is ignored here, so TAG_CLIP hides tag_clip; the tag bones looked up further down
      // need the exact spelling.
      const auto it = std::ranges::find_if(names, [&](const auto& bone) { return bone && util::iequals(*bone, *tag); });
      if (it == names.end()) return std::unexpected(fmt::format("{} is not a bone of the gun", *tag));
      const auto bone = static_cast<std::size_t>(it - names.begin());
      if (bone >= models::kMaskBones) {
        static logging::dedup::DedupSite site;
        logging::warn(site, *tag, kTarget, "hide tag past the gun's first 128 bones; left shown",
                      {{"weapon", weapon_name(*weapon)}, {"tag", *tag}, {"bone", bone}});
        continue;
      }
      models::set_hidden(view.gun_hidden, bone);
    }
  }

  // The hands must come first: update splits the pose at hands_bones and uses camera_bone as an
  // index into the whole pose.
  std::vector<sim::skel::RigPart> parts(2);
  parts[0].model = view.hands;
  parts[1].model = view.gun;
  parts[1].attach_tag = "tag_weapon";
  // A null name becomes an empty one instead of being dropped, which keeps bone indices equal to
  // positions in the name lists.
  for (const auto& name : **hand_names) parts[0].bone_names.emplace_back(name ? std::string_view(*name) : "");
  for (const auto& name : **gun_names) parts[1].bone_names.emplace_back(name ? std::string_view(*name) : "");
  auto rig = sim::skel::rig::build(parts);
  if (!rig) return std::unexpected(std::move(rig).error());
  view.rig = *std::move(rig);
  view.hands_bones = (*hand_names)->size();

  view.flash_bone = exact_index(*gun_names, "tag_flash");
  view.brass_bone = exact_index(*gun_names, "tag_brass");
  view.knife_fx_bone = exact_index(*gun_names, "tag_knife_fx");
  view.camera_bone = exact_index(*hand_names, "tag_camera");

  for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
    const auto& name = weapon->refs.anim_names[slot];
    if (!name || name->empty()) continue;
    view.anims[slot] = load_anim(library, view.rig, *name, slot);
  }
  // update falls back to the idle slot whenever the chosen one is empty, so a view model without
  // it cannot be used.
  if (!view.anims[kIdleSlot]) {
    return std::unexpected(fmt::format("idle animation of {} not loaded", weapon_name(*weapon)));
  }

  copy_weapon_params(view.view, *weapon);
  view.notetrack_sounds = content::find_slot9_info(library.registry, weapon_name(*weapon));
  if (!view.notetrack_sounds) {
    // An empty table replaces a missing one because queue_notetrack dereferences it unchecked.
    view.notetrack_sounds = std::make_shared<const std::vector<std::pair<content::SharedText, content::SharedText>>>();
  }
  view.pose = models::identity_pose();
  return view;
}

void update(ViewModel& view, const ViewInput& input, float frame_seconds, std::array<models::ModelPart, 2>& parts) {
  const sim::state::PlayerState& ps = input.ps;
  const assets::zone::ZoneWeaponDef& weapon = *view.weapon;

  // 1. Which way the sight moves.
  if (ps.ads_fraction != view.ads_fraction || std::isnan(ps.ads_fraction) || std::isnan(view.ads_fraction)) {
    // Runs only when the fraction changed, so a sight held at 0.5 keeps its last direction. With a
    // NaN on either side the comparison is false and the sight counts as lowering.
    view.ads_rising = ps.ads_fraction > view.ads_fraction;
    view.ads_fraction = ps.ads_fraction;
  }

  // 2. The looping slot's phase.
  const float loop_duration = view.anims[kLoopSlot] ? std::max(view.anims[kLoopSlot]->duration, 0.001f) : 1.0f;
  // The phase advances even while another slot shows. Subtracting the floor keeps it within one
  // cycle: 0.9 plus 0.05 s of a 0.25 s loop is 1.1, which becomes 0.1. The 0.001 minimum above
  // prevents a division by zero.
  view.loop_phase += frame_seconds / loop_duration;
  view.loop_phase -= std::floor(view.loop_phase);

  // 3. The state's animation.
  const std::uint16_t state = ps.weapon_anim & ~std::uint16_t{0x200};
  std::uint8_t slot = view.empty ? kEmptyIdleSlot : kIdleSlot;
  float fraction = 0;
  if (const auto chosen = state_anim(state)) {
    slot = chosen->slot;
    if (chosen->time == kLoopTime) {
      fraction = view.loop_phase;
    } else {
      // The timers count down, so the fraction grows: 400 ms left of 1000 gives 0.6. weapon_delay
      // counts only once weapon_time is below 1, and a timer longer than the total clamps to 0.
      const float total = state_time(weapon, chosen->time);
      const float timer = static_cast<float>(ps.weapon_time >= 1 ? ps.weapon_time : ps.weapon_delay);
      fraction = total <= 0 ? 0.0f : std::clamp((total - timer) / total, 0.0f, 1.0f);
    }
  }
  // This must come before the notetracks, so that they are taken from the animation really shown.
  if (!view.anims[slot]) {
    slot = kIdleSlot;
    fraction = 0;
  }
  view.slot = slot;
  view.fraction = fraction;

  // 4. Notetracks crossed since the last frame.
  fire_notetracks(view, state, slot, fraction);

  // 5. The pose: the state's animation, and the sight's raise or lowering over it.
  std::array<sim::skel::AnimLayer, 2>& layers = view.layers;
  std::size_t layer_count = 0;
  add_layer(view, slot, fraction, layers, layer_count);
  if (view.ads_fraction > 0) {
    // The lowering animation runs forwards as the fraction falls, so 0.25 on the way down is time
    // 0.75. A fully raised sight shows the end of the raise, whatever its direction.
    if (view.ads_rising || view.ads_fraction >= 1) {
      add_layer(view, kAdsRaiseSlot, view.ads_fraction, layers, layer_count);
    } else {
      add_layer(view, kAdsLowerSlot, 1 - view.ads_fraction, layers, layer_count);
    }
  }
  view.layer_count = layer_count;
  // The span stops at layer_count because the second layer may still hold an earlier frame's
  // animation.
  sim::skel::rig::compute_base_pose(view.rig, std::span(layers.data(), layer_count), sim::skel::PoseInput{},
                                    view.pose);

  // 6. Sway and view offsets, in the order and time step of the server's weapon view.
  const std::int32_t now = ps.command_time;
  const float sway_scale = view.sway_timer <= now
                               ? 1.0f
                               : sim::pm::shock_sway_scale(view.sway_timer - now, view.view.shock_sway_scale);
  // The step is rounded to whole milliseconds, 0.0166 s to 17, and the context gets those
  // milliseconds back as seconds; the raw frame time would drift from the server's bits.
  const auto frame_ms = static_cast<std::int32_t>(std::lround(frame_seconds * 1000.0f));
  // The sway state is advanced before the two offsets are computed from it.
  sim::pm::view_sway(view.sway, ps, view.view.params, sway_scale, frame_ms);
  const sim::pm::ViewModelContext context{ps,
                                          view.view.params,
                                          view.motion,
                                          sim::skel::xy_speed(ps, now),
                                          static_cast<float>(frame_ms) * 0.001f,
                                          now,
                                          view.kick_start,
                                          view.kick_pitch,
                                          view.kick_yaw};
  view.angle_offset = sim::pm::view_model_angles(view.sway, context);
  view.position_offset = sim::pm::view_model_position(view.sway, context);
  const Vec3& angle_offset = view.angle_offset;
  const Vec3& position_offset = view.position_offset;

  // 7. Placement in front of the eye.
  const sim::skel::Axes eye = sim::skel::angle_vectors(input.angles);
  Vec3 origin{input.origin[0], input.origin[1], input.origin[2] + ps.view_height};
  for (std::size_t i = 0; i < 3; ++i) {
    // The position offset is in the view's frame (forward, right, up), so it is spread along the
    // eye's axes; the eye height above is added straight to world z.
    origin[i] += eye.forward[i] * position_offset[0] + eye.right[i] * position_offset[1] + eye.up[i] * position_offset[2];
  }
  const sim::orient::Axes view_axes = sim::orient::axes_from_angles(input.angles);
  // The rotations are composed as axes, since adding pitch, yaw and roll separately gives another
  // rotation once the view is tilted.
  const Vec3 angles =
      sim::orient::relative_angles(sim::orient::compose(sim::orient::axes_from_angles(angle_offset), view_axes));

  // 8. The two parts.
  const std::span<const BoneTransform> all = sim::skel::rig::pose_slice(view.pose);
  // The minimum keeps first and subspan within the pose if it has fewer bones than the hands' name
  // list.
  const std::size_t hands_count = std::min(view.hands_bones, all.size());
  // When hands and gun are the same model the hide mask fits both parts; otherwise its bits would
  // hide unrelated hand bones.
  const bool one_model = view.hands == view.gun;
  fill_part(parts[0], view.hands, all.first(hands_count), origin, angles, one_model ? view.gun_hidden : models::HiddenMask{});
  fill_part(parts[1], view.gun, all.subspan(hands_count), origin, angles, view.gun_hidden);

  // 9. The camera tag, as an offset from the view: its rotation relative to the view and its place in the
  // view's frame.
  if (view.camera_bone && *view.camera_bone < all.size()) {
    const BoneTransform& bone = all[*view.camera_bone];
    const auto axes = sim::skel::quat_axes(bone.quat);
    view.camera = {true, sim::orient::relative_angles({axes[0], axes[1], axes[2]}), bone.trans};
  } else {
    view.camera = {};
  }

  // 10. The gun's tags in the world.
  view.flash = gun_tag(view.flash_bone, parts[1]);
  view.brass = gun_tag(view.brass_bone, parts[1]);
  view.knife_fx = gun_tag(view.knife_fx_bone, parts[1]);
}

// Returns fresh parts, so their vectors are allocated on each call; a caller that runs every frame
// can keep its own array and use the other overload.
std::array<models::ModelPart, 2> update(ViewModel& view, const ViewInput& input, float frame_seconds) {
  std::array<models::ModelPart, 2> parts;
  update(view, input, frame_seconds, parts);
  return parts;
}

AdsOverlay ads_overlay(const ViewModel& view) {
  const assets::zone::ZoneWeaponDef& weapon = *view.weapon;
  AdsOverlay overlay;
  const auto& values = roles::ads_overlay_values(weapon.numbers);
  overlay.values = {values[0], values[1]};
  // Without a raise animation alpha stays 0 and no material is given, though the values are
  // already filled in.
  if (!view.anims[kAdsRaiseSlot]) return overlay;
  const float a = view.ads_fraction;
  if (a >= 1) {
    overlay.alpha = 1;
  } else {
    const float f = view.ads_rising ? roles::ads_overlay_fade_in(weapon.numbers) : roles::ads_overlay_fade_out(weapon.numbers);
    // The fade covers the last f of the sight's travel: with f 0.2, a fraction of 0.9 gives (0.9 -
    // 0.8) / 0.2 = 0.5. With f 0 the overlay stays at 0 until the fraction reaches 1.
    overlay.alpha = std::clamp((a - (1 - f)) / std::max(f, 0.001f), 0.0f, 1.0f);
  }
  const auto& material = roles::ads_overlay_material(weapon.refs);
  if (material && roles::ads_overlay_flag(weapon.numbers) != 0 && overlay.alpha > 0.01f) overlay.material = material;
  return overlay;
}

}  // namespace viewmodel
