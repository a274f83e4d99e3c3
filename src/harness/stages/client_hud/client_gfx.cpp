/*
 * Judges the client's graphics in two ways. The picture checks read screenshots already in the
 * stage folder and hold bright pixel counts or mean luma against fixed thresholds. The others
 * drive a running client through the control session: they type commands, press buttons and let
 * frames pass, then compare reported state, cvars, console lines or effect counts with what is
 * wanted. The blood steps count plays since a mark read at their start and keep the bots idle
 * meanwhile, so the order of mark, hit, pause and count matters.
 */
#include "harness/stages/client_hud/client_gfx.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>

#include <fmt/format.h>

#include "devctrl/expectation.h"
#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/report/frag_suicide.h"
#include "harness/stages/client_hud/client_hud.h"
#include "harness/stages/client_hud/client_hud_server.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/lines.h"
#include "harness/stages/common/net_server.h"
#include "harness/stages/common/support.h"
#include "util/ascii.h"
#include "util/check.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace harness::client_gfx {
namespace {

using client_models::Screenshot;

// Holds both pictures whole, for a check that pairs pixels over the full area. Pairing by position
// means something only when same_size is true, so that has to be asked first.
struct PicturePair {
  Screenshot first;
  Screenshot second;
  bool same_size() const { return first.width == second.width && first.height == second.height; }
};

// Reads the two pictures in turn, reducing each to what the check needs before the next is read, so that
// no more than one whole picture is held at a time.
template <class Reduce>
auto read_reduced(const std::filesystem::path& stage_dir, std::string_view first, std::string_view second,
                  const Reduce& reduce) -> util::Result<std::pair<decltype(reduce(Screenshot{})), decltype(reduce(Screenshot{}))>> {
  auto a = client_models::read_screenshot(stage_dir / first);
  if (!a) return std::unexpected(std::move(a.error()));
  auto reduced_a = reduce(*a);
  *a = Screenshot{};
  auto b = client_models::read_screenshot(stage_dir / second);
  if (!b) return std::unexpected(std::move(b.error()));
  return std::pair{std::move(reduced_a), reduce(*b)};
}

// Reads in the order given and stops at the first failure, so when both pictures are missing the
// error is about the first.
util::Result<PicturePair> read_pair(const std::filesystem::path& stage_dir, std::string_view first,
                                    std::string_view second) {
  auto a = client_models::read_screenshot(stage_dir / first);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = client_models::read_screenshot(stage_dir / second);
  if (!b) return std::unexpected(std::move(b.error()));
  return PicturePair{std::move(*a), std::move(*b)};
}

// Reads three bytes from the pointer, so callers step by 3 within a length already cut to whole
// pixels.
std::int32_t luma_of(const std::uint8_t* rgb) { return luma(rgb[0], rgb[1], rgb[2]); }

// Pixels paired in order, over the shorter run, whose luma rose by `rise` or more (a darker one never counts).
std::size_t brightened(std::span<const std::uint8_t> off, std::span<const std::uint8_t> on, std::int32_t rise) {
  // Rounding down to a multiple of 3 keeps a partial pixel out: runs of 10 and 8 bytes give 6
  // bytes, two pixels.
  const std::size_t bytes = std::min(off.size(), on.size()) / 3 * 3;
  const std::uint8_t* before = off.data();
  const std::uint8_t* after = on.data();
  std::size_t count = 0;
  // The lumas are signed, so a pixel that got darker gives a negative difference instead of a huge
  // wrapped one.
  for (std::size_t at = 0; at < bytes; at += 3) count += luma_of(after + at) - luma_of(before + at) >= rise ? 1 : 0;
  return count;
}

// The width is widened before multiplying, so the product is not cut to 32 bits. This is the
// stated size, which need not agree with the bytes held.
std::size_t pixel_count(const Screenshot& picture) {
  return static_cast<std::size_t>(picture.width) * picture.height;
}

// The share of white pixels (every channel 250 or more) in the middle third of the picture each way.
double white_middle_share(const Screenshot& picture) {
  // Ends are exclusive and the thirds round down: a width of 100 gives columns 33 to 65. Widening
  // before the doubling keeps large sizes from wrapping.
  const PixelRect middle{picture.width / 3, 2 * static_cast<std::size_t>(picture.width) / 3, picture.height / 3,
                         2 * static_cast<std::size_t>(picture.height) / 3};
  // The product is the end of the last row that will be read: a 9 by 9 picture needs (5 * 9 + 6) *
  // 3 = 153 of its 243 bytes. The empty case is tested first because y1 - 1 would wrap at 0.
  ORVIK_CHECK(middle.y1 == middle.y0 || ((middle.y1 - 1) * picture.width + middle.x1) * 3 <= picture.pixels.size(),
              "the middle of a picture lies inside it");
  std::size_t white = 0;
  // Read in place, a row at a time.
  for (std::size_t y = middle.y0; y < middle.y1; ++y) {
    const std::uint8_t* row = picture.pixels.data() + (y * picture.width + middle.x0) * 3;
    const std::size_t bytes = (middle.x1 - middle.x0) * 3;
    for (std::size_t at = 0; at < bytes; at += 3) {
      white += row[at] >= 250 && row[at + 1] >= 250 && row[at + 2] >= 250 ? 1 : 0;
    }
  }
  const std::size_t pixels = (middle.x1 - middle.x0) * (middle.y1 - middle.y0);
  // The divisor of at least 1 makes a picture too small to have a middle, such as one pixel wide,
  // give a share of 0 instead of dividing by zero.
  return static_cast<double>(white) / static_cast<double>(std::max<std::size_t>(pixels, 1));
}

}  // namespace

