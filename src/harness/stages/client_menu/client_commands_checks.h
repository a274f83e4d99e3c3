// The check bodies that the commands stage keeps with itself: the reply checks that perform one action
// (a typed word, a key, a bind, a menu click) and wait for its answer on the console, the view's pitch
// bounds, the menus' texture-cache counters, the physics prop stopped and woken from the console, and the
// sun files saved and loaded back with their refusals. Each answers success or a failure text that the
// calling check step puts its own name in front of.
//
//   if (auto refused = client_commands::the_pause_key_is_refused(session, "cl_paused is read only.", false, 5s);
//       !refused) return refused;
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "harness/control/session.h"

namespace harness::client_commands {

// The reply checks: the member fixes the action, the step gives the expected text, the echo choice and the
// time (client_commands::await_reply_after).
using ReplyCheck = util::Result<void> (*)(control::ControlSession& session, std::string_view expected, bool skip_echo,
                                          std::chrono::seconds limit);
util::Result<void> the_pause_key_is_refused(control::ControlSession& session, std::string_view expected, bool skip_echo,
                                            std::chrono::seconds limit);
util::Result<void> word_cmd_say(control::ControlSession& session, std::string_view expected, bool skip_echo,
                                std::chrono::seconds limit);
util::Result<void> word_unknown_in_match(control::ControlSession& session, std::string_view expected, bool skip_echo,
                                         std::chrono::seconds limit);
util::Result<void> word_viewpos(control::ControlSession& session, std::string_view expected, bool skip_echo,
                                std::chrono::seconds limit);
util::Result<void> word_clientinfo(control::ControlSession& session, std::string_view expected, bool skip_echo,
                                   std::chrono::seconds limit);
util::Result<void> word_configstrings(control::ControlSession& session, std::string_view expected, bool skip_echo,
                                      std::chrono::seconds limit);
util::Result<void> word_serverstatus(control::ControlSession& session, std::string_view expected, bool skip_echo,
                                     std::chrono::seconds limit);
util::Result<void> word_snd_seteqq(control::ControlSession& session, std::string_view expected, bool skip_echo,
                                   std::chrono::seconds limit);
util::Result<void> word_snd_playlocal(control::ControlSession& session, std::string_view expected, bool skip_echo,
                                      std::chrono::seconds limit);
util::Result<void> seta_through_a_bind_prints_its_usage(control::ControlSession& session, std::string_view expected,
                                                        bool skip_echo, std::chrono::seconds limit);
util::Result<void> a_dvar_named_give_typed_and_bound(control::ControlSession& session, std::string_view expected,
                                                     bool skip_echo, std::chrono::seconds limit);
util::Result<void> a_word_that_is_no_button_typed_and_bound(control::ControlSession& session, std::string_view expected,
                                                            bool skip_echo, std::chrono::seconds limit);
util::Result<void> escape_call_vote_restart_map(control::ControlSession& session, std::string_view expected,
                                                bool skip_echo, std::chrono::seconds limit);
util::Result<void> word_bindlist(control::ControlSession& session, std::string_view expected, bool skip_echo,
                                 std::chrono::seconds limit);
util::Result<void> word_cmdlist(control::ControlSession& session, std::string_view expected, bool skip_echo,
                                std::chrono::seconds limit);

// One word of the step "words the server answers": its check, what it waits for and for how long.
struct ServerWord {
  ReplyCheck check;
  std::string_view expected;
  std::chrono::seconds limit;
};
// The eight words in the order the step runs them; each skips the echo of its typed line.
std::span<const ServerWord> server_words();

// "view.pitch" must be a number within [lo, hi]: "the view's pitch is {value}, not within {lo}..{hi}".
util::Result<void> look_down_then_a_bound_centerview(control::ControlSession& session, double lo, double hi);

// Two whitespace-separated unsigned decimals (each may carry a "+"); none for anything else.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_two_counts(std::string_view text);
// "gfx.ui_texture_cache" as its two counters: "gfx.ui_texture_cache is {value}, not two counts".
util::Result<std::pair<std::uint64_t, std::uint64_t>> ui_texture_cache_counts(control::ControlSession& session);
// Reads the counters, types "reloadmaterialtextures ui_cursor" and polls every 0.1 s for up to 5 s until
// both grew; the counters read before. A miss: "reloadmaterialtextures ui_cursor did not evict and load
// again the menus' images: (a, b) before, (c, d) after".
util::Result<std::pair<std::uint64_t, std::uint64_t>> the_renderer_commands_at_the_front_end(
    control::ControlSession& session);

// "cgame.props": the stopped-props count and the struck prop's moving flag ("1" moving, "0" at rest).
struct PropsSummary {
  std::uint64_t stopped = 0;
  std::string moving;
  bool operator==(const PropsSummary&) const = default;
};
// Three whitespace-separated words, the second an unsigned decimal: "cgame.props is {value}".
util::Result<PropsSummary> parse_props(const control::Json& value);
util::Result<PropsSummary> cgame_props(control::ControlSession& session);
util::Result<void> prop_still_after_stop(control::ControlSession& session);
util::Result<void> prop_still_after_go(control::ControlSession& session);
util::Result<void> prop_moves_again(control::ControlSession& session);
// The first new line that is no echo and mentions "phys_" in any case.
std::optional<std::string> first_phys_line(std::span<const std::string> lines);
// Strikes a prop, stops it with "Phys_Stop", wakes the physics with "phys_go" and strikes it again.
util::Result<void> phys_stop_and_phys_go_on_a_struck_prop(control::ControlSession& session);

// The fifth word of "gfx.sun_flare" as a number: "gfx.sun_flare is {value}, without a maximum alpha".
util::Result<double> parse_sun_flare_alpha(const control::Json& value);
util::Result<double> sun_flare_alpha(control::ControlSession& session);
// The newest line that begins '^3WARNING: refusing to create relative path "' and ends
// 'sun/../zz_escape.sun"', with something between.
std::optional<std::string> find_relative_path_warning(std::span<const std::string> lines);
// The newest line holding `text`.
std::optional<std::string> find_line_containing(std::span<const std::string> lines, std::string_view text);
// Exactly 21 lines (line feeds end them, a carriage return before one is not part of the line), one of
// them 'r_sunflare_max_alpha "0.37"'.
bool has_set_alpha_line(std::string_view text);
// The sun commands' usage lines and refusals, a saved file, its load into the world's flare and an
// incomplete file's refusal; `config` holds the sun folder "sun".
util::Result<void> r_savesun_and_r_loadsun(control::ControlSession& session, const std::filesystem::path& config);

}  // namespace harness::client_commands
