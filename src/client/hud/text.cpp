#include "client/hud/text.h"

#include <algorithm>
#include <optional>

#include "logging/log.h"
#include "util/utf8.h"

namespace hud {
namespace {

constexpr std::string_view kTarget = "orvik::hud";

constexpr char kLocalizeMarker = 0x14;
constexpr char kLiteralMarker = 0x15;
constexpr char kProtectMarker = 0x16;

// The three markers are consecutive byte values: one subtraction and compare tells them.
bool is_marker(char c) { return static_cast<unsigned char>(c - kLocalizeMarker) <= kProtectMarker - kLocalizeMarker; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_placeholder_at(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && text[at] == '&' && text[at + 1] == '&' && is_digit(text[at + 2]);
}

// The next placeholder at or after `from`, or npos; most texts hold no "&" at all, which one search tells.
std::size_t next_placeholder(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find('&', from); at != std::string_view::npos; at = text.find('&', at + 1)) {
    if (is_placeholder_at(text, at)) return at;
  }
  return std::string_view::npos;
}

std::size_t placeholder_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = next_placeholder(text, 0); at != std::string_view::npos; at = next_placeholder(text, at + 3)) {
    ++count;
  }
  return count;
}

// A protected piece's placeholders show as "%&1": they can no longer be found, so nothing fills them.
void protect_placeholders(std::string& out, std::size_t begin, std::size_t end) {
  const std::string_view range(out.data() + begin, end - begin);
  for (std::size_t at = next_placeholder(range, 0); at != std::string_view::npos; at = next_placeholder(range, at + 3)) {
    out[begin + at] = '%';
  }
}

// Walks the pieces between marker bytes, skipping empty ones, with the mode and protection each is read in.
template <class Visit>
void for_each_piece(std::string_view text, Visit&& visit) {
  bool localize = true;
  bool protect = false;
  std::size_t start = 0;
  while (true) {
    std::size_t at = start;
    while (at < text.size() && !is_marker(text[at])) ++at;
    if (at > start) {
      visit(text.substr(start, at - start), localize, protect);
      protect = false;
    }
    if (at == text.size()) break;
    if (text[at] == kLocalizeMarker) localize = true;
    if (text[at] == kLiteralMarker) localize = false;
    if (text[at] == kProtectMarker) protect = true;
    start = at + 1;
  }
}

// What a piece shows as: a key's localized text, else the piece itself (repaired when it is a key that is
// not UTF-8, which `repaired` then holds).
std::string_view resolve(const ui::UiAssets& store, std::string_view piece, bool localize, std::string& repaired) {
  if (!localize) return piece;
  const std::string_view key = util::as_utf8(piece, repaired);
  if (key.size() > 1) {
    if (const auto localized = ui::find_localized(store, key)) return *localized;
  }
  return key;
}

}  // namespace

std::string localize_message(const ui::UiAssets& store, std::string_view text) {
  if (text.starts_with('&') && !text.starts_with("&&")) text.remove_prefix(1);

  // Filling a placeholder only shrinks the text, so the pieces' total is room enough: the result is the
  // one allocation.
  std::string repaired;
  std::size_t room = 0;
  for_each_piece(text, [&](std::string_view piece, bool localize, bool) {
    room += resolve(store, piece, localize, repaired).size();
  });
  std::string out;
  out.reserve(room);

  std::size_t pending = 0;
  int next_argument = 1;
  for_each_piece(text, [&](std::string_view piece, bool localize, bool is_protected) {
    const std::string_view shown = resolve(store, piece, localize, repaired);
    if (!is_protected) pending += placeholder_count(shown);
    std::size_t at = out.size();
    bool filled = false;
    if (pending > 0 && !out.empty() && next_argument <= 9) {
      const char needle[] = {'&', '&', static_cast<char>('0' + next_argument)};
      if (const std::size_t found = out.find(std::string_view(needle, 3)); found != std::string::npos) {
        out.replace(found, 3, shown);
        at = found;
        filled = true;
        ++next_argument;
        --pending;
      }
    }
    if (!filled) out.append(shown);
    if (is_protected) protect_placeholders(out, at, at + shown.size());
  });
  if (!util::is_valid_utf8(out)) return util::lossy_utf8(out);
  return out;
}

std::string localize_message_clipped(const ui::UiAssets& store, std::string_view text) {
  std::string out = localize_message(store, text);
  out.resize(util::utf8_prefix(out, kClippedMessageBytes).size());
  return out;
}

namespace {

struct BindReference {
  std::size_t begin;  // at "[{"
  std::size_t end;    // after "}]"
  std::string_view name;
};

// The next complete reference from `from` on, or none.
std::optional<BindReference> next_reference(std::string_view text, std::size_t from) {
  const std::size_t open = text.find("[{", from);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = text.find("}]", open + 2);
  if (close == std::string_view::npos) return std::nullopt;
  return BindReference{open, close + 2, text.substr(open + 2, close - open - 2)};
}

}  // namespace

std::vector<std::string_view> find_bind_names(std::string_view text) {
  std::vector<std::string_view> names;
  for (auto ref = next_reference(text, 0); ref; ref = next_reference(text, ref->end)) names.push_back(ref->name);
  return names;
}

std::string expand_bind_names(std::string_view text, const util::StringMap<std::string>& replacements) {
  std::string out;
  std::size_t copied = 0;
  for (auto ref = next_reference(text, 0); ref; ref = next_reference(text, ref->end)) {
    out.append(text.substr(copied, ref->begin - copied));
    if (const auto found = replacements.find(ref->name); found != replacements.end()) {
      out.append(found->second);
    } else {
      out.append(text.substr(ref->begin, ref->end - ref->begin));
    }
    copied = ref->end;
  }
  out.append(text.substr(copied));
  return out;
}

namespace {

}  // namespace

bool looks_like_key(std::string_view text) {
  return text.size() >= 2 && text.find('_') != std::string_view::npos &&
         std::ranges::all_of(text, [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'; });
}

void warn_unlocalized(HudStats& stats, std::string_view text) {
  if (!looks_like_key(text) || std::ranges::find(stats.unresolved, text) != stats.unresolved.end()) return;
  if (stats.unresolved.size() >= kStatTextLimit) {
    ++stats.unresolved_overflow;
    return;
  }
  static logging::dedup::DedupSite site;
  logging::warn(site, "unresolved-text", kTarget, "hud text is a string key nothing localizes, showing it as it is",
                {{"text", text}});
  stats.unresolved.emplace_back(text);
}

}  // namespace hud
