#include "client/ui/expr.h"

namespace ui::expr {

std::optional<MenuExpr> compile_named(const ::assets::zone::MenuStatement& entries, std::string_view,
                                      std::string_view name) {
  if (entries.empty()) return std::nullopt;
  return MenuExpr{entries, std::string(name)};
}

}  // namespace ui::expr
