/*
 * Runs two live observations on the listen server and later judges the goggles' screenshots.
 * night_vision and shock_ends_at_spawn each hand a sequence to observed, which idles the bots,
 * records the player's life, runs the sequence against that life and then cleans up even if it
 * failed. The goggles sequence saves three captures; compare_night_vision loads them by the same
 * names, and compare_night_captures reduces them to row luma sums, then to ripple figures, then to
 * two metrics with limits. The captures must therefore be on disk before the comparison is called.
 */
#include "harness/stages/client_hud/client_hud_night.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <functional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/expectation.h"
#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hud/client_hud_server.h"
#include "harness/stages/common/client_hud_helpers.h"
#include "harness/stages/common/client_session.h"
#include "util/check.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::Json;

// The same bind puts the goggles on and takes them off, so goggles() relies on the parity of its
// taps: on, off, on with the effects disabled, off. An added or dropped tap inverts the steps
// after it.
constexpr std::string_view kGogglesBind = "+actionslot 1";

// Drops the value of a result and keeps its error, so that calls returning a record can be stored
// beside calls returning nothing.
template <class T>
util::Result<void> done(util::Result<T> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return {};
}

using Sequence = std::function<util::Result<void>(const Json& life)>;

// The frame both observations share around their own sequence.
util::Result<void> observed(control::ControlSession& session, std::vector<std::string>& notes, std::string_view label,
                            const Sequence& sequence) {
  // This is the one return that skips the cleanup; once the bots are idle, a failure is stored and
  // the function goes on to the end.
  if (auto idle = server_exec(session, "set bot_idle 1"); !idle) return idle;
  std::size_t impacts_before = 0;
  // The lambda turns its early returns into one stored result, so a failed step still leads to the
  // cleanup and the bots are not left idle because of it.
  const util::Result<void> main = [&]() -> util::Result<void> {
    if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
    if (auto alive = control::expect_within(session, Json{{"player.alive", true}, {"hud.live.killcam", false}}, 30s,
                                            "the player was not alive outside killcam for the observation");
        !alive) {
      return std::unexpected(std::move(alive.error()));
    }
    auto impacts = control::state_value(session, "fx.impacts");
    if (!impacts) return std::unexpected(std::move(impacts.error()));
    // The count marks where this observation's impacts begin. It stays 0 when an earlier step
    // failed or the value is not an array, and then the whole later list is noted.
    impacts_before = impacts->is_array() ? impacts->size() : 0;
    auto life = client_session::observe_player(session, notes, fmt::format("{} ready", label));
    if (!life) return std::unexpected(std::move(life.error()));
    return sequence(*life);
  }();

  // The calls run while the list is built, and their order matters: the closing life record and
  // the impacts are read while the bots still stand idle, and bot play comes back last. One
  // failure does not stop the calls after it.
  std::vector<std::pair<std::string_view, util::Result<void>>> cleanup;
  cleanup.emplace_back("final life", done(client_session::observe_player(session, notes, fmt::format("{} finished", label))));
  util::Result<void> impacts_noted = [&]() -> util::Result<void> {
    auto impacts = control::state_value(session, "fx.impacts");
    if (!impacts) return std::unexpected(std::move(impacts.error()));
    Json since = nullptr;
    if (impacts->is_array()) {
      since = Json::array();
      // The start is clamped to the present size, so a list that shrank gives an empty array: with
      // 5 before and 3 now the loop ends at once, while with 5 before and 7 now it notes entries 5
      // and 6. A value that is not an array is noted as null.
      for (std::size_t i = std::min(impacts_before, impacts->size()); i < impacts->size(); ++i) since.push_back((*impacts)[i]);
    }
    notes.push_back(fmt::format("{} impacts (no attacker attribution): {}", label, devctrl::protocol::to_text(since)));
    return {};
  }();
  cleanup.emplace_back("impacts", std::move(impacts_noted));
  cleanup.emplace_back("restore bot play", server_exec(session, "set bot_idle 0"));

  // The sequence's own error goes first and cleanup failures are appended to it, so the cause is
  // not hidden by what followed. A cleanup failure alone also fails the observation.
  std::optional<std::string> error;
  if (!main) error = main.error().message;
  for (const auto& [name, result] : cleanup) {
    if (result) continue;
    const std::string text = fmt::format("{} {}: {}", label, name, result.error().message);
    notes.push_back(text);
    error = error ? fmt::format("{}; {}", *error, text) : text;
  }
  if (error) return util::fail(std::move(*error));
  return {};
}

