/*
 * Turns a material slot's state byte and the user's filter settings into a sampler descriptor,
 * reads the mip-mode setting from text, and maps shader sampler names to the numbers of engine
 * textures. The functions keep no state and depend only on their arguments and constant tables.
 * Name lookup reduces both the shader's name and the table's names to one plain form, so that they
 * can be compared for equality.
 */
#include "render/material/sampler.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "util/ascii.h"

namespace render::material {
namespace {

using gpuapi::AddressMode;
using gpuapi::FilterMode;

// Both columns are in normalized form: lower case, without underscores or the word "sampler". An
// entry written any other way would never match.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"skymap", "sky"},
    {"outdoormap", "outdoor"},
    {"attenuation", "lightattenuation"},
    {"colormappostsun", "resolvedpostsun"},
    {"dynamicshadow", "dynamicshadows"},
};

constexpr std::pair<std::string_view, std::uint8_t> kMipModeNames[] = {
    {"unchanged", 0},
    {"force trilinear", 1},
    {"force bilinear", 2},
    {"Force MipMaps Off", 3},
};

AddressMode address(std::uint8_t state, int bit) { return (state >> bit) & 1 ? AddressMode::ClampToEdge : AddressMode::Repeat; }

gpuapi::SamplerDescriptor shadow_sampler(std::string label, FilterMode filter) {
  gpuapi::SamplerDescriptor d;
  d.label = std::move(label);
  d.address_mode_u = d.address_mode_v = d.address_mode_w = AddressMode::ClampToEdge;
  d.mag_filter = d.min_filter = filter;
  d.mipmap_filter = FilterMode::Nearest;
  d.lod_min_clamp = 0;
  d.lod_max_clamp = 32;
  d.max_anisotropy = 1;
  return d;
}

}  // namespace

gpuapi::SamplerDescriptor sampler_descriptor(const FilterSettings& filter, std::uint8_t mode, std::uint8_t state) {
  if (mode == kSamplerShadowCompare) {
    auto d = shadow_sampler("shadow compare", FilterMode::Linear);
    d.compare = gpuapi::CompareFunction::LessEqual;
    return d;
  }
  if (mode != kSamplerFromState) return shadow_sampler("shadow raw", FilterMode::Nearest);

  gpuapi::SamplerDescriptor d;
  d.address_mode_u = address(state, 5);
  d.address_mode_v = address(state, 6);
  d.address_mode_w = address(state, 7);
  const std::uint8_t f = state & 7;
  const std::uint8_t m = (state >> 3) & 3;
  d.mag_filter = d.min_filter = f == 1 ? FilterMode::Nearest : FilterMode::Linear;
  const std::uint16_t wanted = f == 3 ? 2 : f == 4 ? 4 : 1;
  // A limit of 0 counts as 1, so the result is never 0.
  const std::uint16_t most = filter.anisotropy_max < 2 ? 1 : filter.anisotropy_max;
  // The minimum raises the wanted value, but both are capped by the maximum. Wanted 4 with limits
  // 8 to 16 gives 8; with limits 1 to 3 it gives 3.
  const std::uint16_t anisotropy = std::max(std::min(most, wanted), std::min(most, filter.anisotropy_min));
  const std::uint16_t filtered = f == 1 ? 1 : anisotropy;
  d.lod_min_clamp = 0;
  d.lod_max_clamp = 32;
  d.max_anisotropy = 1;
  // Tested first, so forcing trilinear cannot give mipmaps to a slot that has none. A maximum
  // level of 0 keeps sampling on the base image.
  if (m == 0 || filter.mip_mode == 3) {
    d.mipmap_filter = FilterMode::Nearest;
    d.lod_max_clamp = 0;
  } else if (filter.mip_mode == 2) {
    d.mipmap_filter = FilterMode::Nearest;
  } else if (filter.mip_mode == 1 || m >= 2) {
    d.mipmap_filter = FilterMode::Linear;
    // Anisotropy is set only together with linear mipmaps, and is 1 for nearest filtering.
    d.max_anisotropy = filtered;
  } else {
    d.mipmap_filter = FilterMode::Nearest;
  }
  return d;
}

std::optional<std::uint8_t> parse_mip_mode(std::string_view text) {
  const std::string_view trimmed = util::trim(text);
  std::string_view digits = trimmed;
  // std::from_chars does not accept a leading plus sign.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Catches numbers too long for 32 bits as well as those above 3.
    if (error != std::errc() || end != digits.data() + digits.size() || value > 3) return std::nullopt;
    return static_cast<std::uint8_t>(value);
  }
  for (const auto& [name, mode] : kMipModeNames) {
    if (util::iequals(trimmed, name)) return mode;
  }
  return std::nullopt;
}

std::string normalize_sampler_name(std::string_view name, std::string_view word) {
  std::string folded;
  folded.reserve(name.size());
  for (const char c : name) {
    if (c != '_') folded.push_back(util::to_lower(c));
  }
  // An empty word would match at every position without advancing, and the loop below would never
  // end.
  if (word.empty()) return folded;
  std::string out;
  out.reserve(folded.size());
  for (std::size_t i = 0; i < folded.size();) {
    // Searches the folded name, not the output, so letters that meet after a removal are not
    // matched again.
    if (std::string_view(folded).substr(i, word.size()) == word) {
      i += word.size();
    } else {
      out.push_back(folded[i++]);
    }
  }
  return out;
}

std::optional<std::uint32_t> find_code_sampler(std::string_view name) {
  std::string normalized = normalize_sampler_name(name, "sampler");
  for (const auto& [alias, meant] : kAliases) {
    // "skyMapSampler" arrives here as "skymap", becomes "sky" and then matches SKY, number 14.
    if (normalized == alias) {
      normalized = meant;
      break;
    }
  }
  for (const CodeSamplerRow& row : kCodeSamplers) {
    if (normalize_sampler_name(row.name, {}) == normalized) return static_cast<std::uint32_t>(row.sampler);
  }
  return std::nullopt;
}

}  // namespace render::material
