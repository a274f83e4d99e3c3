// Values out of the UI's string tables: the text in one column of the first row whose search column holds
// a text (ASCII case ignored; an empty text finds the first empty or missing cell). Menu expressions and
// the shell's stat commands ask it; a table that is not loaded or a column out of range gives an empty
// text and a warning. A table is scanned, never indexed: they are small.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/ui/state.h"

namespace ui::env {

std::string table_lookup(const UiState& ui, std::string_view table, std::int32_t search_column,
                         std::string_view text, std::int32_t result_column);

}  // namespace ui::env