// Takes two captures without the goggles, puts them on to check and capture the overlay, takes
// them off, and repeats the two taps with the effects disabled. `life` is the record made by
// observed; it is checked before the first tap and again at the end, so a death and respawn in
// between is an error even if the player is alive at both moments.
util::Result<void> goggles(control::ControlSession& session, std::vector<std::string>& notes,
                           control::LookDriver& keys, const Json& life) {
  if (auto released = control::release_keys(keys, session); !released) return released;
  if (auto alive = control::expect_within(session, Json{{"player.alive", true}, {"hud.live.killcam", false}}, 30s,
                                          "the player was not alive to put the goggles on");
      !alive) {
    return std::unexpected(std::move(alive.error()));
  }
  // Both counters are read before the bind is pressed, because they can already be above zero. The
  // wait below asks for values greater than these, which shows that new frames were drawn.
  auto frames = state_number(session, "hud.stats.night_vision_frames");
  if (!frames) return std::unexpected(std::move(frames.error()));
  auto icons = state_number(session, "hud.report.night_vision_icon_frames");
  if (!icons) return std::unexpected(std::move(icons.error()));
  // Two captures without the goggles, at least a second apart, let the comparison measure how much
  // the picture changes by itself. The names must match the ones compare_night_vision loads.
  for (const std::string_view name : {"night_vision_off", "night_vision_still"}) {
    if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
    if (auto captured = control::capture(session, name); !captured) return std::unexpected(std::move(captured.error()));
  }
  if (auto seen = client_session::observe_player(session, notes, "NV bind"); !seen) {
    return std::unexpected(std::move(seen.error()));
  }
  if (auto same = client_session::same_life(session, life); !same) return same;
  if (auto pressed = control::key_bind(session, kGogglesBind, Action::Tap); !pressed) return pressed;
  if (auto on = control::expect_within(session,
                                       Json{{"hud.live.night_vision", true},
                                            {"hud.stats.night_vision_frames", Json{{"gt", *frames}}},
                                            {"hud.report.night_vision_icon_frames", Json{{"gt", *icons}}}},
                                       10s, "the goggles' overlay and d-pad icon were not drawn after the night vision bind");
      !on) {
    return std::unexpected(std::move(on.error()));
  }
  auto switched = control::state_value(session, "look.switch");
  if (!switched) return std::unexpected(std::move(switched.error()));
  // Equality of `first` and `target` means the first frame already had the final picture, so a
  // gradual blend into the night channel fails here even if it ends in the right place.
  if (member_or_null(*switched, "to_night") != Json(true) ||
      !devctrl::protocol::json_equal(member_or_null(*switched, "first"), member_or_null(*switched, "target"))) {
    return util::fail(fmt::format("the goggles did not switch the picture to the night channel on the first frame: {}",
                                  devctrl::protocol::to_text(*switched)));
  }
  if (auto paused = control::wait_frames(session, 1s); !paused) return paused;
  if (auto captured = control::capture(session, "night_vision"); !captured) {
    return std::unexpected(std::move(captured.error()));
  }
  // A death during the pause or the capture would leave a picture of something else, so life is
  // read again once the capture is done.
  auto alive = control::state_value(session, "player.alive");
  if (!alive) return std::unexpected(std::move(alive.error()));
  if (*alive != Json(true)) return util::fail("the player died while the goggles' frames were captured");
  if (auto pressed = control::key_bind(session, kGogglesBind, Action::Tap); !pressed) return pressed;
  if (auto off = control::expect_within(session, Json{{"hud.live.night_vision", false}}, 10s,
                                        "the goggles did not come off on the second press");
      !off) {
    return std::unexpected(std::move(off.error()));
  }
  if (auto typed = control::console_command(session, "set nightVisionDisableEffects 1"); !typed) return typed;
  if (auto paused = control::wait_frames(session, 300ms); !paused) return paused;
  if (auto pressed = control::key_bind(session, kGogglesBind, Action::Tap); !pressed) return pressed;
  // The verdict is stored and not returned yet, so that the goggles come off and the dvar goes
  // back to 0 first. The wait is on look.goggles because hud.live.night_vision has to stay false
  // while the effects are disabled.
  util::Result<void> effects_off = done(control::expect_within(
      session, Json{{"look.goggles", true}}, 10s, "the goggles did not go on with nightVisionDisableEffects 1"));
  if (effects_off) effects_off = night_vision_effects_off(session);
  if (auto pressed = control::key_bind(session, kGogglesBind, Action::Tap); !pressed) return pressed;
  if (auto off = control::expect_within(session, Json{{"look.goggles", false}}, 10s,
                                        "the goggles did not come off with nightVisionDisableEffects 1");
      !off) {
    return std::unexpected(std::move(off.error()));
  }
  if (auto typed = control::console_command(session, "set nightVisionDisableEffects 0"); !typed) return typed;
  // The stored verdict comes out before the life check, so a wrong picture is reported as such and
  // not as a changed life.
  if (!effects_off) return effects_off;
  return client_session::same_life(session, life);
}

