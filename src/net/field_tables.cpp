/*
 * Fixes the wire form of five record types, one table of rows for each, and offers the functions
 * that write deltas and round records by those tables. A row ties a struct member, or one element
 * of an array member, to a name and a coding. `detail::table` turns each list of rows into a
 * `FieldTable` at compile time, and the functions at the end pass that table to the templates of
 * field.h. Row order is part of the format, so sender and receiver must be built with the same
 * rows in the same order. Nothing here changes at run time.
 */
#include "net/field_tables.h"

#include "net/detail/field_rows.h"

namespace net::field {
namespace {

using detail::row;

// The step of a sent position, in world units. With 22 bits there are 4194304 steps, a span of
// 262144 units. A finer step at the same width shrinks that span: 1/32 would halve it to 131072.
// Entity origins, `origin2` and objective origins share this value.
constexpr float kPositionScale = 1.0f / 16;
// Velocities get a coarser step and 17 bits: 131072 steps of a quarter unit span 32768 units per
// second. A power of two, like the position step, is exact as a float.
constexpr float kVelocityScale = 1.0f / 4;

using E = EntityState;
// An array member needs one row per element, so lengthening `slots` in the struct sends nothing
// more until rows are added here. A member without a row does not travel and is not compared: two
// states that differ only in `number` give a count of 0, so the caller has to send the number
// itself. Widths limit what arrives: `flags` has 24 bits, which covers the highest named flag,
// 0x10000 (bit 16). For players, `move_word` and `aux_byte` are as wide as `move_flags` and
// `weapon_state` in the player table, 21 and 6 bits; keep these pairs equal.
constexpr NetField kEntityStateRows[] = {
    row<&E::type>("type", kind_uint(4)),
    row<&E::origin, 0>("origin x", kind_quantized(22, kPositionScale)),
    row<&E::origin, 1>("origin y", kind_quantized(22, kPositionScale)),
    row<&E::origin, 2>("origin z", kind_quantized(22, kPositionScale)),
    row<&E::angles, 0>("angles pitch", kind_angle()),
    row<&E::angles, 1>("angles yaw", kind_angle()),
    row<&E::angles, 2>("angles roll", kind_angle()),
    row<&E::flags>("flags", kind_uint(24)),
    row<&E::param_a>("param_a", kind_uint(32)),
    row<&E::param_b>("param_b", kind_uint(32)),
    row<&E::model>("model", kind_uint(10)),
    row<&E::weapon>("weapon", kind_uint(9)),
    row<&E::other_num>("other_num", kind_uint(10)),
    row<&E::velocity, 0>("velocity x", kind_quantized(17, kVelocityScale)),
    row<&E::velocity, 1>("velocity y", kind_quantized(17, kVelocityScale)),
    row<&E::velocity, 2>("velocity z", kind_quantized(17, kVelocityScale)),
    row<&E::move_type>("move_type", kind_uint(4)),
    row<&E::move_word>("move_word", kind_uint(21)),
    row<&E::aux_byte>("aux_byte", kind_uint(6)),
    row<&E::aim_fraction>("aim_fraction", kind_uint(8)),
    row<&E::signed_byte>("signed_byte", kind_int(8)),
    row<&E::event>("event", kind_uint(8)),
    row<&E::event_parm>("event_parm", kind_uint(8)),
    row<&E::event_sequence>("event_sequence", kind_uint(8)),
    row<&E::older_events, 0>("older_events 0", kind_uint(8)),
    row<&E::older_events, 1>("older_events 1", kind_uint(8)),
    row<&E::older_events, 2>("older_events 2", kind_uint(8)),
    row<&E::older_event_parms, 0>("older_event_parms 0", kind_uint(8)),
    row<&E::older_event_parms, 1>("older_event_parms 1", kind_uint(8)),
    row<&E::older_event_parms, 2>("older_event_parms 2", kind_uint(8)),
    row<&E::extra_angles, 0>("extra_angles 0", kind_angle()),
    row<&E::extra_angles, 1>("extra_angles 1", kind_angle()),
    row<&E::value_a>("value_a", kind_uint(16)),
    row<&E::value_b>("value_b", kind_uint(16)),
    row<&E::legs_anim>("legs_anim", kind_uint(8)),
    row<&E::legs_anim_percent>("legs_anim_percent", kind_uint(8)),
    row<&E::legs_anim_aux>("legs_anim_aux", kind_uint(8)),
    row<&E::torso_anim>("torso_anim", kind_uint(8)),
    row<&E::torso_anim_aux>("torso_anim_aux", kind_uint(8)),
    row<&E::origin2, 0>("origin2 x", kind_quantized(22, kPositionScale)),
    row<&E::origin2, 1>("origin2 y", kind_quantized(22, kPositionScale)),
    row<&E::origin2, 2>("origin2 z", kind_quantized(22, kPositionScale)),
    row<&E::bits20>("bits20", kind_uint(20)),
    row<&E::name_index>("name_index", kind_uint(8)),
    row<&E::team>("team", kind_uint(2)),
    row<&E::index10>("index10", kind_uint(10)),
    row<&E::weapon_model>("weapon_model", kind_uint(4)),
    row<&E::words, 0>("words 0", kind_uint(32)),
    row<&E::words, 1>("words 1", kind_uint(32)),
    row<&E::words, 2>("words 2", kind_uint(32)),
    row<&E::words, 3>("words 3", kind_uint(32)),
    row<&E::slots, 0>("slots 0", kind_uint(18)),
    row<&E::slots, 1>("slots 1", kind_uint(18)),
    row<&E::slots, 2>("slots 2", kind_uint(18)),
    row<&E::slots, 3>("slots 3", kind_uint(18)),
    row<&E::slots, 4>("slots 4", kind_uint(18)),
    row<&E::slots, 5>("slots 5", kind_uint(18)),
    row<&E::slots, 6>("slots 6", kind_uint(18)),
    row<&E::slots, 7>("slots 7", kind_uint(18)),
    row<&E::slots, 8>("slots 8", kind_uint(18)),
    row<&E::slots, 9>("slots 9", kind_uint(18)),
    row<&E::slots, 10>("slots 10", kind_uint(18)),
    row<&E::slots, 11>("slots 11", kind_uint(18)),
    row<&E::slots, 12>("slots 12", kind_uint(18)),
    row<&E::slots, 13>("slots 13", kind_uint(18)),
    row<&E::slots, 14>("slots 14", kind_uint(18)),
    row<&E::slots, 15>("slots 15", kind_uint(18)),
    row<&E::slots, 16>("slots 16", kind_uint(18)),
    row<&E::slots, 17>("slots 17", kind_uint(18)),
    row<&E::slots, 18>("slots 18", kind_uint(18)),
    row<&E::angles2, 0>("angles2 0", kind_angle()),
    row<&E::angles2, 1>("angles2 1", kind_angle()),
    row<&E::angles2, 2>("angles2 2", kind_angle()),
    row<&E::interp_mode>("interp_mode", kind_uint(4)),
};
// Stops the build when a row is added or dropped, since that alters the messages and both ends
// must change together. It does not notice two rows swapped, a changed width or a struct member
// left without a row; those need checking by hand.
static_assert(std::size(kEntityStateRows) == 74);
// The rows are passed as a template argument, so the scan, writer and reader are generated for
// this exact list. The table is a constant expression and is therefore ready before any run-time
// initialisation uses it.
constexpr FieldTable<EntityState> kEntityStateFields = detail::table<EntityState, kEntityStateRows>();

using P = PlayerState;
// The highest `move_type` given to its row. Four bits can carry 0 to 15, so the width alone does
// not express the limit of 8. A new, higher move type needs this constant raised, and above 15 a
// wider row as well.
constexpr int kMoveTypeHighest = 8;
// The same kind of limit for `spread_override_mode`: two bits can carry 0 to 3, while the highest
// value named is 2.
constexpr int kMiscEnumHighest = 2;
// Several row names differ from the member they carry, so search by member when changing one. The
// trap is the view height: the row named "view_height" carries `view_height_target`, while the
// member `view_height` is in the row "eye_height". Likewise "ping" carries `death_yaw`. Where a
// row has a highest value, the -1 before it fills the place of the array index, as the member is
// not an array. Origins and velocities use `kind_float` here, not the stepped coding of the entity
// table, so a player's origin in this record need not equal the one in its entity state bit for
// bit.
constexpr NetField kPlayerStateRows[] = {
    row<&P::command_time>("command_time", kind_int(32)),
    row<&P::move_type, -1, kMoveTypeHighest>("move_type", kind_uint(4)),
    row<&P::bob_cycle>("bob_cycle", kind_uint(8)),
    row<&P::move_flags>("move_flags", kind_uint(21)),
    row<&P::move_time>("move_time", kind_int(24)),
    row<&P::origin, 0>("origin x", kind_float()),
    row<&P::origin, 1>("origin y", kind_float()),
    row<&P::origin, 2>("origin z", kind_float()),
    row<&P::velocity, 0>("velocity x", kind_float()),
    row<&P::velocity, 1>("velocity y", kind_float()),
    row<&P::velocity, 2>("velocity z", kind_float()),
    row<&P::smoothed_velocity, 0>("smoothed_velocity 0", kind_float()),
    row<&P::smoothed_velocity, 1>("smoothed_velocity 1", kind_float()),
    row<&P::foliage_time>("misc_int_2", kind_int(32)),
    row<&P::gravity>("gravity", kind_int(16)),
    row<&P::lean>("lean", kind_float()),
    row<&P::speed>("speed", kind_int(16)),
    row<&P::delta_angles, 0>("delta_angles pitch", kind_float()),
    row<&P::delta_angles, 1>("delta_angles yaw", kind_float()),
    row<&P::delta_angles, 2>("delta_angles roll", kind_float()),
    row<&P::ground_entity>("ground_entity", kind_uint(10)),
    row<&P::ladder_normal, 0>("ladder_normal 0", kind_float()),
    row<&P::ladder_normal, 1>("ladder_normal 1", kind_float()),
    row<&P::ladder_normal, 2>("ladder_normal 2", kind_float()),
    row<&P::jump_time>("jump_time", kind_int(32)),
    row<&P::jump_origin_z>("jump_origin_z", kind_float()),
    row<&P::damage_timer>("misc_int_4", kind_int(32)),
    row<&P::damage_amount>("damage_amount", kind_uint(7)),
    row<&P::damage_event>("damage_event", kind_uint(8)),
    row<&P::damage_dir, 0>("damage_dir 0", kind_uint(8)),
    row<&P::damage_dir, 1>("damage_dir 1", kind_uint(8)),
    row<&P::weapon_anim>("weapon_anim", kind_uint(10)),
    row<&P::idle_sway_factor>("misc_float_7", kind_float()),
    row<&P::extra_flags>("extra_flags", kind_uint(16)),
    row<&P::move_dir>("misc_sbyte_1", kind_int(8)),
    row<&P::player_flags>("player_flags", kind_uint(32)),
    row<&P::follow_hint_flags>("misc_byte_1", kind_uint(5)),
    row<&P::client_num>("client_num", kind_uint(10)),
    row<&P::event_sequence>("event_sequence", kind_uint(8)),
    row<&P::events, 0>("events 0", kind_uint(8)),
    row<&P::events, 1>("events 1", kind_uint(8)),
    row<&P::events, 2>("events 2", kind_uint(8)),
    row<&P::events, 3>("events 3", kind_uint(8)),
    row<&P::event_parms, 0>("event_parms 0", kind_uint(8)),
    row<&P::event_parms, 1>("event_parms 1", kind_uint(8)),
    row<&P::event_parms, 2>("event_parms 2", kind_uint(8)),
    row<&P::event_parms, 3>("event_parms 3", kind_uint(8)),
    row<&P::weapon>("weapon", kind_uint(9)),
    row<&P::weapon_state>("weapon_state", kind_uint(6)),
    row<&P::weapon_time>("weapon_time", kind_int(24)),
    row<&P::weapon_delay>("weapon_delay", kind_int(24)),
    row<&P::weapon_flags>("weapon_flags", kind_uint(12)),
    row<&P::ads_fraction>("ads_fraction", kind_float()),
    row<&P::ads_exit_time>("misc_int_7", kind_int(32)),
    row<&P::view_model>("view_model", kind_uint(9)),
    row<&P::view_angles, 0>("view_angles pitch", kind_float()),
    row<&P::view_angles, 1>("view_angles yaw", kind_float()),
    row<&P::view_angles, 2>("view_angles roll", kind_float()),
    row<&P::view_height_target>("view_height", kind_int(16)),
    row<&P::view_height>("eye_height", kind_float()),
    row<&P::view_height_lerp_time>("misc_int_8", kind_int(32)),
    row<&P::view_height_lerp_to>("misc_int_9", kind_int(16)),
    row<&P::view_height_lerp_down>("misc_flag_1", kind_uint(1)),
    row<&P::turret_centre_pitch>("misc_float_8", kind_float()),
    row<&P::turret_centre_yaw>("misc_float_9", kind_float()),
    row<&P::turret_pitch_arc>("misc_float_10", kind_float()),
    row<&P::turret_yaw_arc>("misc_float_11", kind_float()),
    row<&P::depth_of_field, 0>("depth_of_field 0", kind_float()),
    row<&P::depth_of_field, 1>("depth_of_field 1", kind_float()),
    row<&P::depth_of_field, 2>("depth_of_field 2", kind_float()),
    row<&P::depth_of_field, 3>("depth_of_field 3", kind_float()),
    row<&P::depth_of_field, 4>("depth_of_field 4", kind_float()),
    row<&P::depth_of_field, 5>("depth_of_field 5", kind_float()),
    row<&P::view_model_depth_of_field, 0>("view_model_depth_of_field 0", kind_float()),
    row<&P::view_model_depth_of_field, 1>("view_model_depth_of_field 1", kind_float()),
    row<&P::death_yaw>("ping", kind_int(16)),
    // Health and its maximum take the two signed 16-bit rows nothing else writes.
    row<&P::health>("health", kind_int(16)),
    row<&P::max_health>("max_health", kind_int(16)),
    row<&P::misc_word_2>("misc_word_2", kind_uint(16)),
    row<&P::prone_yaw>("misc_float_12", kind_float()),
    row<&P::prone_ground_pitch>("misc_float_13", kind_float()),
    row<&P::prone_pitch_limit>("misc_float_14", kind_float()),
    row<&P::sprint_held>("misc_flag_2", kind_uint(1)),
    row<&P::sprint_exhausted>("misc_flag_3", kind_uint(1)),
    row<&P::sprint_start>("misc_int_12", kind_int(32)),
    row<&P::sprint_end>("misc_int_13", kind_int(32)),
    row<&P::sprint_budget>("misc_int_14", kind_int(32)),
    row<&P::prone_check_cache, 0>("misc_float_15", kind_float()),
    row<&P::prone_check_cache, 1>("misc_float_16", kind_float()),
    row<&P::move_speed_scale>("misc_float_17", kind_float()),
    row<&P::breath_scale>("breath_scale", kind_float()),
    row<&P::mantle_time>("misc_int_15", kind_int(32)),
    row<&P::mantle_anim>("mantle_anim", kind_int(16)),
    row<&P::mantle_flags>("misc_word_3", kind_uint(8)),
    row<&P::lunge_yaw>("lunge_yaw", kind_float()),
    row<&P::lunge_distance>("lunge_distance", kind_int(16)),
    row<&P::lunge_time>("lunge_time", kind_int(32)),
    row<&P::perks>("perks", kind_uint(32)),
    row<&P::aim_spread>("aim_spread", kind_float()),
    row<&P::shot_count>("shot_count", kind_int(8)),
    row<&P::offhand_weapon>("offhand_weapon", kind_uint(9)),
    row<&P::offhand_secondary>("offhand_class", kind_uint(2)),
    row<&P::grenade_time_left>("grenade_time_left", kind_int(32)),
    row<&P::throwback_entity>("throwback_entity", kind_uint(10)),
    row<&P::breath_time>("breath_time", kind_int(32)),
    row<&P::shot_countdown>("shot_countdown", kind_int(32)),
    row<&P::spread_override>("misc_int_23", kind_int(32)),
    row<&P::spread_override_mode, -1, kMiscEnumHighest>("misc_enum", kind_uint(2)),
    row<&P::carried_entity>("carried_entity", kind_uint(10)),
    row<&P::cursor_hint_kind>("misc_byte_2", kind_uint(8)),
    row<&P::cursor_hint_string>("misc_sbyte_2", kind_int(8)),
    row<&P::action_slot_kinds, 0>("action_slot_kinds 0", kind_uint(2)),
    row<&P::action_slot_kinds, 1>("action_slot_kinds 1", kind_uint(2)),
    row<&P::action_slot_kinds, 2>("action_slot_kinds 2", kind_uint(2)),
    row<&P::action_slot_kinds, 3>("action_slot_kinds 3", kind_uint(2)),
    row<&P::action_slot_weapons, 0>("action_slot_weapons 0", kind_uint(9)),
    row<&P::action_slot_weapons, 1>("action_slot_weapons 1", kind_uint(9)),
    row<&P::action_slot_weapons, 2>("action_slot_weapons 2", kind_uint(9)),
    row<&P::action_slot_weapons, 3>("action_slot_weapons 3", kind_uint(9)),
    row<&P::location_selection>("location_selection", kind_uint(9)),
    row<&P::location_selection_aux>("location_selection_aux", kind_uint(6)),
    row<&P::radar>("misc_flag_4", kind_uint(1)),
};
// The count field has seven bits and so reaches 127. Five more rows fit; a sixth would make the
// count wider and trip the width check below.
static_assert(std::size(kPlayerStateRows) == 122);
constexpr FieldTable<PlayerState> kPlayerStateFields = detail::table<PlayerState, kPlayerStateRows>();

using H = HudElemState;
// Order decides the cost, because a delta carries a changed bit for each row up to the last
// changed one. A change of `type` alone gives a count of 1. A change of `flags` alone gives 39, so
// the six count bits are followed by 38 clear changed bits and a set one before the value. The
// `from_` members have rows of their own, coded like their counterparts; widening one, such as
// `width`, means widening `from_width` too.
constexpr NetField kHudElemRows[] = {
    row<&H::type>("type", kind_uint(4)),
    row<&H::x>("x", kind_float()),
    row<&H::y>("y", kind_float()),
    row<&H::z>("z", kind_float()),
    row<&H::target_entity>("target_entity", kind_uint(10)),
    row<&H::fontscale>("fontscale", kind_float()),
    row<&H::font>("font", kind_uint(3)),
    row<&H::align>("align", kind_uint(4)),
    row<&H::screen_align>("screen_align", kind_uint(6)),
    row<&H::color>("color", kind_uint(32)),
    row<&H::from_color>("from_color", kind_uint(32)),
    row<&H::fade_start_time>("fade_start_time", kind_uint(32)),
    row<&H::fade_time>("fade_time", kind_uint(32)),
    row<&H::label>("label", kind_uint(10)),
    row<&H::width>("width", kind_uint(16)),
    row<&H::height>("height", kind_uint(16)),
    row<&H::material>("material", kind_uint(10)),
    row<&H::material2>("material2", kind_uint(10)),
    row<&H::from_width>("from_width", kind_uint(16)),
    row<&H::from_height>("from_height", kind_uint(16)),
    row<&H::scale_start_time>("scale_start_time", kind_uint(32)),
    row<&H::scale_time>("scale_time", kind_uint(32)),
    row<&H::from_x>("from_x", kind_float()),
    row<&H::from_y>("from_y", kind_float()),
    row<&H::from_align>("from_align", kind_uint(4)),
    row<&H::from_screen_align>("from_screen_align", kind_uint(6)),
    row<&H::move_start_time>("move_start_time", kind_uint(32)),
    row<&H::move_time>("move_time", kind_uint(32)),
    row<&H::time>("time", kind_uint(32)),
    row<&H::duration>("duration", kind_uint(32)),
    row<&H::value>("value", kind_float()),
    row<&H::text>("text", kind_uint(10)),
    row<&H::sort>("sort", kind_float()),
    row<&H::glowcolor>("glowcolor", kind_uint(32)),
    row<&H::pulse_start_time>("pulse_start_time", kind_uint(32)),
    row<&H::pulse_speed>("pulse_speed", kind_uint(32)),
    row<&H::pulse_decay_start>("pulse_decay_start", kind_uint(32)),
    row<&H::pulse_decay_duration>("pulse_decay_duration", kind_uint(32)),
    row<&H::flags>("flags", kind_uint(4)),
};
static_assert(std::size(kHudElemRows) == 39);
constexpr FieldTable<HudElemState> kHudElemFields = detail::table<HudElemState, kHudElemRows>();

using O = Objective;
// Origins use the same step and width as entity origins, so a position rounds alike in both
// records. If only `icon` changes, the count is 6: three count bits, five clear changed bits and a
// set one, then the value.
constexpr NetField kObjectiveRows[] = {
    row<&O::state>("state", kind_uint(2)),
    row<&O::origin, 0>("origin x", kind_quantized(22, kPositionScale)),
    row<&O::origin, 1>("origin y", kind_quantized(22, kPositionScale)),
    row<&O::origin, 2>("origin z", kind_quantized(22, kPositionScale)),
    row<&O::entity>("entity", kind_uint(10)),
    row<&O::icon>("icon", kind_uint(10)),
};
// Three bits hold counts up to 7, so one more row fits before the count needs a fourth bit.
static_assert(std::size(kObjectiveRows) == 6);
constexpr FieldTable<Objective> kObjectiveFields = detail::table<Objective, kObjectiveRows>();

using U = UserCmd;
// The angles here are already 16-bit integer words, 0 to 65535, and go out as such, unlike the
// float angles of the entity table, which use `kind_angle`. The move values are signed bytes, -128
// to 127. Two names mislead: "byte_param_2" carries `offhand` and "byte_param_6" carries
// `melee_charge_distance`. If only the yaw changes, the count is 3, and two clear changed bits
// precede the yaw's set one.
constexpr NetField kUserCmdRows[] = {
    row<&U::buttons>("buttons", kind_uint(24)),
    row<&U::angles, 0>("angles pitch", kind_uint(16)),
    row<&U::angles, 1>("angles yaw", kind_uint(16)),
    row<&U::angles, 2>("angles roll", kind_uint(16)),
    row<&U::forward_move>("forward_move", kind_int(8)),
    row<&U::right_move>("right_move", kind_int(8)),
    row<&U::weapon>("weapon", kind_uint(8)),
    row<&U::offhand>("byte_param_2", kind_uint(8)),
    row<&U::byte_param_3>("byte_param_3", kind_int(8)),
    row<&U::byte_param_4>("byte_param_4", kind_int(8)),
    row<&U::byte_param_5>("byte_param_5", kind_int(8)),
    row<&U::float_params, 0>("float_params 0", kind_float()),
    row<&U::float_params, 1>("float_params 1", kind_float()),
    row<&U::float_params, 2>("float_params 2", kind_float()),
    row<&U::float_params, 3>("float_params 3", kind_float()),
    row<&U::float_params, 4>("float_params 4", kind_float()),
    row<&U::float_params, 5>("float_params 5", kind_float()),
    row<&U::melee_charge_distance>("byte_param_6", kind_uint(8)),
    row<&U::byte_param_0>("byte_param_0", kind_int(8)),
    row<&U::byte_param_1>("byte_param_1", kind_int(8)),
};
static_assert(std::size(kUserCmdRows) == 20);
constexpr FieldTable<UserCmd> kUserCmdFields = detail::table<UserCmd, kUserCmdRows>();

// A count runs from 0 to the number of rows inclusive, so its width must hold the row total
// itself: 74 and 122 need seven bits, 39 six, 6 three and 20 five. A reader expecting another
// width would misread every bit after the count, which is why a change has to stop the build here.
static_assert(kEntityStateFields.count_bits == 7 && kPlayerStateFields.count_bits == 7 &&
              kHudElemFields.count_bits == 6 && kObjectiveFields.count_bits == 3 && kUserCmdFields.count_bits == 5);

}  // namespace

// The tables have internal linkage, so these accessors are how other source files reach them, for
// instance to scan once with `changed_count` and pass the count on to the writer. The references
// stay valid for the whole run.
const FieldTable<EntityState>& entity_state_fields() { return kEntityStateFields; }
const FieldTable<PlayerState>& player_state_fields() { return kPlayerStateFields; }
const FieldTable<HudElemState>& hud_elem_fields() { return kHudElemFields; }
const FieldTable<Objective>& objective_fields() { return kObjectiveFields; }
const FieldTable<UserCmd>& usercmd_fields() { return kUserCmdFields; }

// `base` must equal what the receiver holds, or the rows left out will keep wrong values there.
// The states need not be quantised: the scan compares what the wire would deliver, so an origin x
// of 100 against 100.01 is no change at a step of 1/16. Equal states still write seven bits, a
// count of 0; a caller wanting to skip them must test the count first.
void write_entity_delta(BitWriter& writer, const EntityState& base, const EntityState& next) {
  write_delta(writer, kEntityStateFields, base, next);
}
// Writes at least the seven count bits, even for an unchanged player.
void write_player_state_delta(BitWriter& writer, const PlayerState& base, const PlayerState& next) {
  write_delta(writer, kPlayerStateFields, base, next);
}
// An unchanged element costs six bits. Nothing in the record says which element it is, so the
// reader must know that from the order or from what the caller writes around it.
void write_hud_elem_delta(BitWriter& writer, const HudElemState& base, const HudElemState& next) {
  write_delta(writer, kHudElemFields, base, next);
}
void write_objective_delta(BitWriter& writer, const Objective& base, const Objective& next) {
  write_delta(writer, kObjectiveFields, base, next);
}
// An unchanged command costs five bits. The reader needs the same `base` command to rebuild
// `next`.
void write_usercmd_delta(BitWriter& writer, const UserCmd& base, const UserCmd& next) {
  write_delta(writer, kUserCmdFields, base, next);
}

// Works on its own copy, so the caller's state keeps full precision. An origin x of 100.03 is
// 1600.48 steps of 1/16 and comes back as 100. Keep the result, not the raw state, as the base for
// later deltas, and pass only such results to the `_quantized` scan and writer if equal fields are
// to cost no value. `number` has no row and comes back unchanged.
EntityState quantize_entity_state(EntityState state) {
  quantize(kEntityStateFields, state);
  return state;
}

// The loop takes each objective by reference because `quantize` writes in place; a copy would
// leave the returned list unrounded. The parameter is itself a copy, so the caller's list is
// untouched.
Objectives quantize_objectives(Objectives objectives) {
  for (Objective& objective : objectives) quantize(kObjectiveFields, objective);
  return objectives;
}

}  // namespace net::field