// The rectangle's x1 and y1 are exclusive, and the picture's width serves as the row length.
std::vector<std::uint8_t> crop_bytes(const Screenshot& picture, const PixelRect& rect) {
  return stages::rect_bytes(picture.pixels, picture.width, rect.x0, rect.x1, rect.y0, rect.y1);
}

// Sums the pixels that both the stated size and the byte buffer cover, but divides by the stated
// size, so absent pixels weigh as black: ten stated pixels with five present at luma 100 give 50.
// A picture of no pixels gives 0.
double mean_luma(const Screenshot& picture) {
  const std::size_t bytes = std::min(pixel_count(picture), picture.pixels.size() / 3) * 3;
  const std::uint8_t* rgb = picture.pixels.data();
  std::uint64_t sum = 0;
  for (std::size_t at = 0; at < bytes; at += 3) sum += static_cast<std::uint64_t>(luma_of(rgb + at));
  return static_cast<double>(sum) / static_cast<double>(std::max<std::size_t>(pixel_count(picture), 1));
}

// Compares the same small region without and with the laser, and gives the number of pixels whose
// luma rose by 9 or more. Judging the region instead of the whole picture keeps a small spot from
// being lost in the total.
util::Result<std::size_t> laser_check(const std::filesystem::path& stage_dir) {
  // Where the laser strikes: a little below the crosshair, in the middle tenth of the width.
  const auto region_of = [](const Screenshot& p) {
    const double width = p.width;
    const double height = p.height;
    return PixelRect{static_cast<std::size_t>(0.45 * width), static_cast<std::size_t>(0.55 * width),
                     static_cast<std::size_t>(0.45 * height), static_cast<std::size_t>(0.6 * height)};
  };
  struct Crop {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
  };
  // Each crop travels with its picture's size, because the crop alone could not show that the two
  // pictures differ.
  auto crops = read_reduced(stage_dir, "laser-off.png", "laser-on.png", [&region_of](const Screenshot& p) {
    return Crop{p.width, p.height, crop_bytes(p, region_of(p))};
  });
  if (!crops) return std::unexpected(std::move(crops.error()));
  if (crops->first.width != crops->second.width || crops->first.height != crops->second.height) {
    return util::fail("laser light screenshots differ in size");
  }
  // The region depends on the size only, so a picture without pixels will do. It is the region of
  // both crops, since the sizes were just found equal.
  const PixelRect region = region_of(Screenshot{crops->first.width, crops->first.height, {}});
  const std::size_t lit = brightened(crops->first.bytes, crops->second.bytes, 9);
  const std::size_t region_pixels = (region.x1 - region.x0) * (region.y1 - region.y0);
  // Rounded up: at 1366 by 768 the region is 137 by 115 pixels, 1.5% of its 15755 is 236.325, and
  // 237 pixels are needed.
  const auto needed = static_cast<std::size_t>(std::ceil(0.015 * static_cast<double>(region_pixels)));
  if (lit < needed) {
    return util::fail(
        fmt::format("a laser sight's post light brightened {} pixels where it struck (need {})", lit, needed));
  }
  return lit;
}