// Shocks the player with a grenade, kills them while the shock should still be running, and looks
// for a remaining shock after the respawn. The result depends on the time: a shock started at
// 10000 ms for 5000 ms would end at 15000 ms, so its absence at a respawn at 12000 ms shows that
// the spawn ended it. At 16000 ms it would have run out anyway, and the observation fails.
util::Result<void> shock(control::ControlSession& session, std::vector<std::string>& notes, control::LookDriver& keys,
                         const Json& life) {
  if (auto released = control::release_keys(keys, session); !released) return released;
  auto client = control::state_value(session, "player.client");
  if (!client) return std::unexpected(std::move(client.error()));
  // The slot becomes both arguments of devkill below, so a value that is not a whole number stops
  // the sequence before the grenade is thrown.
  const auto slot = whole_count(&*client);
  if (!slot) return util::fail("player.client is not a number");
  auto shocks = state_number(session, "look.shocks");
  if (!shocks) return std::unexpected(std::move(shocks.error()));
  const auto observe_same = [&](std::string_view label) -> util::Result<void> {
    if (auto seen = client_session::observe_player(session, notes, label); !seen) {
      return std::unexpected(std::move(seen.error()));
    }
    return client_session::same_life(session, life);
  };
  // The life is compared on both sides of the grenade, so the counted shock belongs to the life
  // the observation began with and not to one after an unplanned death.
  if (auto same = observe_same("concussion launch"); !same) return same;
  if (auto thrown = server_exec(session, "devgrenade human concussion_grenade_mp 0 100"); !thrown) return thrown;
  if (auto shocked = control::expect_within(session, Json{{"look.shocks", Json{{"gt", *shocks}}}}, 10s,
                                            "a concussion grenade at the player's feet did not shell shock the client");
      !shocked) {
    return std::unexpected(std::move(shocked.error()));
  }
  if (auto same = observe_same("concussion observed"); !same) return same;
  auto running = control::state_value(session, "look.shock");
  if (!running) return std::unexpected(std::move(running.error()));
  // A missing member counts as 0. When no running shock was reported the end is therefore 0, and
  // the last check rejects the run instead of letting it pass.
  const double own_end = number_or_zero(running->is_object() && running->contains("start_ms") ? &(*running)["start_ms"] : nullptr) +
                         number_or_zero(running->is_object() && running->contains("duration_ms") ? &(*running)["duration_ms"] : nullptr);
  if (auto seen = client_session::observe_player(session, notes, "intentional death"); !seen) {
    return std::unexpected(std::move(seen.error()));
  }
  if (auto killed = server_exec(session, fmt::format("devkill {} {}", *slot, *slot)); !killed) return killed;
  if (auto dead = control::expect_within(session, Json{{"player.dead", true}}, 10s, "devkill did not kill the player");
      !dead) {
    return std::unexpected(std::move(dead.error()));
  }
  if (auto back = control::expect_within(session, Json{{"player.alive", true}, {"hud.live.dead", false}}, 60s,
                                         "the player did not respawn after devkill");
      !back) {
    return std::unexpected(std::move(back.error()));
  }
  // The shock and the time are taken from one reading of look, so the time compared below is the
  // time at which the shock was present or absent.
  auto look = control::state(session, "look");
  if (!look) return std::unexpected(std::move(look.error()));
  const double respawned_at = number_or_zero(look->is_object() && look->contains("time") ? &(*look)["time"] : nullptr);
  if (auto seen = client_session::observe_player(session, notes, "respawn"); !seen) {
    return std::unexpected(std::move(seen.error()));
  }
  // A remaining shock is reported whatever the time says. The check after it covers the opposite
  // case, where the shock is gone but may simply have run out.
  if (!member_or_null(*look, "shock").is_null()) {
    return util::fail(fmt::format("the shell shock ({}) is still running after the spawn at {} ms; stock ends it at spawn",
                                  devctrl::protocol::to_text(*running), respawned_at));
  }
  if (own_end <= respawned_at) {
    return util::fail(fmt::format("the respawn at {} ms came after the shock's own end at {} ms, so it proves nothing",
                                  respawned_at, own_end));
  }
  return {};
}

}  // namespace

