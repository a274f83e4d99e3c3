#include "harness/stages/client_models.h"

#include <fmt/format.h>

namespace harness::client_models {

std::vector<std::string> series_labels(std::int64_t first, std::int64_t last) {
  std::vector<std::string> labels;
  // Counted up to `last` itself without stepping past it, so that the largest value ends the range too.
  for (std::int64_t i = first; i <= last; ++i) {
    labels.push_back(fmt::format("s{}", i));
    if (i == last) break;
  }
  return labels;
}

}  // namespace harness::client_models
