#include "client/ui/items.h"

#include <cmath>

#include "client/ui/expr_env.h"
#include "client/ui/lookups.h"
#include "client/ui/roles.h"
#include "client/ui/values.h"
#include "util/decimal.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace ui {
namespace zone = ::assets::zone;

namespace paint {

float text_width(const zone::Font& font, std::string_view text, float text_scale) {
  float width = 0;
  std::string repaired;
  std::string_view rest = util::as_utf8(text, repaired);
  while (!rest.empty()) {
    const util::Utf8Char c = util::decode_one(rest);
    rest.remove_prefix(c.length);
    if (c.code > 0xFFFF) continue;
    if (const zone::Glyph* glyph = font.find_glyph(static_cast<std::uint16_t>(c.code))) width += glyph->advance;
  }
  return width * text_scale;
}

float text_height(const zone::Font& font, float text_scale) { return static_cast<float>(font.pixel_height) * text_scale; }

}  // namespace paint

namespace {

float place_x(const ScreenPlacement& p, float x, std::int32_t mode) {
  switch (mode) {
    case 1: return x * p.scale_x + p.safe_min_x;
    case 2: return x * p.scale_x + p.real_width / 2;
    case 3: return x * p.scale_x + p.safe_max_x;
    case 4: return x * p.full_scale_x;
    case 5: return x;
    case 6: return x * 640 / p.real_width * p.scale_x;
    case 7: return x * p.scale_x + (p.safe_min_x + p.safe_max_x) / 2;
    default: return x * p.scale_x + p.sub_left;
  }
}

float place_y(const ScreenPlacement& p, float y, std::int32_t mode) {
  switch (mode) {
    case 1: return y * p.scale_y + p.safe_min_y;
    case 2: return y * p.scale_y + p.real_height / 2;
    case 3: return y * p.scale_y + p.safe_max_y;
    case 4: return y * p.full_scale_y;
    case 5: return y;
    case 6: return y * 480 / p.real_height * p.scale_y;
    case 7: return y * p.scale_y + (p.safe_min_y + p.safe_max_y) / 2;
    default: return y * p.scale_y;
  }
}

float size(float v, std::int32_t mode, float full, float virtual_extent, float real, float scale) {
  switch (mode) {
    case 4: return v * full;
    case 5: return v;
    case 6: return v * virtual_extent / real * scale;
    default: return v * scale;
  }
}

bool listed(std::string_view values, std::string_view value) {
  while (true) {
    const std::size_t end = values.find(';');
    if (util::iequals(util::trim(values.substr(0, end)), value)) return true;
    if (end == std::string_view::npos) return false;
    values.remove_prefix(end + 1);
  }
}

const zone::MenuItem* item_def(const UiState& ui, std::size_t menu, std::size_t item) {
  const MenuState& m = ui.menus.at(menu);
  if (!m.def || item >= m.def->items.size()) return nullptr;
  return &m.def->items[item];
}

std::string dvar_of(const UiEnv& env, const zone::MenuItem& def) {
  const auto& name = menu_roles::dvar(def);
  return name ? env.dvar_text(*name) : std::string();
}

std::string yes_no(const UiState& ui, std::string_view text) {
  const auto value = util::parse_double(util::trim_unicode(text));
  const bool yes = value && *value != 0;
  const std::string_view key = yes ? "MENU_YES" : "MENU_NO";
  if (const auto found = find_localized(ui.assets, key)) return std::string(*found);
  return yes ? "Yes" : "No";
}

std::string multi_choice(const UiState& ui, const UiEnv& env, const zone::MenuItem& def) {
  const auto* data = std::get_if<std::shared_ptr<const zone::MenuMulti>>(&def.type_data);
  if (!data || !*data || menu_roles::choice_count(**data) <= 0) return {};
  const auto at = multi_choice_index(**data, util::trim_unicode(dvar_of(env, def)));
  if (!at) return {};
  const auto& labels = menu_roles::choice_labels(**data);
  if (*at >= labels.size() || !labels[*at]) return {};
  return resolve_text(ui, *labels[*at]);
}

std::string choice_list(const UiState& ui, const UiEnv& env, const zone::MenuItem& def) {
  const auto* name = std::get_if<zone::SharedText>(&def.type_data);
  if (!name || !*name) return {};
  const std::vector<std::string> choices = env.dvar_choices(**name);
  if (choices.empty()) return {};
  const std::size_t at = choice_index(choices, util::trim_unicode(dvar_of(env, def)));
  return at < choices.size() ? resolve_text(ui, choices[at]) : std::string();
}

std::string bind_text(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item,
                      const zone::MenuItem& def) {
  if (ui.bind_wait && *ui.bind_wait == std::pair{menu, item}) return resolve_text(ui, "@MENU_BIND_KEY_PENDING");
  const auto& command = menu_roles::dvar(def);
  const std::vector<std::string> keys = env.keys_for_command(command ? std::string_view(*command) : "");
  if (auto text = binding_text(ui, keys)) return std::move(*text);
  return key_display_name(ui.assets, "KEY_UNBOUND");
}

}  // namespace

PixelRect place_rect(const ScreenPlacement& p, float x, float y, float w, float h, std::int32_t align_x,
                     std::int32_t align_y) {
  return {place_x(p, x, align_x), place_y(p, y, align_y), size(w, align_x, p.full_scale_x, 640, p.real_width, p.scale_x),
          size(h, align_y, p.full_scale_y, 480, p.real_height, p.scale_y)};
}

std::optional<std::size_t> find_menu(const UiState& ui, std::string_view name) {
  const auto found = ui.menu_index.find(util::to_lower(name));
  if (found == ui.menu_index.end()) return std::nullopt;
  return found->second;
}

