/*
 * Turns the vote's four strings into the state the prompt draws. The end time decides first
 * whether there is a vote, and the text is present only when there is one; the counts never stop a
 * vote from showing.
 */
#include "client/hud/prompt/vote.h"

#include <string>

#include "logging/log.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace hud::prompt {

namespace {

// The result is a view into `text`, empty when that is blank, and lives no longer than the
// caller's string.
std::string_view first_word(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && util::is_ascii_space(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !util::is_ascii_space(text[end])) ++end;
  return text.substr(start, end - start);
}

}  // namespace

std::optional<std::int32_t> vote_end_time(std::string_view end_time_text) {
  const std::string_view word = first_word(end_time_text);
  if (word.empty()) return std::nullopt;
  return util::parse_decimal<std::int32_t>(word);
}

std::int32_t vote_count(std::string_view count_text) {
  return util::parse_decimal<std::int32_t>(util::trim(count_text)).value_or(0);
}

void read_vote(ui::VoteState& into, std::string_view end_time_text, std::string_view text, std::string_view yes_text,
               std::string_view no_text) {
  // Tested before parsing because `vote_end_time` gives none for a blank string and for a bad
  // number alike, and only the bad number is to be logged.
  if (first_word(end_time_text).empty()) {
    into.text.reset();
    return;
  }
  const auto end_time = vote_end_time(end_time_text);
  if (!end_time) {
    // The server rewrites the string only when the vote changes, so the HUD would meet it every frame.
    static logging::dedup::DedupSite site;
    logging::warn(site, "vote-time", "orvik::hud::prompt", "vote end time is not a number, no vote shown",
                  {{"time", end_time_text}});
    into.text.reset();
    return;
  }
  // Reuses last frame's string if there is one; an unchanged text is not even copied.
  std::string& kept = into.text ? *into.text : into.text.emplace();
  if (kept != text) kept.assign(text);
  into.end_time_ms = *end_time;
  into.yes = vote_count(yes_text);
  into.no = vote_count(no_text);
}

ui::VoteState vote(std::string_view end_time_text, std::string_view text, std::string_view yes_text,
                   std::string_view no_text) {
  ui::VoteState out;
  read_vote(out, end_time_text, text, yes_text, no_text);
  return out;
}

}  // namespace hud::prompt
