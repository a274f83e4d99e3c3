// Profile names as the profile commands look them up: a name typed in any letter case finds the profile
// as it is stored, with its own letter case, which is the one its folder and files carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profile {

// The first stored name equal to `wanted` with A to Z folded on both sides (no other folding), or none.
std::optional<std::string> find_name(std::vector<std::string> names, std::string_view wanted);

}  // namespace profile
