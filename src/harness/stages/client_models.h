// Helpers of the client model stages that other stages share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace harness::client_models {

// "s{i}" for every i from `first` to `last` inclusive, ascending; empty when first > last.
std::vector<std::string> series_labels(std::int64_t first, std::int64_t last);

}  // namespace harness::client_models