// Here the light has to reach across the picture: pixels that gained 25 luma or more must make up
// 5% of it. At 1000 by 800 that is 40000 pixels, and exactly that many pass.
util::Result<void> dynamic_light_check(const std::filesystem::path& stage_dir) {
  auto pair = read_pair(stage_dir, "dlight-off.png", "dlight-on.png");
  if (!pair) return std::unexpected(std::move(pair.error()));
  if (!pair->same_size()) return util::fail("dynamic light screenshots differ in size");
  const std::size_t lit = brightened(pair->first.pixels, pair->second.pixels, 25);
  const double share =
      static_cast<double>(lit) / static_cast<double>(std::max<std::size_t>(pixel_count(pair->first), 1));
  if (share < 0.05) {
    return util::fail(fmt::format("a dynamic light brightened only {:.1f}% of the picture (need {}%)", share * 100, 5));
  }
  return {};
}

// The higher gamma has to raise the mean luma by 20 or more: 60 against 85 passes, 60 against 75
// fails.
util::Result<void> gamma_check(const std::filesystem::path& stage_dir) {
  // The two gammas may be captured at different sizes: means compare across sizes.
  auto means = read_reduced(stage_dir, "gamma-lo.png", "gamma-hi.png", [](const Screenshot& p) { return mean_luma(p); });
  if (!means) return std::unexpected(std::move(means.error()));
  const auto [low, high] = *means;
  if (!(high >= low + 20)) {
    return util::fail(fmt::format("r_gamma 2.0 gave mean luma {:.1f} against {:.1f} at 0.5 (need {} more)", high, low, 20));
  }
  return {};
}

// Measures white against the picture without distortion, so white that belongs to the scene is not
// blamed: 30% with against 20% without passes, 40% against 20% fails. Less white with distortion
// is accepted.
util::Result<void> distortion_check(const std::filesystem::path& stage_dir) {
  struct Share {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double white = 0;
  };
  // The picture with the effect comes first here, the other way round from the laser and light
  // checks, so first is on and second is off.
  auto shares = read_reduced(stage_dir, "distort-on.png", "distort-off.png", [](const Screenshot& p) {
    return Share{p.width, p.height, white_middle_share(p)};
  });
  if (!shares) return std::unexpected(std::move(shares.error()));
  if (shares->first.width != shares->second.width || shares->first.height != shares->second.height) {
    return util::fail("distortion screenshots differ in size");
  }
  const double on = shares->first.white;
  const double off = shares->second.white;
  if (on > off + 0.15) {
    return util::fail(fmt::format("a distortion material drew white: {:.0f}% of the middle is white against {:.0f}% "
                                  "without distortion",
                                  on * 100, off * 100));
  }
  return {};
}

// Asks for two things: the run document must list at least one device loss, and the picture taken
// afterwards must have a mean luma of 5 or more, since a nearly black one would mean that drawing
// did not come back.
util::Result<void> device_check(const std::filesystem::path& stage_dir, const nlohmann::json& run_document) {
  const nlohmann::json* health = stages::member(run_document, "gpu_health");
  const nlohmann::json* losses = health != nullptr ? stages::member(*health, "device_losses") : nullptr;
  // A missing health section, a missing list and an empty list all count as a loss that went
  // unnoticed.
  if (losses == nullptr || !losses->is_array() || losses->empty()) {
    return util::fail("the device was destroyed and the client did not notice");
  }
  auto recovered = client_models::read_screenshot(stage_dir / "recovered.png");
  if (!recovered) return std::unexpected(std::move(recovered.error()));
  const double mean = mean_luma(*recovered);
  if (mean < 5) return util::fail(fmt::format("the picture after the device was made again has mean luma {:.1f}", mean));
  return {};
}

