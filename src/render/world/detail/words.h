// Splitting the world's texts (art scripts, vision files, entity values) into words at Unicode white space.
#pragma once

#include <string_view>
#include <vector>

#include "util/utf8.h"

namespace render::detail {

inline std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const util::Utf8Char c = util::decode_one(text.substr(i));
    if (util::is_white_space(c.code)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += c.length;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace render::detail
