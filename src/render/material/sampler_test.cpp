/*
 * Runs tables of inputs through the sampler functions and compares whole results. Descriptors are
 * first reduced to a Sampled value, so one equality check covers label, clamping, filters, mip
 * range, comparison and anisotropy. The remaining tests cover the text forms of the mip mode, the
 * lookup of engine textures by shader name, and the name folding that this lookup rests on.
 */
#include "render/material/sampler.h"

#include <gtest/gtest.h>

namespace render::material {
namespace {

using gpuapi::AddressMode;
using gpuapi::FilterMode;

constexpr AddressMode kClamp = AddressMode::ClampToEdge;
constexpr AddressMode kRepeat = AddressMode::Repeat;
constexpr FilterMode kNearest = FilterMode::Nearest;
constexpr FilterMode kLinear = FilterMode::Linear;

// What a sampler descriptor says, in one comparable line.
struct Sampled {
  // Set for the two shadow samplers and empty for those made from a state byte, so it also tells
  // which path was taken.
  std::string label;
  std::array<AddressMode, 3> address;
  FilterMode filter;  // magnification and minification alike
  FilterMode mipmap;
  float lod_max;
  std::optional<gpuapi::CompareFunction> compare;
  std::uint16_t anisotropy;
  bool operator==(const Sampled&) const = default;
};

// Sampled has one filter for magnification and minification and no minimum level, so these are
// checked here before they are dropped.
Sampled sampled(const gpuapi::SamplerDescriptor& d) {
  EXPECT_EQ(d.mag_filter, d.min_filter);
  EXPECT_EQ(d.lod_min_clamp, 0.0f);
  return {d.label, {d.address_mode_u, d.address_mode_v, d.address_mode_w}, d.mag_filter, d.mipmap_filter, d.lod_max_clamp,
          d.compare, d.max_anisotropy};
}

TEST(Samplers, FromTheStateByteAndTheFilterSettings) {
  const FilterSettings defaults;
  // The minimum of 8 lies above the 2 or 4 that a state byte can ask for, so it decides the
  // result.
  const FilterSettings wide_minimum{.anisotropy_max = 16, .anisotropy_min = 8, .mip_mode = 0};
  // The limits cross on purpose: the maximum must win over the larger minimum.
  const FilterSettings no_anisotropy{.anisotropy_max = 1, .anisotropy_min = 8, .mip_mode = 0};
  // Lies between the two anisotropy codes, so the cap shows: a wanted 4 becomes 3.
  const FilterSettings three{.anisotropy_max = 3, .anisotropy_min = 1, .mip_mode = 0};
  const FilterSettings trilinear{.anisotropy_max = 16, .anisotropy_min = 1, .mip_mode = 1};
  const FilterSettings bilinear{.anisotropy_max = 16, .anisotropy_min = 1, .mip_mode = 2};
  const FilterSettings off{.anisotropy_max = 16, .anisotropy_min = 1, .mip_mode = 3};
  struct Case {
    const char* what;
    FilterSettings filter;
    std::uint8_t mode;
    std::uint8_t state;
    Sampled expected;
  };
  // To read a state byte, split it into its fields: 0x72 is filter 2, mipmaps 2, clamp bits 5 and
  // 6; 0x92 has the same filter and mipmaps but only bit 7. 0x14 is filter 4 with mipmaps 2, 0x0c
  // is filter 4 with mipmaps 1, and 0x04 is filter 4 with none. The shadow rows use varied state
  // bytes to show that the byte is ignored there.
  const Case cases[] = {
      {"shadow compare", defaults, 1, 0x00, {"shadow compare", {kClamp, kClamp, kClamp}, kLinear, kNearest, 32, gpuapi::CompareFunction::LessEqual, 1}},
      {"shadow raw", defaults, 2, 0xff, {"shadow raw", {kClamp, kClamp, kClamp}, kNearest, kNearest, 32, std::nullopt, 1}},
      {"any other mode is raw", defaults, 9, 0x14, {"shadow raw", {kClamp, kClamp, kClamp}, kNearest, kNearest, 32, std::nullopt, 1}},
      {"the stand-in state 0x72", defaults, 0, 0x72, {"", {kClamp, kClamp, kRepeat}, kLinear, kLinear, 32, std::nullopt, 1}},
      {"clamp W alone", defaults, 0, 0x92, {"", {kRepeat, kRepeat, kClamp}, kLinear, kLinear, 32, std::nullopt, 1}},
      {"nearest, linear mipmaps, no anisotropy", defaults, 0, 0x11, {"", {kRepeat, kRepeat, kRepeat}, kNearest, kLinear, 32, std::nullopt, 1}},
      {"anisotropy 2", defaults, 0, 0x13, {"", {kRepeat, kRepeat, kRepeat}, kLinear, kLinear, 32, std::nullopt, 2}},
      {"anisotropy 4", defaults, 0, 0x14, {"", {kRepeat, kRepeat, kRepeat}, kLinear, kLinear, 32, std::nullopt, 4}},
      {"filter codes above 4 are linear", defaults, 0, 0x17, {"", {kRepeat, kRepeat, kRepeat}, kLinear, kLinear, 32, std::nullopt, 1}},
      {"the minimum raises anisotropy", wide_minimum, 0, 0x14, {"", {kRepeat, kRepeat, kRepeat}, kLinear, kLinear, 32, std::nullopt, 8}},
      {"a maximum of 1 disables anisotropy, whatever the minimum", no_anisotropy, 0, 0x14,
       {"", {kRepeat, kRepeat, kRepeat}, kLinear, kLinear, 32, std::nullopt, 1}},
      {"the maximum caps it", three, 0, 0x14, {"", {kRepeat, kRepeat, kRepeat}, kLinear, kLinear, 32, std::nullopt, 3}},
      {"no mipmaps", defaults, 0, 0x04, {"", {kRepeat, kRepeat, kRepeat}, kLinear, kNearest, 0, std::nullopt, 1}},
      {"nearest mipmaps take no anisotropy", defaults, 0, 0x0c, {"", {kRepeat, kRepeat, kRepeat}, kLinear, kNearest, 32, std::nullopt, 1}},
      {"mip code 3 is linear", defaults, 0, 0x1c, {"", {kRepeat, kRepeat, kRepeat}, kLinear, kLinear, 32, std::nullopt, 4}},
      {"trilinear forces linear mipmaps", trilinear, 0, 0x0c, {"", {kRepeat, kRepeat, kRepeat}, kLinear, kLinear, 32, std::nullopt, 4}},
      {"trilinear leaves nearest filtering without anisotropy", trilinear, 0, 0x09,
       {"", {kRepeat, kRepeat, kRepeat}, kNearest, kLinear, 32, std::nullopt, 1}},
      {"trilinear does not add mipmaps", trilinear, 0, 0x04, {"", {kRepeat, kRepeat, kRepeat}, kLinear, kNearest, 0, std::nullopt, 1}},
      {"bilinear: nearest mipmaps without anisotropy", bilinear, 0, 0x14, {"", {kRepeat, kRepeat, kRepeat}, kLinear, kNearest, 32, std::nullopt, 1}},
      {"mipmaps off", off, 0, 0x14, {"", {kRepeat, kRepeat, kRepeat}, kLinear, kNearest, 0, std::nullopt, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sampled(sampler_descriptor(c.filter, c.mode, c.state)), c.expected);
  }
}

TEST(Samplers, ParseMipMode) {
  struct Case {
    std::string_view text;
    std::optional<std::uint8_t> mode;
  };
  // Digits are read as a number, so "03" is 3, while a value too large for 32 bits is refused and
  // does not wrap. White space is dropped at the ends only: the doubled space inside "force
  // bilinear" makes it an unknown name.
  const Case cases[] = {
      {"0", 0},
      {"3", 3},
      {"+2", 2},
      {" \t1 ", 1},
      {"03", 3},
      {"4", std::nullopt},
      {"-1", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"+", std::nullopt},
      {"2x", std::nullopt},
      {"", std::nullopt},
      {"unchanged", 0},
      {"force trilinear", 1},
      {"force bilinear", 2},
      {"FORCE BILINEAR", 2},
      {"Force Bilinear", 2},
      {"Force MipMaps Off", 3},
      {"  force mipmaps off\r\n", 3},
      {"bilinear", std::nullopt},
      {"force  bilinear", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_mip_mode(c.text), c.mode);
  }
}

// The expected numbers are positions in CodeSampler, so inserting an enumerator in the middle
// shifts those after it.
TEST(Samplers, CodeSamplersByShaderSamplerName) {
  struct Case {
    std::string_view name;
    std::optional<std::uint32_t> code;
  };
  // "shadowmapSamplerSun" loses the word from its middle and becomes "shadowmapsun", number 7.
  // Names must match in full: "colorMapSampler" becomes "colormap", which is only the start of an
  // alias and so finds nothing. An empty name, or one that is empty once "sampler" is gone, finds
  // nothing either.
  const Case cases[] = {
      {"lightAttenuationSampler", 15},
      {"attenuationSampler", 15},
      {"skyMapSampler", 14},
      {"sky_sampler", 14},
      {"outdoorMapSampler", 17},
      {"colorMapPostSunSampler", 10},
      {"dynamicShadowSampler", 16},
      {"shadowmapSamplerSun", 7},
      {"SHADOWMAP_SPOT", 8},
      {"floatZSampler", 18},
      {"modelLightingSampler", 3},
      {"black", 0},
      {"reflectionProbeSampler", 26},
      {"cinematicYSampler", 22},
      {"colorMapSampler", std::nullopt},
      {"normalMapSampler", std::nullopt},
      {"", std::nullopt},
      {"sampler", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_code_sampler(c.name), c.code);
  }
}

TEST(Samplers, NormalizeSamplerName) {
  // Underscores go before the word is looked for, and the rest of the name keeps its order.
  EXPECT_EQ(normalize_sampler_name("Color_Map_Sampler", "sampler"), "colormap");
  // Folding to lower case comes first, so the capital form is removed as well.
  EXPECT_EQ(normalize_sampler_name("samplerSAMPLER", "sampler"), "");
  // With an empty word only the folding is done, as for the table's own names.
  EXPECT_EQ(normalize_sampler_name("LIGHT_ATTENUATION", ""), "lightattenuation");
  // Every occurrence goes, each once: what joins up after a removal stays.
  EXPECT_EQ(normalize_sampler_name("samsamplerpler", "sampler"), "sampler");
}

}  // namespace
}  // namespace render::material