util::Result<client_models::Screenshot> load_capture(std::string_view name, const std::filesystem::path& folder) {
  return client_models::read_screenshot(folder / fmt::format("{}.png", name));
}

// Averages an integer luma per pixel. The weights 77, 150 and 29 add up to 256, so the shift by 8
// keeps the range 0 to 255: white gives 255, and the pixel (100, 50, 200) gives 21000 >> 8 = 82. A
// row is summed in integers and divided once.
std::vector<double> row_luma_means(const client_models::Screenshot& capture, const PixelRect& rect) {
  std::vector<double> means;
  means.reserve(rect.y1 > rect.y0 ? rect.y1 - rect.y0 : 0);
  // An empty row range passes with no further test because nothing is read. Otherwise the end of
  // the last row is tested, which bounds the earlier rows too, since rows follow each other at
  // three bytes a pixel.
  ORVIK_CHECK(rect.y1 <= rect.y0 ||
                  (rect.x0 <= rect.x1 && rect.x1 <= capture.width &&
                   ((static_cast<std::size_t>(rect.y1) - 1) * capture.width + rect.x1) * 3 <= capture.pixels.size()),
              "a capture's rectangle lies inside it");
  const std::size_t bytes = (static_cast<std::size_t>(rect.x1) - rect.x0) * 3;
  for (std::uint32_t y = rect.y0; y < rect.y1; ++y) {
    const std::uint8_t* row = capture.pixels.data() + (static_cast<std::size_t>(y) * capture.width + rect.x0) * 3;
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < bytes; at += 3) sum += (77u * row[at] + 150u * row[at + 1] + 29u * row[at + 2]) >> 8;
    // A rectangle without columns has a sum of 0, and dividing by 1 then gives a mean of 0 instead
    // of a division by zero.
    means.push_back(static_cast<double>(sum) / std::max<std::uint32_t>(rect.x1 - rect.x0, 1));
  }
  return means;
}

// Smooth gradients cancel and fine lines remain: means rising from 0 to 8 give |4 - 4| = 0, while
// rows alternating between 0 and 10 give about 4.4 in each window. A list of n means yields n - 8
// values, and one shorter than nine yields none.
std::vector<double> row_ripple(const std::vector<double>& means) {
  constexpr std::size_t kWindow = 9;
  std::vector<double> ripple;
  ripple.reserve(means.size() >= kWindow ? means.size() - kWindow + 1 : 0);
  for (std::size_t i = 0; i + kWindow <= means.size(); ++i) {
    double sum = 0;
    for (std::size_t k = i; k < i + kWindow; ++k) sum += means[k];
    ripple.push_back(std::abs(means[i + kWindow / 2] - sum / kWindow));
  }
  return ripple;
}

