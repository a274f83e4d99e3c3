#include "client/app/driver_helpers.h"

#include <array>
#include <optional>

#include "client/app/helpers.h"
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

std::optional<char32_t> editing_code(const input::LogicalKey& logical) {
  const auto* named = std::get_if<input::NamedKey>(&logical);
  if (named == nullptr) return std::nullopt;
  for (const EditingKey& k : kEditingKeys)
    if (k.key == *named) return k.code;
  return std::nullopt;
}

void append_characters(std::string_view text, std::vector<char32_t>& out) {
  while (!text.empty()) {
    const util::Utf8Char c = util::decode_one(text);
    out.push_back(c.code);
    text.remove_prefix(c.length);
  }
}

}  // namespace

std::vector<char32_t> key_characters(const input::InputEvent& event) {
  std::vector<char32_t> out;
  if (const auto* text = std::get_if<input::TextEvent>(&event)) {
    append_characters(text->text, out);
  } else if (const auto* key = std::get_if<input::KeyEvent>(&event); key != nullptr && key->pressed) {
    if (const auto code = editing_code(key->logical)) {
      out.push_back(*code);
    } else if (key->text) {
      append_characters(*key->text, out);
    }
  }
  return out;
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

}  // namespace app