bool dvar_test(const UiEnv& env, const zone::MenuItem& def, std::uint32_t mask) {
  const auto& name = menu_roles::dvar_test(def);
  const auto& values = menu_roles::dvar_test_values(def);
  if (!name || !values || name->empty() || values->empty()) return true;
  const bool in_list = listed(*values, env.dvar_text(*name));
  const std::uint32_t flags = menu_roles::dvar_test_flags(def) & mask;
  if ((flags & kShowWhenListed) && !in_list) return false;
  if ((flags & kHideWhenListed) && in_list) return false;
  if ((flags & kEnableWhenListed) && !in_list) return false;
  if ((flags & kDisableWhenListed) && in_list) return false;
  if ((flags & kFocusWhenListed) && !in_list) return false;
  return true;
}

bool item_can_focus(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item) {
  const ItemState& state = ui.menus.at(menu).items.at(item);
  if (!(state.flags & kItemShown)) return false;
  const zone::MenuItem* def = item_def(ui, menu, item);
  if (def && (menu_roles::dvar_test_flags(*def) & (kEnableWhenListed | kDisableWhenListed)) &&
      !dvar_test(env, *def, kEnableWhenListed | kDisableWhenListed)) {
    return false;
  }
  return expr::holds(ui, env, state.expr(ItemExpr::Visible));
}

std::string item_text(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item) {
  const zone::MenuItem* def = item_def(ui, menu, item);
  if (!def) return {};
  // As the painter shows it: the item's own text, else its text expression's, else its dvar's value.
  std::string text;
  if (def->text) {
    text = *def->text;
  } else if (const auto& e = ui.menus.at(menu).items.at(item).expr(ItemExpr::Text)) {
    text = expr::eval_text(*e, MenuExprEnv(ui, env));
  } else {
    text = dvar_of(env, *def);
  }
  if (text.starts_with('@')) {
    if (const auto localized = assets::localize(ui.assets, text)) return std::string(*localized);
  }
  return text;
}

std::optional<std::string> item_value(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item) {
  const zone::MenuItem* def = item_def(ui, menu, item);
  if (!def) return std::nullopt;
  switch (def->type) {
    case 11: return yes_no(ui, dvar_of(env, *def));
    case 12: return multi_choice(ui, env, *def);
    case 13: return choice_list(ui, env, *def);
    case 14: return bind_text(ui, env, menu, item, *def);
    case 4:
    case 9:
    case 10:
    case 16:
    case 17:
    case 18: return dvar_of(env, *def);
    default: return std::nullopt;
  }
}

std::string item_value_text(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item) {
  return item_value(ui, env, menu, item).value_or(std::string());
}

std::optional<PixelRect> item_text_rect(const UiState& ui, const UiEnv& env, std::size_t menu, std::size_t item) {
  const std::string text = item_text(ui, env, menu, item);
  if (text.empty()) return std::nullopt;
  const zone::MenuItem* def = item_def(ui, menu, item);
  if (!def) return std::nullopt;
  const ItemState& state = ui.menus.at(menu).items.at(item);
  float th = 0;
  float tw = 0;
  if (const auto font = paint::pick_font(ui.assets, static_cast<std::uint32_t>(def->font), def->text_scale,
                                         ui.placement.scale_y)) {
    th = std::trunc(paint::text_height(*font, def->text_scale));
    tw = std::trunc(paint::text_width(*font, text, def->text_scale));
  }
  const UiRect& r = state.rect;
  float shift = 0;
  switch (def->text_align & 3) {
    case 1: shift = (r.w - tw) / 2; break;
    case 2: shift = r.w - tw; break;
    default: break;
  }
  float down = 0;
  switch (def->text_align & 0xC) {
    case 4: down = th; break;
    case 8: down = (r.h + th) / 2; break;
    case 12: down = r.h; break;
    default: break;
  }
  const float inset = menu_roles::border(def->window) != 0 ? menu_roles::border_size(def->window) : 0;
  const float x = r.x + def->text_align_x + shift + inset;
  const float y = r.y + def->text_align_y + down + inset - th;
  return place_rect(ui.placement, x, y, tw, th, r.align_x, r.align_y);
}

std::vector<MenuItemInfo> menu_item_infos(const UiState& ui, const UiEnv& env, std::string_view menu_name) {
  std::vector<MenuItemInfo> out;
  const auto menu = find_menu(ui, menu_name);
  if (!menu) return out;
  const MenuState& m = ui.menus[*menu];
  out.reserve(m.items.size());
  for (std::size_t i = 0; i < m.items.size(); ++i) {
    const zone::MenuItem* def = item_def(ui, *menu, i);
    MenuItemInfo info;
    if (def && def->window.name) info.name = *def->window.name;
    info.text = item_text(ui, env, *menu, i);
    info.value = item_value_text(ui, env, *menu, i);
    const UiRect& r = m.items[i].rect;
    const auto text_rect = def && def->type == 0 ? item_text_rect(ui, env, *menu, i) : std::nullopt;
    info.rect = text_rect ? *text_rect : place_rect(ui.placement, r.x, r.y, r.w, r.h, r.align_x, r.align_y);
    const bool tested = def && (menu_roles::dvar_test_flags(*def) & (kShowWhenListed | kHideWhenListed));
    info.visible = (!tested || dvar_test(env, *def, kShowWhenListed | kHideWhenListed)) && item_can_focus(ui, env, *menu, i);
    if (def) {
      info.owner_draw = menu_roles::owner_draw(def->window);
      info.decoration = (menu_roles::static_flags(def->window) & kDecorationItem) != 0;
      info.choice = def->type == 11 || def->type == 12 || def->type == 13;
    }
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace ui
