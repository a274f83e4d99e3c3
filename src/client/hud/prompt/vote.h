// The running vote as the server publishes it in config strings 13 (end time, server ms), 14 (text),
// 15 (yes count) and 16 (no count), read each HUD frame. Without an end time there is no vote; whether an
// end time has passed is the HUD's time check, not this.
//
//   hud::prompt::read_vote(view.vote, config_string(gs, 13), config_string(gs, 14), config_string(gs, 15),
//                          config_string(gs, 16));
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "client/ui/prompts.h"

namespace hud::prompt {

// The end time's first word, strictly a signed 32-bit decimal; no word at all is no vote and no message.
std::optional<std::int32_t> vote_end_time(std::string_view end_time_text);
// A vote count: the text trimmed, then strictly a signed 32-bit decimal, else 0.
std::int32_t vote_count(std::string_view count_text);

// Into the vote the prompt draws, kept from the last frame so that a steady vote allocates nothing: no text
// while no vote runs or its end time is not a number (told once per run of the fault). The key names and the
// server time are the caller's.
void read_vote(ui::VoteState& into, std::string_view end_time_text, std::string_view text, std::string_view yes_text,
               std::string_view no_text);
// The same into a fresh vote.
ui::VoteState vote(std::string_view end_time_text, std::string_view text, std::string_view yes_text,
                   std::string_view no_text);

}  // namespace hud::prompt
