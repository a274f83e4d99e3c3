/*
 * Checks each step of the command phase on a Netplay from the test kit, mostly as tables of input
 * and expected result. The functions leave state behind, such as the time of the last command, the
 * pending switch and the cursor, so table cases build their own Fixture. A test edits the
 * fixture's snapshot to set the player state and then calls the function directly, without the
 * rest of the frame. Most commands are built at server time 5000, which puts the wanted command
 * time at 4900.
 */
#include "client/netplay/command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/netplay/testing/frame_fakes.h"
#include "net/bits.h"
#include "sim/weapon/inventory.h"

namespace netplay {
namespace {

using namespace std::chrono_literals;

// Owns the netplay and its fake frame services. netplay() dereferences unchecked, so tests assert
// made->netplay before they use it.
struct Fixture {
  std::unique_ptr<testing::MadeNetplay> made = testing::make_netplay();
  Netplay& netplay() { return *made->netplay; }
  net::SnapshotFrame snapshot;
};

TEST(UserCommands, AtMostOneEvery8Ms) {
  struct Case {
    std::chrono::nanoseconds gap;
    bool second;
  };
  // One nanosecond short of 8 ms is still refused; exactly 8 ms is accepted.
  const Case cases[] = {{5ms, false}, {7'999'999ns, false}, {8ms, true}, {1s, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap.count());
    Fixture f;
    ASSERT_TRUE(f.made->netplay);
    EXPECT_TRUE(due_user_command(f.netplay(), {}, f.snapshot, 5000, 100ms));
    EXPECT_EQ(due_user_command(f.netplay(), {}, f.snapshot, 5000, 100ms + c.gap).has_value(), c.second);
  }
}

TEST(UserCommands, CommandTimeFollowsTheRenderTimeAndOnlyGrows) {
  struct Case {
    std::int32_t last;
    std::int32_t time;
  };
  // The wanted time is 4900. A last time of 4950 is already past it and 4900 equals it, so both
  // give last + 1, while 3000 lets the wanted time through. The largest value can't grow and
  // stays.
  const Case cases[] = {{4950, 4951}, {3000, 4900}, {4900, 4901}, {std::numeric_limits<std::int32_t>::max(),
                                                                   std::numeric_limits<std::int32_t>::max()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    Fixture f;
    ASSERT_TRUE(f.made->netplay);
    f.netplay().play.last_command_time = c.last;
    const auto command = due_user_command(f.netplay(), {}, f.snapshot, 5000, 0ns);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->time, c.time);
    EXPECT_EQ(f.netplay().play.last_command_time, c.time);
  }
}

TEST(UserCommands, AnglesAreTheQuantisersCodesOfViewPlusKickMinusDelta) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float pitch, yaw, kick_pitch, delta_yaw;
  };
  // The second case sits about half an angle step either side of zero, where rounding decides the
  // code. The others feed NaN and huge values, which must still give a command.
  const Case cases[] = {{10, 20, 1.5f, 5}, {-0.0027466f, 0.0027466f, 0, 0}, {nan, 1e30f, 0, 0}, {0, -1e30f, 0, 360}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaw);
    Fixture f;
    ASSERT_TRUE(f.made->netplay);
    f.netplay().view_pitch = c.pitch;
    f.netplay().view_yaw = c.yaw;
    f.netplay().play.kick.angles = {c.kick_pitch, 0, 0.5f};
    f.snapshot.player_state.delta_angles[1] = c.delta_yaw;
    const auto command = due_user_command(f.netplay(), {}, f.snapshot, 5000, 0ns);
    ASSERT_TRUE(command);
    // The expected value runs the same float sum through the same quantiser, so this checks which
    // angles are combined, not the coding.
    EXPECT_EQ(command->angles[0], net::bits::angle_code(c.pitch + c.kick_pitch));
    EXPECT_EQ(command->angles[1], net::bits::angle_code(c.yaw - c.delta_yaw));
    EXPECT_EQ(command->angles[2], net::bits::angle_code(0.5f));
  }
  // The loop compares the quantiser only with itself, so its own rounding and NaN handling are
  // pinned here.
  EXPECT_EQ(net::bits::angle_code(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(net::bits::angle_code(0.5f * net::kAngleStep), 1) << "halves round away from zero";
  EXPECT_EQ(net::bits::angle_code(-0.5f * net::kAngleStep), 0xFFFF);
}

TEST(UserCommands, MovesButtonsAndSelection) {
  struct Case {
    const char* name;
    std::uint16_t selecting;
    GameInput input;
    std::uint32_t buttons;
    std::int8_t forward, right;
    std::int8_t cursor_x;
  };
  // In the plain case 0.999 * 127 = 126.87 is cut to 126 and -2 is clamped to -127. While
  // selecting, 0xFFFF keeps only 0x1300 and gains 0x100000; cancel loses its 0x1 and adds 0x20000.
  // Confirm sends the cursor: 0.2 * 255 = 51, shifted by 128.
  const Case cases[] = {
      {"plain", 0, {.forward = 0.999f, .right = -2, .buttons = 0x1301}, 0x1301, 126, -127, 0},
      {"selecting", 1, {.buttons = 0xFFFF}, 0x101300, 0, 0, 0},
      {"cancel", 1, {.buttons = 0x1, .selection = 0x4}, 0x120000, 0, 0, 0},
      {"confirm", 1, {.buttons = 0x100, .selection = 0x1}, 0x110100, 0, 0, static_cast<std::int8_t>(51 + 128)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(f.made->netplay);
    f.snapshot.player_state.location_selection = c.selecting;
    // Set directly, since turn_view isn't called here. The plain, selecting and cancel cases
    // expect 0 in the cursor byte, so the cursor travels with a confirm only.
    f.netplay().play.cursor = {0.2f, 0.2f};
    const auto command = due_user_command(f.netplay(), c.input, f.snapshot, 5000, 0ns);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->buttons, c.buttons);
    EXPECT_EQ(command->forward_move, c.forward);
    EXPECT_EQ(command->right_move, c.right);
    EXPECT_EQ(command->byte_param_0, c.cursor_x);
  }
}

TEST(ViewInput, MouseLookLimitsAndSelectionCursor) {
  Fixture f;
  ASSERT_TRUE(f.made->netplay);
  Netplay& netplay = f.netplay();
  netplay.view_pitch = 80;
  netplay.view_yaw = 350;
  // Both turns are 20 degrees in 0.016 s, so no turn limit is active yet; only the pitch range
  // cuts 100 down to 85.
  turn_view(netplay, {.pitch_delta = 20, .yaw_delta = 20}, &f.snapshot, 0.016f);
  EXPECT_FLOAT_EQ(netplay.view_pitch, 85) << "pitch stops at its limit";
  EXPECT_FLOAT_EQ(netplay.view_yaw, 370) << "yaw is not wrapped";

  netplay.play.turn_limits = {100, 0};  // 100 degrees a second: 1.6 a frame for each part
  // The -10 includes the -5 from keys, which leaves -5 for the rest. Each part is cut to 1.6, so
  // the pitch falls by 3.2.
  turn_view(netplay, {.pitch_delta = -10, .pitch_key_delta = -5}, &f.snapshot, 0.016f);
  EXPECT_FLOAT_EQ(netplay.view_pitch, 85 - 3.2f);

  f.snapshot.player_state.location_selection = 1;
  const float pitch = netplay.view_pitch;
  // 25 * 0.004 = 0.1 on each axis. The opposite signs move both coordinates down, because only the
  // horizontal one is mirrored.
  turn_view(netplay, {.pitch_delta = 10, .yaw_delta = 10, .pointer_dx = 25, .pointer_dy = -25}, &f.snapshot, 0.016f);
  EXPECT_NEAR(netplay.play.cursor[0], 0.4f, 1e-6f);
  EXPECT_NEAR(netplay.play.cursor[1], 0.4f, 1e-6f);
  EXPECT_EQ(netplay.view_pitch, pitch);
  EXPECT_FLOAT_EQ(netplay.view_yaw, 370);
  // This would add 4, so the cursor stops at the edge.
  turn_view(netplay, {.pointer_dx = -1000}, &f.snapshot, 0.016f);
  EXPECT_EQ(netplay.play.cursor[0], 1.0f);

  f.snapshot.player_state.location_selection = 0;
  // No input is needed: one frame without a selection centres the cursor.
  turn_view(netplay, {}, &f.snapshot, 0.016f);
  EXPECT_EQ(netplay.play.cursor, (std::array<float, 2>{0.5f, 0.5f}));
}

TEST(LocalCommands, DrawSwitches) {
  struct Case {
    std::string text;
    bool props;
  };
  // Drawing starts switched on, so "drawprops" without an argument leaves it on. Only the exact
  // text "0" switches off, which is why "00" counts as on, and U+3000 separates words like a
  // blank.
  const Case cases[] = {{"DRAWPROPS 0", false}, {"drawprops", true},  {"drawprops off", true},
                        {"drawprops  0 ", false}, {"drawprops\u30000", false}, {"drawprops 00", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Fixture f;
    ASSERT_TRUE(f.made->netplay);
    run_local_commands(f.netplay(), {.commands = {c.text}}, &f.snapshot, f.made->frame_services);
    EXPECT_EQ(f.netplay().play.props_drawn, c.props);
  }
  Fixture f;
  ASSERT_TRUE(f.made->netplay);
  // The count the fake gives back when props are stopped, which phys_stop adds to props_stopped.
  f.made->frame_services.props_moving = 3;
  run_local_commands(f.netplay(), {.commands = {"drawvehicles 0", "drawscriptmodels 0", "phys_stop"}}, &f.snapshot,
                     f.made->frame_services);
  EXPECT_FALSE(f.netplay().play.vehicles_drawn);
  EXPECT_FALSE(f.netplay().play.script_models_drawn);
  EXPECT_EQ(f.netplay().play.props_stopped, 3u);
}

TEST(LocalCommands, ActionSlots) {
  struct Case {
    std::string argument;
    std::optional<std::uint16_t> switch_to;
    bool slot_3;
  };
  // Slot 1 holds weapon 7 and slot 2 has kind 3, so "+2" sets the flag without any switch. "5" is
  // out of range, "++1" has a second sign and the last number doesn't fit 32 bits.
  const Case cases[] = {{"+2", std::nullopt, true}, {"+", std::nullopt, false}, {"5", std::nullopt, false},
                        {"1", 7, false},            {"++1", std::nullopt, false}, {"99999999999", std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    Fixture f;
    ASSERT_TRUE(f.made->netplay);
    auto& ps = f.snapshot.player_state;
    ps.weapon = 1;
    ps.action_slot_kinds[0] = 1;
    ps.action_slot_weapons[0] = 7;
    ps.action_slot_kinds[1] = 3;
    sim::state::Inventory inventory;
    // Weapons 1 and 7 are held; without bit 7 the slot's weapon would be refused.
    inventory.held.words[0] = (1u << 1) | (1u << 7);
    f.snapshot.inventory = sim::weapon::inventory::pack(inventory);
    run_local_commands(f.netplay(), {.commands = {"actionslot " + c.argument}}, &f.snapshot, f.made->frame_services);
    const FrameState& play = f.netplay().play;
    EXPECT_EQ(play.pending_switch.set, c.switch_to.has_value());
    if (c.switch_to) {
      EXPECT_EQ(play.pending_switch.weapon, *c.switch_to);
    }
    EXPECT_EQ(play.action_slot_3, c.slot_3);
  }
}

TEST(LocalCommands, SecondPressOfTheSameSlotGoesBack) {
  Fixture f;
  ASSERT_TRUE(f.made->netplay);
  auto& ps = f.snapshot.player_state;
  ps.weapon = 1;
  ps.action_slot_kinds[0] = 1;
  ps.action_slot_weapons[0] = 7;
  sim::state::Inventory inventory;
  inventory.held.words[0] = (1u << 1) | (1u << 7);
  f.snapshot.inventory = sim::weapon::inventory::pack(inventory);
  // The snapshot shows weapon 1 for both presses, so the second can only go back because it takes
  // the pending 7 as the current weapon.
  run_local_commands(f.netplay(), {.commands = {"actionslot 1", "actionslot 1"}}, &f.snapshot, f.made->frame_services);
  EXPECT_EQ(f.netplay().play.pending_switch, (WeaponChoice{true, 1}));
  // The pending choice equals the weapon in hand, so building the command clears it and still
  // sends 1.
  const auto command = due_user_command(f.netplay(), {}, f.snapshot, 5000, 0ns);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->weapon, 1);
  EXPECT_FALSE(f.netplay().play.pending_switch.set) << "the player state already holds the target";
}

TEST(LocalCommands, WeaponCyclingNeedsAPlayerThatMayChoose) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t move_flags;
    std::uint32_t weapon_flags;
    std::uint8_t move_type;
    bool switched;
  };
  const Case cases[] = {
      {"next", "weapnext", 0, 0, 0, true},          {"previous", "WEAPPREV", 0, 0, 0, true},
      {"with an argument", "weapnext 1", 0, 0, 0, false}, {"movement flag", "weapnext", 0x800, 0, 0, false},
      {"weapons disabled", "weapnext", 0, 0x80, 0, false}, {"spectating", "weapnext", 0, 0, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(f.made->netplay);
    const auto& table = f.netplay().weapons;
    std::vector<std::uint16_t> primaries;
    // The primaries are looked up in the table rather than written down, so the test doesn't
    // depend on the order of its weapons.
    for (std::uint16_t w = 1; w <= table.count(); ++w) {
      if (table.def(w).inventory_type == sim::weapon::InventoryType::Primary) primaries.push_back(w);
    }
    ASSERT_GE(primaries.size(), 2u);
    auto& ps = f.snapshot.player_state;
    ps.weapon = primaries[0];
    ps.move_flags = c.move_flags;
    ps.weapon_flags = c.weapon_flags;
    ps.move_type = c.move_type;
    sim::state::Inventory inventory;
    // Each word holds 64 weapons: weapon 70 would be bit 6 of word 1. With only two held, next and
    // previous both end on the other one, so both cases expect primaries[1].
    for (std::uint16_t w : {primaries[0], primaries[1]}) inventory.held.words[w / 64] |= std::uint64_t{1} << (w % 64);
    f.snapshot.inventory = sim::weapon::inventory::pack(inventory);
    run_local_commands(f.netplay(), {.commands = {c.text}}, &f.snapshot, f.made->frame_services);
    EXPECT_EQ(f.netplay().play.pending_switch.set, c.switched);
    if (c.switched) {
      EXPECT_EQ(f.netplay().play.pending_switch.weapon, primaries[1]);
      // A primary weapon is no alternate mode and so is its own weapon to return to.
      EXPECT_EQ(f.netplay().play.primary_to_return, primaries[1]);
    }
  }
}

TEST(LocalCommands, ServerWordsAreForwarded) {
  Fixture f;
  ASSERT_TRUE(f.made->netplay);
  // Forwarding needs a live session, whose reliable texts show what was queued.
  net::ClientSession& session = testing::connect(f.netplay());
  run_local_commands(f.netplay(), {.commands = {"say hello there", "drawprops 0"}}, &f.snapshot, f.made->frame_services);
  ASSERT_FALSE(session.reliable.texts.empty());
  // Everything after the command word travels as one quoted argument.
  EXPECT_EQ(session.reliable.texts.back(), "say \"hello there\"");
  // Forwarding the first text doesn't stop the second from running locally.
  EXPECT_FALSE(f.netplay().play.props_drawn);
}

}  // namespace
}  // namespace netplay
