// The menu expressions as the menu build keeps them. The compiler proper lands with the evaluator; until
// then a compiled expression is the statement's entries, kept for it, and only an empty statement gives none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assets/zone/menu.h"

namespace ui {

struct MenuExpr {
  ::assets::zone::MenuStatement entries;
  std::string name;  // "visible", "item_text" ...
};

namespace expr {

std::optional<MenuExpr> compile_named(const ::assets::zone::MenuStatement& entries, std::string_view menu,
                                      std::string_view name);

}  // namespace expr
}  // namespace ui
