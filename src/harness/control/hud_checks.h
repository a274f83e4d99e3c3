// Checks of the client HUD that run through the control channel: the microphone record level of the voice
// options at full, half, zero and full gain again; the record meter's outline found on a captured frame;
// the voice state added to a voice step's failure; and one wheel notch scrolling the held scoreboard. Each
// runs inside a check step of the client-HUD stage and appends its findings to the stage's notes.
#pragma once

#include <filesystem>
#include <string_view>
#include <string>
#include <vector>

#include "harness/control/screenshot.h"
#include "harness/control/session.h"

namespace harness::client_hud {

inline constexpr std::string_view kNoMicrophoneNote =
    "record level not run: no test microphone (ORVIK_TEST_MIC unset; #488)";

// The client's record level once it has settled on fresh microphone blocks: a new block heard and the
// meter's six smoothing slots replaced.
util::Result<double> settled_record_level(control::ControlSession& session);
inline util::Result<double> record_meter_level(control::ControlSession& session) {
  return settled_record_level(session);
}

// With a test microphone: the level at full gain (the baseline), at half (0.4 to 0.6 of it), at zero (at
// most 0.01) and at full again (0.8 to 1.2 of it), each typed on the console; the levels go into a note.
util::Result<void> record_level(bool microphone_present, std::vector<std::string>& notes,
                                control::ControlSession& session);

// A captured frame ("record-level.png") and the meter's rectangle: the outline must be on screen there.
util::Result<void> record_meter_rect(control::ControlSession& session, std::vector<std::string>& notes);

// The shares of white pixels (every channel at least 200) of the best row of the top edge band (rows y-1
// to y+1) and of the bottom band (rows y+height-2 to y+height), over the columns x to x+width. Rows and
// columns are clipped to the picture, and a share is of the columns left on it: a meter drawn partly off
// screen is judged by what shows.
struct EdgeShares {
  double top = 0;
  double bottom = 0;
};
EdgeShares edge_shares(const client_models::Screenshot& image, double x, double y, double width, double height);
// The outline test on a captured PNG, read through the screenshot reader (whose text is handed on as it
// is): both edges at least 80% white.
util::Result<void> check_record_meter_outline(const std::filesystem::path& png, const control::Json& rect);
inline util::Result<void> record_meter_outline(const std::filesystem::path& png, const control::Json& rect) {
  return check_record_meter_outline(png, rect);
}

// "{note}; voice {voice as compact JSON}".
std::string voice_note(std::string note, const control::Json& voice);

// With the scoreboard's bind held and cg_scoreboardScrollStep 2: one wheel notch down moves the first line
// shown by two.
util::Result<void> scoreboard_scroll(control::ControlSession& session);

}  // namespace harness::client_hud
