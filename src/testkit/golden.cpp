/*
 * Compares a test's output with a stored file, or rewrites that file when the environment asks for
 * it. Text and bytes go through matches_golden(), which wants an exact match. Images go through
 * matches_golden_image(), which decodes the stored PAM with from_pam() and allows a tolerance, but
 * hands over to matches_golden() for writing. to_pam() and from_pam() have to agree on the header,
 * since goldens written by one are read by the other.
 */
#include "testkit/golden.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "testkit/temp_dir.h"

namespace testkit {
namespace {

// Only the first character counts, so "1" and "10" both turn updating on, while "0", "true" or an
// empty value leave it off.
bool updating() {
  const char* update = std::getenv("ORVIK_UPDATE_GOLDEN");
  return update != nullptr && *update == '1';
}

}  // namespace

std::filesystem::path testdata_dir(std::string_view module_dir) { return std::filesystem::path(module_dir) / "testdata"; }

::testing::AssertionResult matches_golden(const std::filesystem::path& golden, std::string_view actual) {
  if (updating()) {
    // The first golden of a module may come before its folder exists.
    std::filesystem::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary | std::ios::trunc).write(actual.data(), static_cast<std::streamsize>(actual.size()));
    return ::testing::AssertionSuccess();
  }
  if (!std::filesystem::exists(golden)) {
    return ::testing::AssertionFailure() << "no golden file " << golden << " (run with ORVIK_UPDATE_GOLDEN=1)";
  }
  const std::string expected = read_text(golden);
  if (expected == actual) return ::testing::AssertionSuccess();
  // Stops at the first differing byte, or at the shorter length when one text begins with the
  // other: "abc" against "abcd" reports byte 3.
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return ::testing::AssertionFailure() << "differs from " << golden << " at byte " << at << "\n--- expected\n"
                                       << expected << "\n--- actual\n" << actual;
}

// The pixel bytes follow the header unchanged, so rgba must hold width × height × 4 bytes for
// from_pam() to accept the result.
std::string to_pam(const Image& image) {
  std::string out = fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", image.width, image.height);
  out.append(reinterpret_cast<const char*>(image.rgba.data()), image.rgba.size());
  return out;
}

std::optional<Image> from_pam(std::string_view bytes) {
  constexpr std::string_view kEnd = "ENDHDR\n";
  const std::size_t end = bytes.find(kEnd);
  if (!bytes.starts_with("P7\n") || end == std::string_view::npos) return std::nullopt;
  Image image;
  std::uint32_t depth = 0;
  std::uint32_t maxval = 0;
  // Skips the 3 bytes of the magic line. The check above has made sure that they are there and
  // that ENDHDR comes after them.
  std::string_view header = bytes.substr(3, end - 3);
  while (!header.empty()) {
    const std::size_t line_end = header.find('\n');
    const std::string_view line = header.substr(0, line_end);
    header = line_end == std::string_view::npos ? std::string_view{} : header.substr(line_end + 1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, space);
    const std::string_view value = line.substr(space + 1);
    // Stays 0 when the value is no number or does not fit, so a bad DEPTH or MAXVAL is turned down
    // below. TUPLTYPE also parses to 0, but its key matches nothing.
    std::uint32_t number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    if (key == "WIDTH") image.width = number;
    else if (key == "HEIGHT") image.height = number;
    else if (key == "DEPTH") depth = number;
    else if (key == "MAXVAL") maxval = number;
  }
  const std::string_view pixels = bytes.substr(end + kEnd.size());
  // Widening the width first makes the product 64-bit: 65536 × 65536 would wrap to 0 in 32 bits.
  // Trailing bytes after the pixels are refused as well.
  if (depth != 4 || maxval != 255 || pixels.size() != std::uint64_t{image.width} * image.height * 4) return std::nullopt;
  image.rgba.assign(pixels.begin(), pixels.end());
  return image;
}

::testing::AssertionResult matches_golden_image(const std::filesystem::path& golden, const Image& actual, int tolerance) {
  if (updating()) return matches_golden(golden, to_pam(actual));
  if (!std::filesystem::exists(golden)) {
    return ::testing::AssertionFailure() << "no golden image " << golden << " (run with ORVIK_UPDATE_GOLDEN=1)";
  }
  const auto expected = from_pam(read_text(golden));
  if (!expected) return ::testing::AssertionFailure() << golden << " is no RGBA PAM image";
  // Comparing the byte counts too keeps the loop below, which runs over the actual image, inside
  // the golden's pixels.
  if (expected->width != actual.width || expected->height != actual.height || actual.rgba.size() != expected->rgba.size()) {
    return ::testing::AssertionFailure() << "the image is " << actual.width << "x" << actual.height << ", " << golden << " is "
                                         << expected->width << "x" << expected->height;
  }
  std::size_t off = 0;
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < actual.rgba.size(); i += 4) {
    for (std::size_t c = 0; c < 4; ++c) {
      if (std::abs(int{actual.rgba[i + c]} - int{expected->rgba[i + c]}) > tolerance) {
        if (!first) first = i / 4;
        ++off;
        // One channel out of bounds is enough; going on would count the same pixel again.
        break;
      }
    }
  }
  if (!first) return ::testing::AssertionSuccess();
  // Back from a pixel number to a byte offset. In an image 2 wide, pixel 3 is byte 12 and is
  // reported at (1, 1). An image of width 0 has no pixels and has already returned above.
  const std::size_t p = *first * 4;
  return ::testing::AssertionFailure() << off << " pixels differ from " << golden << " by more than " << tolerance
                                       << "; the first at (" << *first % actual.width << ", " << *first / actual.width
                                       << "): " << fmt::format("{:02x}{:02x}{:02x}{:02x}", actual.rgba[p], actual.rgba[p + 1], actual.rgba[p + 2], actual.rgba[p + 3])
                                       << ", expected "
                                       << fmt::format("{:02x}{:02x}{:02x}{:02x}", expected->rgba[p], expected->rgba[p + 1], expected->rgba[p + 2], expected->rgba[p + 3]);
}

}  // namespace testkit