namespace {

// An empty list is divided by 1 and averages to 0, so a region of fewer than nine rows has no
// ripple but can still have a luma.
RippleLuma ripple_luma_of(const std::vector<double>& means) {
  const auto average = [](const std::vector<double>& values) {
    double sum = 0;
    for (const double value : values) sum += value;
    return sum / static_cast<double>(std::max<std::size_t>(values.size(), 1));
  };
  return RippleLuma{average(row_ripple(means)), average(means)};
}

// The integer luma sums of every row of a capture, left of column `split` and from it on: one read of each
// pixel serves both vertical halves and, added, both horizontal ones.
struct RowSums {
  std::vector<std::uint64_t> left;
  std::vector<std::uint64_t> right;
};

// The weights and the shift for each pixel must stay the same as in row_luma_means, so that halves
// and rectangles are measured alike. Because the rounding is done per pixel, left plus right
// equals the sum of the full row wherever the split lies.
RowSums row_sums(const client_models::Screenshot& capture, std::uint32_t split) {
  // The whole capture is read, so the buffer must hold width x height x 3 bytes. A split equal to
  // the width is allowed and leaves the right sums at 0.
  ORVIK_CHECK(split <= capture.width && std::size_t{capture.width} * capture.height * 3 <= capture.pixels.size(),
              "a capture holds its pixels");
  RowSums sums;
  sums.left.reserve(capture.height);
  sums.right.reserve(capture.height);
  const std::size_t split_bytes = std::size_t{split} * 3;
  const std::size_t row_bytes = std::size_t{capture.width} * 3;
  for (std::uint32_t y = 0; y < capture.height; ++y) {
    const std::uint8_t* row = capture.pixels.data() + y * row_bytes;
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    for (std::size_t at = 0; at < split_bytes; at += 3) left += (77u * row[at] + 150u * row[at + 1] + 29u * row[at + 2]) >> 8;
    for (std::size_t at = split_bytes; at < row_bytes; at += 3) {
      right += (77u * row[at] + 150u * row[at + 1] + 29u * row[at + 2]) >> 8;
    }
    sums.left.push_back(left);
    sums.right.push_back(right);
  }
  return sums;
}

// The row means of a half: rows [y0, y1) of the left sums, the right sums or both, over `columns`.
std::vector<double> half_means(const RowSums& sums, bool left, bool right, std::uint32_t y0, std::uint32_t y1,
                               std::uint32_t columns) {
  std::vector<double> means;
  means.reserve(y1 > y0 ? y1 - y0 : 0);
  for (std::uint32_t y = y0; y < y1; ++y) {
    // `columns` must be the width of the sides chosen: in a capture 1280 wide and split at 640,
    // the left half divides by 640, while the top half adds both sides and divides by 1280.
    const std::uint64_t sum = (left ? sums.left[y] : 0) + (right ? sums.right[y] : 0);
    means.push_back(static_cast<double>(sum) / std::max<std::uint32_t>(columns, 1));
  }
  return means;
}

}  // namespace

RippleLuma region_ripple_luma(const client_models::Screenshot& capture, const PixelRect& rect) {
  return ripple_luma_of(row_luma_means(capture, rect));
}

namespace {

// trunc(share x size) in 32-bit floating point, saturating, and at most the size.
std::uint32_t scaled(float share, std::uint32_t size) {
  // Truncation decides the edges: 0.12 of 1280 is 153.6 and gives 153, and half of 1365 gives 682.
  // The limits are applied before the cast because converting a float outside the integer's range
  // is undefined; a negative product becomes 0.
  const float product = share * static_cast<float>(size);
  const auto whole = product >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(std::max(product, 0.0f));
  return std::min(size, whole);
}

}  // namespace

std::optional<std::string> compare_night_vision(const util::Result<void>& earlier, const std::filesystem::path& folder,
                                                std::map<std::string, double, std::less<>>& metrics) {
  if (!earlier) return earlier.error().message;
  std::vector<client_models::Screenshot> captures;
  // The order here is the argument order of compare_night_captures: off, still, on. The first
  // capture that cannot be read ends the comparison, and no metric is recorded.
  for (const std::string_view name : {"night_vision_off", "night_vision_still", "night_vision"}) {
    auto capture = load_capture(name, folder);
    if (!capture) return fmt::format("the night vision captures could not be compared: {}", capture.error().message);
    captures.push_back(std::move(*capture));
  }
  return compare_night_captures(captures[0], captures[1], captures[2], metrics);
}