namespace {

using namespace std::chrono_literals;

// The words are views into the text, which must outlive them. A run of white space separates like
// a single blank, so no empty word is ever added.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && util::is_ascii_space(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !util::is_ascii_space(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// Finite numbers match when they are at most 0.005 apart, so "1" matches "1.004". If either word
// is no number the texts must be equal.
bool words_match(std::string_view a, std::string_view b) {
  const auto x = util::parse_float(a);
  const auto y = util::parse_float(b);
  // Two numbers never fall back to comparing text: "inf" and "inf" differ.
  if (x && y) return std::isfinite(*x) && std::isfinite(*y) && std::fabs(*x - *y) <= 0.005f;
  return a == b;
}

// Only builds the failure; the callers have already compared the values.
util::Result<void> differs(std::string_view what, std::string_view actual, std::string_view wanted) {
  return util::fail(fmt::format("{} is {}, want {}", what, stages::quoted(actual), stages::quoted(wanted)));
}

// The console's text lines, or nothing when the state holds no array there.
util::Result<std::vector<std::string>> console_lines(control::ControlSession& session) {
  auto lines = control::state_value(session, "console.lines");
  if (!lines) return std::unexpected(std::move(lines.error()));
  std::vector<std::string> texts;
  if (lines->is_array()) {
    for (const nlohmann::json& line : *lines) {
      if (line.is_string()) texts.push_back(line.get<std::string>());
    }
  }
  return texts;
}

// The integer test holds for signed and unsigned values alike. Unsigned is taken first so that
// counts above the signed range survive, and a negative number is treated as no count instead of
// wrapping.
std::optional<std::uint64_t> play_count(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  const auto count = value->get<std::int64_t>();
  if (count < 0) return std::nullopt;
  return static_cast<std::uint64_t>(count);
}

// The effect's play count now (`value`, read at "fx.played.{name}") against the mark's.
util::Result<void> played_since(const nlohmann::json& value, const nlohmann::json& mark, std::string_view name,
                                std::uint64_t wanted) {
  // An absent count reads as 0, and an absent mark leaves the count whole. With a mark of 5, a
  // count of 7 gives 2, while a count of 3 gives 0 and does not wrap below zero.
  std::uint64_t count = play_count(&value).value_or(0);
  if (const auto before = play_count(stages::member(mark, name))) count = count > *before ? count - *before : 0;
  if (count != wanted) return util::fail(fmt::format("{} played {} times since the mark, want {}", name, count, wanted));
  return {};
}

}  // namespace

namespace {

constexpr std::string_view kHitFlesh = "hitflesh";
constexpr std::string_view kFleshEffect = "bullet_impact_flesh";

util::Result<void> hit_flesh(control::ControlSession& session) { return dev_op(session, kHitFlesh, ""); }

// One flesh hit, the pause after it and the flesh effect's count since the mark at its end, the three
// requests written together: the client takes them in the frame it plays the hit and answers the count in
// the frame that ends the pause. The blood limit's window is judged on the client's clock, and one turn of the
// channel for each request costs a frame each on a client that draws three frames a second, enough to put a
// hit the limit must hold back past its 2 s window.
util::Result<void> hit_then_count(control::ControlSession& session, const nlohmann::json& mark,
                                  std::chrono::nanoseconds pause, std::uint64_t wanted) {
  const control::Timing& timing = session.timing();
  std::vector<control::TimedRequest> requests = {
      {{{"cmd", "dev"}, {"op", kHitFlesh}, {"arg", ""}}, timing.read_timeout},
      control::pause_request(timing, pause),
      {{{"cmd", "state"}, {"what", "fx"}}, timing.read_timeout},
  };
  auto replies = control::exchange_together(session, std::move(requests));
  if (!replies) return std::unexpected(std::move(replies.error()));
  // The replies stand in the order of the requests and are judged in that order, so a refused hit
  // is reported before a broken pause or a missing count.
  if (auto hit = control::judged(std::move((*replies)[0])); !hit) return std::unexpected(std::move(hit.error()));
  if (auto paused = control::pause_outcome(std::move((*replies)[1])); !paused) return paused;
  auto fx = control::judged(std::move((*replies)[2]));
  if (!fx) return std::unexpected(std::move(fx.error()));
  const nlohmann::json* count = devctrl::protocol::lookup_path(*fx, fmt::format("fx.played.{}", kFleshEffect));
  // An effect without an entry is passed on as null, which played_since reads as no plays.
  return played_since(count == nullptr ? nlohmann::json(nullptr) : *count, mark, kFleshEffect, wanted);
}

using Body = std::function<util::Result<void>(const nlohmann::json& mark)>;

// The frame both blood steps share.
util::Result<void> with_bots_idle(control::ControlSession& session, std::vector<std::string>& notes,
                                  std::string_view step, const Body& body) {
  // The second of running comes before the mark is read, so effects that still play while the bots
  // fall idle are already in the mark and do not count against the step.
  if (auto idle = client_hud::set_bot_idle(session, "1"); !idle) return std::unexpected(std::move(idle.error()));
  if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
  auto before = control::state_value(session, "fx.impacts");
  if (!before) return std::unexpected(std::move(before.error()));
  // Only the length is kept. Entries past it in the later list are the new ones, 3 before and 5
  // after giving the last two, which relies on the list growing at its end.
  const std::size_t known = before->is_array() ? before->size() : 0;
  // The body's outcome is kept until the end and not returned at once, so a failed step still gets
  // its impacts noted and its bots set active again.
  util::Result<void> result;
  if (auto mark = control::state_value(session, "fx.played"); !mark) {
    result = std::unexpected(std::move(mark.error()));
  } else {
    result = body(*mark);
  }
  auto after = control::state_value(session, "fx.impacts");
  if (!after) return std::unexpected(std::move(after.error()));
  // Null in the note says that the state held no list at all, while an empty array says that no
  // impact was added.
  nlohmann::json fresh = nullptr;
  if (after->is_array()) {
    fresh = nlohmann::json::array();
    for (std::size_t i = known; i < after->size(); ++i) fresh.push_back((*after)[i]);
  }
  notes.push_back(fmt::format("{}\n impacts: {}", step, devctrl::protocol::to_text(fresh)));
  if (auto active = client_hud::set_bot_idle(session, "0"); !active) return std::unexpected(std::move(active.error()));
  return result;
}

// Steps of a body, each run when the one before succeeded.
using Act = std::function<util::Result<void>()>;
// The actions all run inside this call, so the lambdas may hold references to the caller's locals.
// Nothing in the list runs while it is being built, which lets a later action depend on what an
// earlier one did.
util::Result<void> in_turn(std::initializer_list<Act> actions) {
  for (const Act& action : actions) {
    if (auto done = action(); !done) return done;
  }
  return {};
}

// The error texts' banner lines of asterisks.
bool is_banner(std::string_view line) { return line.starts_with("*******"); }

}  // namespace

