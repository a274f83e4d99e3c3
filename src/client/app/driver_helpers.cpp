/*
 * Turns input events into one stream of character and editing-key codes, reads a few dvars with
 * fallbacks, and runs one step of voice capture and one budgeted pass over the ragdolls. Both
 * public key functions go through the same template, so a fresh list and a reused scratch list
 * receive the same codes. No state is kept here between calls: voice capture clears the request,
 * writes the meter and adds console lines through the references in VoiceApp.
 */
#include "client/app/driver_helpers.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "client/app/helpers.h"
#include "client/app/routing.h"
#include "client/ui/expr/value.h"
#include "util/utf8.h"

namespace app {

namespace {

struct EditingKey {
  input::NamedKey key;
  char32_t code;
};

constexpr std::array<EditingKey, 14> kEditingKeys = {{
    {input::NamedKey::ArrowUp, kKeyArrowUp},       {input::NamedKey::ArrowDown, kKeyArrowDown},
    {input::NamedKey::ArrowLeft, kKeyArrowLeft},   {input::NamedKey::ArrowRight, kKeyArrowRight},
    {input::NamedKey::Enter, kKeyEnter},           {input::NamedKey::Escape, kKeyEscape},
    {input::NamedKey::Tab, kKeyTab},               {input::NamedKey::Backspace, kKeyBackspace},
    {input::NamedKey::Delete, kKeyDelete},         {input::NamedKey::Insert, kKeyInsert},
    {input::NamedKey::Home, kKeyHome},             {input::NamedKey::End, kKeyEnd},
    {input::NamedKey::PageUp, kKeyPageUp},         {input::NamedKey::PageDown, kKeyPageDown},
}};

// A named key outside the table, such as Space, gives nothing, so the caller goes on to the text
// the key typed.
std::optional<char32_t> editing_code(const input::LogicalKey& logical) {
  const auto* named = std::get_if<input::NamedKey>(&logical);
  if (named == nullptr) return std::nullopt;
  for (const EditingKey& k : kEditingKeys)
    if (k.key == *named) return k.code;
  return std::nullopt;
}

template <class Code>
void append_characters(std::string_view text, std::vector<Code>& out) {
  while (!text.empty()) {
    const util::Utf8Char c = util::decode_one(text);
    out.push_back(static_cast<Code>(c.code));
    // The loop ends only because each decoded character removes at least one byte, ill-formed
    // input included.
    text.remove_prefix(c.length);
  }
}

template <class Code>
void append_key_characters(const input::InputEvent& event, std::vector<Code>& out) {
  if (const auto* text = std::get_if<input::TextEvent>(&event)) {
    append_characters(text->text, out);
  } else if (const auto* key = std::get_if<input::KeyEvent>(&event); key != nullptr && key->pressed) {
    // The editing code is looked up before the text: Enter that also typed a line feed gives
    // kKeyEnter alone, not two codes.
    if (const auto code = editing_code(key->logical)) {
      out.push_back(static_cast<Code>(*code));
    } else if (key->text) {
      append_characters(*key->text, out);
    }
  }
}

}  // namespace

std::vector<char32_t> key_characters(const input::InputEvent& event) {
  std::vector<char32_t> out;
  append_key_characters(event, out);
  return out;
}

void append_key_codes(const input::InputEvent& event, std::vector<std::uint32_t>& codes) {
  append_key_characters(event, codes);
}

std::pair<std::int32_t, std::int32_t> rate_and_snaps(const display::Dvars& dvars) {
  return {cvar_int(dvars, "rate", kDefaultRate), cvar_int(dvars, "snaps", kDefaultSnaps)};
}

namespace {

// Ill-formed bytes count as visible: a name is never refused for its encoding here.
bool has_visible(std::string_view text) {
  while (!text.empty()) {
    const util::Utf8Char c = util::decode_one(text);
    if (!util::is_white_space(c.code)) return true;
    text.remove_prefix(c.length);
  }
  return false;
}

}  // namespace

std::string player_name(const display::Dvars& dvars, std::string_view fallback) {
  if (auto name = dvars.text("name"); name && has_visible(*name)) return std::move(*name);
  return std::string(fallback);
}

std::string_view default_profile_name() { return kDefaultProfileName; }

float mic_scaler(const display::Dvars& dvars) {
  const float scale = dvars.number("winvoice_mic_scaler", 1.0f);
  return std::isfinite(scale) ? scale : 1.0f;
}

float mic_reclevel(const display::Dvars& dvars) {
  const auto text = dvars.text("winvoice_mic_reclevel");
  if (!text) return 65535.0f;
  return ui::expr::narrow(ui::expr::text_to_float(*text));
}

std::vector<net::voice::VoiceBlock> capture_voice(VoiceMic& mic, std::optional<VoiceApp> app, const display::Dvars& dvars,
                                           bool talking, std::chrono::nanoseconds now) {
  // Reading and clearing in one step lets a request reach exactly one capture_blocks call.
  const bool requested = app ? std::exchange(app->request, false) : false;
  auto blocks = mic.capture_blocks(talking, requested, mic_scaler(dvars), mic_reclevel(dvars), now);
  if (!app) return blocks;
  app->level_meter = mic.input_level();
  // The message is taken before print_off is tested, so one that arrives while printing is off is
  // dropped, not shown later.
  if (auto message = mic.take_message(); message && !app->print_off) {
    std::string_view rest = *message;
    // Splits at line feeds: "a\nb" adds "a" and "b", and a message that ends in a line feed adds
    // an empty last line.
    while (true) {
      const auto end = rest.find('\n');
      app->console_lines.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    // Trimming after the whole message is added drops the oldest lines first, even when the
    // message alone is longer than the limit.
    if (app->console_lines.size() > kConsoleLineLimit) {
      app->console_lines.erase(app->console_lines.begin(),
                               app->console_lines.end() - static_cast<std::ptrdiff_t>(kConsoleLineLimit));
    }
  }
  return blocks;
}

void step_ragdolls(RagdollSet& ragdolls, std::uint32_t budget) {
  // Counted before any step, so awake ragdolls late in the list already use up the budget that
  // sleepers early in the list ask for.
  std::uint32_t awake = 0;
  for (std::size_t i = 0; i < ragdolls.size(); ++i) {
    if (ragdolls.has_body(i) && !ragdolls.asleep(i)) ++awake;
  }
  for (std::size_t i = 0; i < ragdolls.size(); ++i) {
    if (!ragdolls.has_body(i)) continue;
    const bool was_asleep = ragdolls.asleep(i);
    // Only sleepers are held back; awake ones step even above the budget. The count never falls
    // during a pass, so one that falls asleep frees its place for the next call.
    if (awake >= budget && was_asleep) continue;
    if (ragdolls.step(i) && was_asleep) ++awake;
  }
}

}  // namespace app