// Judges four overlapping halves instead of the whole screen, so that a gap in the overlay cannot
// vanish in an average: with scanlines on the left side alone, the right half gains almost nothing
// and sets the minimum.
std::optional<std::string> compare_night_captures(const client_models::Screenshot& off,
                                                  const client_models::Screenshot& still,
                                                  const client_models::Screenshot& on,
                                                  std::map<std::string, double, std::less<>>& metrics) {
  const std::uint32_t width = off.width;
  const std::uint32_t height = off.height;
  // One split and one minimap rectangle serve all three captures, so a difference in size must
  // stop the comparison before any pixels are read.
  for (const client_models::Screenshot* capture : {&off, &still, &on}) {
    if (capture->width != width || capture->height != height) {
      return "the night vision captures could not be compared: the captures differ in size";
    }
  }
  const std::uint32_t h = scaled(0.5f, width);
  const std::uint32_t v = scaled(0.5f, height);
  // The halves' row means, as their rectangles [0, h) x [0, H), [h, W) x [0, H), [0, W) x [0, v) and
  // [0, W) x [v, H) give them.
  struct Half {
    std::string_view name;
    bool left, right;
    std::uint32_t y0, y1, columns;
  };
  const Half halves[] = {
      {"left", true, false, 0, height, h},
      {"right", false, true, 0, height, width - h},
      {"top", true, true, 0, v, width},
      {"bottom", true, true, v, height, width},
  };
  const RowSums sums_on = row_sums(on, h);
  const RowSums sums_still = row_sums(still, h);
  const RowSums sums_off = row_sums(off, h);
  double min_gain = std::numeric_limits<double>::infinity();
  std::string_view weakest;
  for (const Half& half : halves) {
    const auto statistic = [&half](const RowSums& sums) {
      return ripple_luma_of(half_means(sums, half.left, half.right, half.y0, half.y1, half.columns));
    };
    const std::string_view name = half.name;
    const RippleLuma with = statistic(sums_on);
    const RippleLuma steady = statistic(sums_still);
    const RippleLuma without = statistic(sums_off);
    // The natural change between the two captures without goggles is subtracted twice as a margin
    // for noise. With ripples of 4.0 on, 1.0 still and 1.2 off and a luma of 80, the gain is (4.0
    // - 1.0 - 0.4) / 80 = 0.0325, which passes; with 2.0 on it is 0.0075, which fails. The luma's
    // floor of 1 keeps a black picture from dividing by zero.
    const double gain =
        (with.ripple - steady.ripple - 2 * std::abs(steady.ripple - without.ripple)) / std::max(steady.luma, 1.0);
    if (gain < min_gain) {
      min_gain = gain;
      weakest = name;
    }
  }
  // At 1280 x 720 this is [12, 153) x [36, 172). Scanlines drawn beneath the HUD should hardly
  // change the rows here, while scanlines over it would raise their ripple.
  const PixelRect minimap{scaled(0.01f, width), scaled(0.05f, height), scaled(0.12f, width), scaled(0.24f, height)};
  const double hud_rise = region_ripple_luma(on, minimap).ripple - region_ripple_luma(still, minimap).ripple;
  // The metrics are stored before the limits are applied, so a comparison that fails still leaves
  // its figures.
  metrics["nv.min_gain"] = min_gain;
  metrics["nv.hud_rise"] = hud_rise;
  // Both limits are tested, so one message can carry both problems. A value exactly at its limit
  // passes.
  std::vector<std::string> problems;
  if (min_gain < 0.015) {
    problems.push_back(fmt::format("the goggles' scanlines gained {:.3f} of the mean luma in the {} half of the screen "
                                   "(need 0.015): the overlay does not cover it",
                                   min_gain, weakest));
  }
  if (hud_rise > 1) {
    problems.push_back(fmt::format(
        "the minimap's row ripple rose {:.1f} with the goggles on (at most 1): the overlay is over the HUD", hud_rise));
  }
  if (problems.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(problems, "; "));
}

// Expects the goggles to be on already; the pause gives an unwanted effect time to show. Both
// values must match exactly, so a null or a value of another type fails and is not taken for an
// effect that is off.
util::Result<void> night_vision_effects_off(control::ControlSession& session) {
  if (auto paused = control::wait_frames(session, 300ms); !paused) return paused;
  auto night = control::state_value(session, "hud.live.night_vision");
  if (!night) return std::unexpected(std::move(night.error()));
  auto channel = control::state_value(session, "look.channel");
  if (!channel) return std::unexpected(std::move(channel.error()));
  if (*night == Json(false) && *channel == Json("naked")) return {};
  return util::fail(fmt::format(
      "with nightVisionDisableEffects 1 the goggles still changed the picture: night vision {}, channel {}",
      devctrl::protocol::to_text(*night), devctrl::protocol::to_text(*channel)));
}

// The lambda refers to these arguments by reference, which works because observed runs the
// sequence before it returns.
util::Result<void> night_vision(control::ControlSession& session, std::vector<std::string>& notes,
                                std::string_view label, control::LookDriver& keys) {
  return observed(session, notes, label, [&](const Json& life) { return goggles(session, notes, keys, life); });
}

// The sequence kills the player on purpose, so the closing record in observed belongs to a later
// life. It is noted there without being compared with the first one.
util::Result<void> shock_ends_at_spawn(control::ControlSession& session, std::vector<std::string>& notes,
                                       std::string_view label, control::LookDriver& keys) {
  return observed(session, notes, label, [&](const Json& life) { return shock(session, notes, keys, life); });
}

}  // namespace harness::client_hud
