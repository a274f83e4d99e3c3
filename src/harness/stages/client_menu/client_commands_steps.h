// The check steps of the commands stage, in the order the stage runs them: seven at the front end (configs
// exported by writeconfig, usage and refusal lines, print channels, renderer commands, stock commands, a
// connect nobody answers) and eighteen in a match on the client's own listen server (the level's sound
// fade, the Pause key, centerview, demos, physics props, sun files, words the server answers, binds,
// stances, menus, refusals, team changes, localized strings, a vote and a quick message). Each records
// itself in the session and fails with "{step}: {note}".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "harness/control/session.h"

namespace harness::client_commands {

// The profile's configuration file as step 1 runs it: under the client's configuration folder, where a
// typed exec looks, since the client refuses a name that could lead out of that folder.
inline constexpr std::string_view kProfileConfigName = "players/profiles/harness/config_mp.cfg";

// Runs kProfileConfigName again at its end; a client that refuses it fails with its "couldn't exec" line.
util::Result<void> writeconfig_exports_and_usage(control::ControlSession& session);
util::Result<void> front_end_console_commands(control::ControlSession& session);
util::Result<void> the_error_channel_hidden_and_shown(control::ControlSession& session);
util::Result<void> devgui_takes_the_unknown_command_path(control::ControlSession& session);
util::Result<void> the_renderer_commands_step(control::ControlSession& session);
util::Result<void> the_stock_commands_at_the_front_end(control::ControlSession& session);
util::Result<void> connect_to_an_address_nothing_answers_on(control::ControlSession& session);

util::Result<void> start_a_server_and_join_the_marines(control::ControlSession& session);
util::Result<void> the_levels_sound_faded_in(control::ControlSession& session);
util::Result<void> the_pause_key_step(control::ControlSession& session);
util::Result<void> look_down_then_a_bound_centerview_step(control::ControlSession& session);
util::Result<void> record_and_stoprecord(control::ControlSession& session);
util::Result<void> phys_stop_and_phys_go_step(control::ControlSession& session);
util::Result<void> r_savesun_and_r_loadsun_step(control::ControlSession& session, const std::filesystem::path& config);
util::Result<void> words_the_server_answers(control::ControlSession& session);
util::Result<void> seta_through_a_bind_step(control::ControlSession& session);
util::Result<void> a_dvar_named_give_step(control::ControlSession& session);
util::Result<void> the_stance_commands(control::ControlSession& session);
util::Result<void> a_word_that_is_no_button_step(control::ControlSession& session);
util::Result<void> openmenu_and_closemenu(control::ControlSession& session);
util::Result<void> connect_in_a_match_is_refused(control::ControlSession& session);
util::Result<void> openscriptmenu_moves_the_player(control::ControlSession& session);
util::Result<void> set_from_loc_string_step(control::ControlSession& session, std::string_view expected);
util::Result<void> escape_call_vote_restart_map_step(control::ControlSession& session);
util::Result<void> the_quick_message_menu_says_a_team_line(control::ControlSession& session);

// The 25 steps in order, stopping at the first failure: its "{step}: {note}".
util::Result<void> run_steps(control::ControlSession& session, const std::filesystem::path& config,
                             std::string_view custom_class_3);

// "None", or "Some(" the value's form ")": a count as its digits, a text quoted with escapes.
std::string optional_form(const std::optional<std::uint64_t>& count);
std::string optional_form(const std::optional<std::string>& text);

}  // namespace harness::client_commands
