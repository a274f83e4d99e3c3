// Where a weapon record keeps its crosshair, beside the roles of weapon_def.h: the crosshair is the HUD's
// alone, so its roles sit apart from the ones the simulation and the server read. Placed by kind among rows
// nothing else reads and to be confirmed against real weapon data: the centre and side materials; the centre
// size, the side size and the side pieces' minimum offset (signed, in 480-line units); the flag that grows a
// cooked grenade's centre (true when not 0); the share of the side size taken off the side pieces' offset.
//
//   const auto& centre = assets::zone::weapon_roles::reticle_centre_material(weapon.refs);
#pragma once

#include "assets/zone/weapon_def.h"

namespace assets::zone::weapon_roles {

template <class R> auto& reticle_centre_material(R& refs) { return refs.materials_0x430[0]; }
template <class R> auto& reticle_side_material(R& refs) { return refs.materials_0x430[1]; }
template <class N> auto& reticle_centre_size(N& n) { return n.u32_0x224[0]; }     // signed
template <class N> auto& reticle_side_size(N& n) { return n.u32_0x224[1]; }       // signed
template <class N> auto& reticle_minimum_offset(N& n) { return n.u32_0x224[2]; }  // signed
template <class N> auto& reticle_cook_grows(N& n) { return n.u32_0x224[3]; }
template <class N> auto& reticle_side_offset_factor(N& n) { return n.f32_0x440[0]; }

}  // namespace assets::zone::weapon_roles