// Only acceptance matters here: the reply's content is dropped and an error is handed on.
util::Result<void> dev_op(control::ControlSession& session, std::string_view op, std::string_view arg) {
  auto reply = control::request(session, {{"cmd", "dev"}, {"op", op}, {"arg", arg}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// Does not convert: a number, a null or a list under that key is a failure, and its JSON goes into
// the message so that the reader sees what was there.
util::Result<std::string> state_text(control::ControlSession& session, std::string_view section, std::string_view key) {
  auto value = control::state_value(session, fmt::format("{}.{}", section, key));
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_string()) {
    return util::fail(fmt::format("{}.{} is unavailable ({})", section, key, devctrl::protocol::to_text(*value)));
  }
  return value->get<std::string>();
}

// Compares exact text, unlike expect_gfx and expect_cvar, so here "1" and "1.0" differ.
util::Result<void> expect_cgame(control::ControlSession& session, std::string_view key, std::string_view wanted) {
  auto actual = state_text(session, "cgame", key);
  if (!actual) return std::unexpected(std::move(actual.error()));
  if (*actual != wanted) return differs(fmt::format("cgame {}", key), *actual, wanted);
  return {};
}

// The wanted text takes three forms: "max" for the key aa, a number with a trailing plus as a
// minimum, or a value for values_match. With "4+" a reading of "8" passes and "2" fails.
util::Result<void> expect_gfx(control::ControlSession& session, std::string_view key, std::string_view wanted_text) {
  auto actual = state_text(session, "gfx", key);
  if (!actual) return std::unexpected(std::move(actual.error()));
  std::string wanted(wanted_text);
  // The most antialiasing the machine offers is the client's to say.
  if (key == "aa" && wanted == "max") {
    auto most = state_text(session, "gfx", "aa_max");
    if (!most) return std::unexpected(std::move(most.error()));
    // Replaced before the forms below are told apart, so the client's own maximum is then judged
    // like a wanted value given directly.
    wanted = std::move(*most);
  }
  bool holds = false;
  if (wanted.ends_with('+')) {
    const auto have = util::parse_decimal<std::uint64_t>(*actual);
    const auto least = util::parse_decimal<std::uint64_t>(std::string_view(wanted).substr(0, wanted.size() - 1));
    // Both sides must parse as whole numbers; a reading that does not parse fails instead of
    // counting as zero.
    holds = have && least && *have >= *least;
  } else {
    holds = values_match(*actual, wanted);
  }
  if (!holds) return differs(fmt::format("gfx {}", key), *actual, wanted);
  return {};
}

// A value that is missing or no string is compared as empty text, so it can only match a wanted
// text without words.
util::Result<void> expect_cvar(control::ControlSession& session, std::string_view name, std::string_view wanted) {
  auto reply = control::request(session, {{"cmd", "cvar"}, {"name", name}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  const nlohmann::json* value = stages::member(*reply, "value");
  const std::string actual = value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
  if (!values_match(actual, wanted)) return differs(name, actual, wanted);
  return {};
}

// Compares word by word, so spacing and number format do not matter: "0.5  1" matches "0.500 1.0".
// The counts must agree first, so "0.5" does not match "0.5 1".
bool values_match(std::string_view a, std::string_view b) {
  const auto x = words_of(a);
  const auto y = words_of(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!words_match(x[i], y[i])) return false;
  }
  return true;
}

// Stops at the first line that fails; the lines typed before it stay in effect.
util::Result<void> console_commands(control::ControlSession& session, std::span<const std::string_view> lines) {
  for (const std::string_view line : lines) {
    if (auto typed = control::console_command(session, line); !typed) return typed;
  }
  return {};
}

util::Result<void> press_button(control::ControlSession& session, std::string_view button) {
  if (auto down = control::button(session, button, control::Action::Down); !down) return down;
  return control::button(session, button, control::Action::Up);
}

// What is fixed is a hold of one second, not a number of shots. The client runs between press and
// release, so the button is seen as held.
util::Result<void> fire_once(control::ControlSession& session) {
  if (auto down = control::button(session, "mouse1", control::Action::Down); !down) return down;
  if (auto held = control::wait_frames(session, 1s); !held) return held;
  return control::button(session, "mouse1", control::Action::Up);
}

// Each key is held for 1.5 s and released before the next goes down, so the two opposite moves
// never overlap and cancel out.
util::Result<void> eye_bob(control::ControlSession& session) {
  for (const std::string_view key : {"w", "s"}) {
    if (auto down = control::key(session, key, control::Action::Down); !down) return down;
    if (auto held = control::wait_frames(session, 1500ms); !held) return held;
    if (auto up = control::key(session, key, control::Action::Up); !up) return up;
  }
  return {};
}

// Searches the whole list of lines on each pass, so a line printed before the call also satisfies
// it. Lines starting with "] " echo typed commands; skip_echo keeps a command that contains the
// wanted text from being taken for its own output.
util::Result<void> wait_console_line(control::ControlSession& session, std::string_view text, bool skip_echo,
                                     std::chrono::nanoseconds window) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + window;
  for (;;) {
    auto lines = console_lines(session);
    if (!lines) return std::unexpected(std::move(lines.error()));
    for (const std::string& line : *lines) {
      if (skip_echo && line.starts_with("] ")) continue;
      if (line.find(text) != std::string::npos) return {};
    }
    // Tested after the search, so a line that arrives during the last pause is still found, and a
    // window of zero gets one look.
    if (clock.now() > deadline) {
      const float secs = std::chrono::duration<float>(window).count();
      return util::fail(fmt::format("no console line with {} within {} s", stages::quoted(text),
                                    util::shortest_decimal(secs)));
    }
    if (auto paused = control::wait_frames(session, 100ms); !paused) return paused;
  }
}

// Looks once at the lines held now, so output that takes time needs a wait before this call.
// Echoed commands are not skipped here: a typed line containing the text fails the check.
util::Result<void> cl_noprint(control::ControlSession& session, std::string_view text) {
  auto lines = console_lines(session);
  if (!lines) return std::unexpected(std::move(lines.error()));
  for (const std::string& line : *lines) {
    if (line.find(text) != std::string::npos) return util::fail(fmt::format("the console shows {}", stages::quoted(line)));
  }
  return {};
}

// Shows that a setting works in both directions: the value must be the old one at the start, the
// new one after set_line and the old one again after restore_line. The picture is taken only once
// the new value is confirmed, so it cannot show the old setting.
util::Result<void> set_and_capture(control::ControlSession& session, std::string_view key, std::string_view before,
                                   std::string_view after, std::string_view set_line, std::string_view restore_line,
                                   std::optional<std::string_view> picture) {
  if (auto held = expect_cgame(session, key, before); !held) return held;
  if (auto typed = control::console_command(session, set_line); !typed) return typed;
  if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
  if (auto held = expect_cgame(session, key, after); !held) return held;
  if (picture) {
    if (auto shot = control::capture(session, *picture); !shot) return std::unexpected(std::move(shot.error()));
  }
  if (auto typed = control::console_command(session, restore_line); !typed) return typed;
  if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
  return expect_cgame(session, key, before);
}

// Goes through the join in the order the client needs: team menu, class menu, spawn. Each click
// waits until its menu is reported open, because the item does not exist before that. The first
// failure ends the join with the message of the stage it reached.
util::Result<void> join_match(control::ControlSession& session) {
  if (auto open = control::expect_within(session, {{"menu.open", {{"contains", "team_marinesopfor"}}}}, 90s,
                                         "the team menu did not open");
      !open) {
    return std::unexpected(std::move(open.error()));
  }
  if (auto clicked = control::click_menu_item(session, "auto_assign"); !clicked) {
    return std::unexpected(std::move(clicked.error()));
  }
  if (auto open = control::expect_within(session, {{"menu.open", {{"contains", "changeclass"}}}}, 30s,
                                         "the class menu did not open after the team was picked");
      !open) {
    return std::unexpected(std::move(open.error()));
  }
  if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
  if (auto clicked = control::click_menu_item(session, "Assault"); !clicked) {
    return std::unexpected(std::move(clicked.error()));
  }
  // Both conditions are asked in one wait, so they have to hold together.
  if (auto spawned = control::expect_within(session, {{"net.spawned", true}, {"player.alive", true}}, 120s,
                                            "the player did not spawn");
      !spawned) {
    return std::unexpected(std::move(spawned.error()));
  }
  return {};
}

// The mark is an earlier reading of the whole fx.played object, keyed by effect name. The wanted
// number is exact, so 0 checks that the effect did not play at all.
util::Result<void> expect_fx_played(control::ControlSession& session, const nlohmann::json& mark, std::string_view name,
                                    std::uint64_t wanted) {
  auto value = control::state_value(session, fmt::format("fx.played.{}", name));
  if (!value) return std::unexpected(std::move(value.error()));
  return played_since(*value, mark, name, wanted);
}

// Plays one hit without blood and one with it, then fires with brass switched off. The blood
// counts run from the one mark at the start and therefore add up: after the second hit the
// bloodless effect must still stand at 1, which shows that the switch changed the effect and did
// not add one.
util::Result<void> blood_and_brass(control::ControlSession& session, std::vector<std::string>& notes,
                                   std::string_view step) {
  return with_bots_idle(session, notes, step, [&](const nlohmann::json& mark) {
    auto& s = session;
    return in_turn({
        [&] { return control::console_command(s, "set cg_blood 0"); },
        [&] { return hit_flesh(s); },
        [&] { return control::wait_frames(s, 1s); },
        [&] { return expect_fx_played(s, mark, "bullet_impact_noblood", 1); },
        [&] { return expect_fx_played(s, mark, "bullet_impact_flesh", 0); },
        [&] { return control::console_command(s, "set cg_blood 1"); },
        [&] { return hit_flesh(s); },
        [&] { return control::wait_frames(s, 1s); },
        [&] { return expect_fx_played(s, mark, "bullet_impact_flesh", 1); },
        [&] { return expect_fx_played(s, mark, "bullet_impact_noblood", 1); },
        [&] { return control::console_command(s, "set cg_brass 0"); },
        [&] { return control::wait_frames(s, 100ms); },
        [&]() -> util::Result<void> {
          // A fresh mark, read after brass is off, keeps shells ejected earlier in the step out of
          // the count. It is read inside an action because it must be taken at this point of the
          // sequence.
          auto second = control::state_value(s, "fx.played");
          if (!second) return std::unexpected(std::move(second.error()));
          return in_turn({
              [&] { return fire_once(s); },
              [&] { return expect_fx_played(s, *second, "shell_eject", 0); },
          });
        },
        [&] { return control::console_command(s, "set cg_brass 1"); },
    });
  });
}

// With one effect allowed in 2000 ms, the first hit plays, and the hits straight after it and 1 s
// later are held back, so the count stays 1. The hit at 2.2 s plays and makes 2. With the window
// cut to 1 ms, two hits 100 ms apart both play, which makes 4.
util::Result<void> blood_limit(control::ControlSession& session, std::vector<std::string>& notes, std::string_view step) {
  return with_bots_idle(session, notes, step, [&](const nlohmann::json& mark) {
    auto& s = session;
    static constexpr std::string_view kLimit[] = {"set cg_bloodLimitMsec 2000", "set cg_bloodLimit 1"};
    // Typed as the last action, lifting the limit first and then setting the window to 330 ms.
    static constexpr std::string_view kBack[] = {"set cg_bloodLimit 0", "set cg_bloodLimitMsec 330"};
    const auto flesh = [&](std::uint64_t wanted) { return expect_fx_played(s, mark, kFleshEffect, wanted); };
    return in_turn({
        [&] { return console_commands(s, kLimit); },
        // Two hits in a row: the second falls inside the window.
        [&] { return hit_flesh(s); },
        [&] { return hit_then_count(s, mark, 1s, 1); },
        [&] { return hit_then_count(s, mark, 1200ms, 1); },
        // 2.2 s after the first: the window has passed.
        [&] { return hit_flesh(s); },
        [&] { return flesh(2); },
        [&] { return control::console_command(s, "set cg_bloodLimitMsec 1"); },
        [&] { return control::wait_frames(s, 100ms); },
        [&] { return hit_flesh(s); },
        [&] { return control::wait_frames(s, 100ms); },
        [&] { return hit_flesh(s); },
        [&] { return flesh(4); },
        [&] { return console_commands(s, kBack); },
    });
  });
}

// Asks for a capture at the point after distortion and copies the file the client names into the
// session folder, replacing an older copy. The path is opened by this process, so client and
// harness must see the same file system.
util::Result<void> distortion(control::ControlSession& session, std::string_view name) {
  auto reply = control::request(session, {{"cmd", "capture"}, {"after", "distortion"}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  const nlohmann::json* path = stages::member(*reply, "path");
  if (path == nullptr || !path->is_string()) {
    return util::fail(fmt::format("no capture path: {}", devctrl::protocol::to_text(*reply)));
  }
  const std::filesystem::path source = path->get<std::string>();
  const std::filesystem::path copy = session.folder() / fmt::format("{}.png", name);
  std::error_code error;
  // With an error code the copy reports a file system failure there instead of throwing, so it can
  // go back as a message naming both paths.
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return util::fail(fmt::format("{} -> {}: {}", source.string(), copy.string(), error.message()));
  return {};
}

// Recognises one known error by its message and the place it came from. Blank and banner lines
// before the message are skipped, and the first other line must be that message. Lines after it
// are passed over until one starts with "at ", and a text that ends before such a line is no
// match.
bool is_frag_suicide_error(const nlohmann::json& entry) {
  // The size is tested before the second entry is read, because a constant JSON array must not be
  // indexed past its end.
  if (!entry.is_array() || entry.size() < 2 || !entry[1].is_string()) return false;
  stages::LineCursor lines(entry[1].get_ref<const std::string&>());
  bool cast_seen = false;
  while (const auto raw = lines.next()) {
    const std::string_view line = util::trim_unicode(*raw);
    if (!cast_seen) {
      if (line.empty() || is_banner(line)) continue;
      if (line != kFragSuicideError) return false;
      cast_seen = true;
      continue;
    }
    if (line.size() < 3 || is_banner(line) || !line.starts_with("at ")) continue;
    // The first place named decides, so the same message raised from elsewhere is not excused even
    // if the known place appears further down.
    return line.substr(3) == kFragSuicideSite;
  }
  return false;
}

// Each counted frag suicide excuses one error of the known kind. With 3 errors, 2 of that kind and
// 1 suicide, 1 is excused and the failure reports 3 errors, 2 of them unexcused. A reply without
// an error list counts as no errors and passes.
util::Result<void> script_errors(control::ControlSession& session) {
  auto reply = control::request(session, {{"cmd", "server"}, {"op", "state"}, {"what", "script"}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  const nlohmann::json* errors = stages::member(*reply, "errors");
  std::uint64_t total = 0;
  std::uint64_t stock = 0;
  if (errors != nullptr && errors->is_array()) {
    total = errors->size();
    stock = static_cast<std::uint64_t>(std::ranges::count_if(*errors, is_frag_suicide_error));
  }
  // A frag suicide makes the stock missions script fail once; nothing else on the server may.
  const auto suicides = play_count(stages::member(*reply, "frag_suicides"));
  // The smaller number wins: known errors beyond the suicides count as failures, suicides without
  // an error excuse nothing else, and a missing or negative suicide count excuses none.
  const std::uint64_t excused = suicides ? std::min(*suicides, stock) : 0;
  if (excused >= total) return {};
  return util::fail(fmt::format(
      "{} script errors on the listen server, {}; not the stock ch_kills error behind a counted frag suicide", total,
      total - excused));
}

}  // namespace harness::client_gfx
