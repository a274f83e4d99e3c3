// The listen server's synchronous client simulation: the command frames the server ran for the player's
// slot read until one with the wanted input arrives and tested (the newest queued input, or the retained
// one when nothing arrived, stamped with the frame's time, and the simulation advanced to it), and the
// check that switches the mode on, drives the movement keys and puts every setting back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "harness/control/session.h"

namespace harness::client_hud {

// The client's frame counter from a ping (0 when it has none).
util::Result<std::uint64_t> ping_frames(control::ControlSession& session);

// The slot's command frame once one with the wanted input passes its tests; `empty`: a frame that received
// nothing (else more than one input), `right`: a right move with a button (else a forward move).
util::Result<control::Json> sync_frame(control::ControlSession& session, std::uint64_t slot, bool empty, bool right);

// Frame rates over 1 s until one reaches the target, for 15 s at most: whether it was reached, and that rate
// or the best one seen.
util::Result<std::pair<bool, double>> wait_frame_rate(control::ControlSession& session, double target);

util::Result<void> synchronous_client_simulation(control::ControlSession& session, std::vector<std::string>& notes);

}  // namespace harness::client_hud
