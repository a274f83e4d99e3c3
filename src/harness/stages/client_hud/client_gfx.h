// The picture checks of the client-gfx stage: after the client has ended, the laser sight's light, a
// dynamic light, the gamma setting, the distortion pass and the recovery from a lost device are judged from
// the screenshots its steps saved in the stage folder. Each check reads its pictures (the first before the
// second), measures integer luma against fixed thresholds and answers success or one failure text; none
// talks to the client.
//
//   if (auto lit = client_gfx::laser_check(stage_dir)) notes.push_back(...*lit...);
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "harness/stages/client_match/client_models.h"
#include "util/error.h"

namespace harness::client_gfx {

// The columns x0 <= x < x1 and rows y0 <= y < y1 of a picture.
struct PixelRect {
  std::size_t x0 = 0;
  std::size_t x1 = 0;
  std::size_t y0 = 0;
  std::size_t y1 = 0;
};

// The rectangle's RGB bytes, row by row, in one buffer; the rectangle lies inside the picture.
std::vector<std::uint8_t> crop_bytes(const client_models::Screenshot& picture, const PixelRect& rect);

// (77 R + 150 G + 29 B) >> 8.
constexpr std::int32_t luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return (77 * r + 150 * g + 29 * b) >> 8; }

// The mean luma of a picture's pixels (an empty picture counts as one pixel).
double mean_luma(const client_models::Screenshot& picture);

// "laser-off.png" against "laser-on.png": enough pixels of the middle below the crosshair brightened by 9
// or more; the number brightened.
util::Result<std::size_t> laser_check(const std::filesystem::path& stage_dir);
// "dlight-off.png" against "dlight-on.png": 5% of the picture brightened by 25 or more.
util::Result<void> dynamic_light_check(const std::filesystem::path& stage_dir);
// "gamma-lo.png" (r_gamma 0.5) against "gamma-hi.png" (2.0): the high one 20 brighter on average.
util::Result<void> gamma_check(const std::filesystem::path& stage_dir);
// "distort-on.png" against "distort-off.png": the distortion material draws no white over the middle third.
util::Result<void> distortion_check(const std::filesystem::path& stage_dir);
// The run document saw a device loss, and "recovered.png" afterwards is not black.
util::Result<void> device_check(const std::filesystem::path& stage_dir, const nlohmann::json& run_document);

// The controls the client-gfx steps drive the client with. Each answers success or one failure text; the
// text of a failed control operation is passed on unchanged, and a sequence stops at its first failure (a
// key held down is then not released).

// {"cmd":"dev","op":op,"arg":arg}, which must be answered ok.
util::Result<void> dev_op(control::ControlSession& session, std::string_view op, std::string_view arg);
// The state value at "{section}.{key}" when it is a text; else "{section}.{key} is unavailable ({value})".
util::Result<std::string> state_text(control::ControlSession& session, std::string_view section, std::string_view key);
// cgame's text at the key, byte for byte the wanted one.
util::Result<void> expect_cgame(control::ControlSession& session, std::string_view key, std::string_view wanted);
// gfx's text at the key against the wanted one: "max" for "aa" means the client's own "aa_max", "N+" means
// a whole number of at least N, anything else must match by values_match.
util::Result<void> expect_gfx(control::ControlSession& session, std::string_view key, std::string_view wanted);
// The same check under the name the stage's helpers know it by.
inline util::Result<void> gfx_state(control::ControlSession& session, std::string_view key, std::string_view wanted) {
  return expect_gfx(session, key, wanted);
}
// The cvar's value text (empty when it has none) matching the wanted one by values_match.
util::Result<void> expect_cvar(control::ControlSession& session, std::string_view name, std::string_view wanted);
// Word by word: words that both read as 32-bit floats within 0.005 of each other (both finite), others
// byte for byte; the same number of words.
bool values_match(std::string_view a, std::string_view b);
util::Result<void> console_commands(control::ControlSession& session, std::span<const std::string_view> lines);
// The mouse button down and up again at once.
util::Result<void> press_button(control::ControlSession& session, std::string_view button);
// mouse1 held for a second.
util::Result<void> fire_once(control::ControlSession& session);
// Walks forward for 1.5 s and back for 1.5 s.
util::Result<void> eye_bob(control::ControlSession& session);
// Until a console line contains the text (with skip_echo, the echo of a typed command, "] ...", does not
// count), read every 0.1 s; the console is read at least once.
util::Result<void> wait_console_line(control::ControlSession& session, std::string_view text, bool skip_echo,
                                     std::chrono::nanoseconds window);
// No console line contains the text.
util::Result<void> cl_noprint(control::ControlSession& session, std::string_view text);
// A setting typed and taken back: cgame's key goes from `before` to `after` and back, with a picture
// "{picture}.png" taken while it holds when one is named.
util::Result<void> set_and_capture(control::ControlSession& session, std::string_view key, std::string_view before,
                                   std::string_view after, std::string_view set_line, std::string_view restore_line,
                                   std::optional<std::string_view> picture);
// Into the running match through its team and class menus, until the player is alive.
util::Result<void> join_match(control::ControlSession& session);
// The effect played `wanted` times since the mark (an `fx.played` object read earlier).
util::Result<void> expect_fx_played(control::ControlSession& session, const nlohmann::json& mark, std::string_view name,
                                    std::uint64_t wanted);

// The effect steps of the match. Both blood steps hold the listen server's bots still, mark the effects
// played so far, run their body, add the note "{step} impacts: {the new impact entries}" and let the bots
// play again; a failed check still leaves that clean-up done. The note reads "{step}\n impacts: {entries}".

// cg_blood switches a hit on flesh between the blood and the no-blood effect; cg_brass 0 ejects no shells.
util::Result<void> blood_and_brass(control::ControlSession& session, std::vector<std::string>& notes,
                                   std::string_view step);
// cg_bloodLimit holds back blood effects repeated within cg_bloodLimitMsec.
util::Result<void> blood_limit(control::ControlSession& session, std::vector<std::string>& notes, std::string_view step);
// A picture taken right after the distortion pass, copied to "{name}.png" in the session's folder.
util::Result<void> distortion(control::ControlSession& session, std::string_view name);

// Whether a listen-server script error entry ([..., text, ...]) is a frag suicide's stock error: its first
// line past the banners the error's message, its first "at " line the error's site.
bool is_frag_suicide_error(const nlohmann::json& entry);
// The listen server's script errors: only stock ch_kills errors, at most one per counted frag suicide.
util::Result<void> script_errors(control::ControlSession& session);

}  // namespace harness::client_gfx
