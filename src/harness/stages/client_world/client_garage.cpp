/*
 * Plays a live match on mp_ruins, teleports the player to the garage and proves that the parked
 * car both arrives in the snapshots and is drawn. run launches the client, hands the session to
 * check_garage and quits the client whatever came out. check_garage goes through joining,
 * settling, teleport, snapshot watch and captures in that order, and the first step that fails
 * ends it. What it learns is gathered in one timeline object, which is saved before a verdict that
 * points to it. The entity and pixel helpers above it take JSON or pictures and hold no state
 * beyond a list cursor's position.
 */
#include "harness/stages/client_world/client_garage.h"

#include <cmath>
#include <cstdlib>
#include <variant>

#include <fmt/format.h>

#include "harness/control/input.h"
#include "harness/control/json_member.h"
#include "harness/control/waits.h"
#include "harness/stages/client_match/client_models.h"
#include "harness/stages/common/client_hud_helpers.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/common/support.h"

namespace harness::client_garage {
namespace {

using control::member_or_null;
using control::Json;

// The type is tested before the conversion, so a member that is missing, null or a number is
// simply unequal.
bool is_text(const Json& object, std::string_view key, std::string_view text) {
  const Json value = member_or_null(object, key);
  return value.is_string() && value.get<std::string>() == text;
}

// A fraction of a side as a whole pixel index: the fraction dropped, a negative product 0.
std::size_t bound(double fraction, std::uint32_t side) {
  // For example 0.29 of a width of 1920 is 556.8 and gives index 556. The sign has to be tested
  // before the cast, because converting a negative double to an unsigned type is undefined.
  const double product = fraction * side;
  return product > 0 ? static_cast<std::size_t>(product) : 0;
}

}  // namespace

bool has_garage_car(const Json& list) {
  if (!list.is_array()) return false;
  for (const Json& entity : list) {
    if (!is_text(entity, "kind", "script_model") || !is_text(entity, "model_name", kCarModel)) continue;
    const Json origin = member_or_null(entity, "origin");
    // An entity without two numeric coordinates is passed over and the search goes on; the size
    // test has to come before the elements are read.
    if (!origin.is_array() || origin.size() < 2 || !origin[0].is_number() || !origin[1].is_number()) continue;
    // The comparison is strict, so a car exactly 1 unit off on either axis does not count. Height
    // is not compared.
    if (std::abs(origin[0].get<double>() - kSpotX) < kCarRadius && std::abs(origin[1].get<double>() - kSpotY) < kCarRadius) {
      return true;
    }
  }
  return false;
}

// The position moves past an entity before that entity is judged, so the next call resumes behind
// the last one returned. Once the list is used up, further calls keep returning nothing.
std::optional<Json> GarageCursor::next_garage_entity() {
  if (!list_.is_array()) return std::nullopt;
  while (at_ < list_.size()) {
    const Json& entity = list_[at_++];
    const Json model = member_or_null(entity, "model_name");
    const bool vehicle = model.is_string() && model.get<std::string>().size() >= 8 &&
                         model.get<std::string>().starts_with("vehicle_");
    if (!model_at_spot(entity, kGarageRadius) && !vehicle) continue;
    return Json{{"k", member_or_null(entity, "kind")},
                {"m", model},
                {"n", member_or_null(entity, "number")},
                {"o", member_or_null(entity, "origin")}};
  }
  return std::nullopt;
}

// A list that is missing or no array is replaced by an empty one, so the summary keeps its full
// set of members, with "car" false and "garage" empty.
Json summary_of(const Json& entities) {
  const Json found = member_or_null(entities, "list");
  const Json list = found.is_array() ? found : Json::array();
  bool car = false;
  bool car_model = false;
  for (const Json& entity : list) {
    if (!model_at_spot(entity, kCarRadius)) continue;
    // "car" says that some model stands at the spot, "car_model" that at least one of those has
    // the expected name. The first true and the second false therefore means that a wrong model
    // stands there.
    car = true;
    car_model = car_model || is_text(entity, "model_name", kCarModel);
  }
  Json garage = Json::array();
  // The cursor keeps a reference and no copy, so the list has to outlive it, as it does here.
  GarageCursor cursor(list);
  while (auto next = cursor.next_garage_entity()) garage.push_back(std::move(*next));
  return Json{{"car", car},
              {"car_model", car_model},
              {"count", member_or_null(entities, "count")},
              {"garage", std::move(garage)},
              {"numbers", entity_numbers(list)},
              {"server_time", member_or_null(entities, "server_time")},
              {"snapshot", member_or_null(entities, "snapshot")}};
}

// The state is read once, so the count, the entity numbers and the snapshot of one summary come
// from the same reply.
util::Result<Json> entity_summary(control::ControlSession& session) {
  auto entities = control::state(session, "entities");
  if (!entities) return entities;
  return summary_of(*entities);
}

// The region becomes a range of columns and rows whose right and bottom ends are excluded. On a
// 1920x1080 picture kCarRegion covers columns 0 to 383 and rows 270 to 539, which is 384 * 270 =
// 103680 pixels.
util::Result<double> changed_pixel_share(const client_models::Screenshot& a, const client_models::Screenshot& b,
                                         const Region& region, std::string_view size_text) {
  if (a.width != b.width || a.height != b.height) return util::fail(std::string(size_text));
  // Only the far edges are clamped to the picture. A near edge beyond the picture then lies at or
  // past the far one, and the test for an empty region below catches it.
  const std::size_t left = bound(region.left, a.width), right = std::min<std::size_t>(bound(region.right, a.width), a.width);
  const std::size_t top = bound(region.top, a.height), bottom = std::min<std::size_t>(bound(region.bottom, a.height), a.height);
  // This has to come before the division: an empty region would make the divisor zero, and a
  // reversed one would wrap the unsigned subtraction.
  if (top >= bottom || left >= right) return 0.0;
  const std::size_t changed = stages::changed_pixels(a.pixels, b.pixels, a.width, left, right, top, bottom, kChangedChannel);
  return static_cast<double>(changed) / static_cast<double>((bottom - top) * (right - left));
}

util::Result<double> changed_pixel_share(const std::filesystem::path& first, const std::filesystem::path& second,
                                         const Region& region, std::string_view size_text) {
  auto a = client_models::read_screenshot(first);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = client_models::read_screenshot(second);
  if (!b) return std::unexpected(std::move(b.error()));
  return changed_pixel_share(*a, *b, region, size_text);
}

}  // namespace harness::client_garage

namespace harness::client_garage {
namespace {

using namespace std::chrono_literals;
using control::Json;

// Closes the failure texts with the place of the evidence, given relative to the stage's folder,
// as in the file list in run.
constexpr std::string_view kTimeline = "(control/teleport-timeline.json)";

// Only a failed request is reported and the reply is dropped. A caller that depends on the line's
// effect has to wait for it or step some frames afterwards.
util::Result<void> exec(control::ControlSession& session, std::string_view line) {
  auto reply = control::request(session, Json{{"cmd", "exec"}, {"line", line}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

util::Result<void> send(control::ControlSession& session, Json request) {
  auto reply = control::request(session, std::move(request));
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

util::Result<void> expect(control::ControlSession& session, Json expectation, std::chrono::nanoseconds limit,
                          std::string_view what) {
  auto held = control::expect_within(session, std::move(expectation), limit, what);
  if (!held) return std::unexpected(std::move(held.error()));
  return {};
}

double number_or_zero(const Json& object, std::string_view key) {
  const Json value = member_or_null(object, key);
  return value.is_number() ? value.get<double>() : 0.0;
}


// An unsigned integer however the JSON value was made (a parsed one is unsigned, a built one signed).
std::optional<std::uint64_t> unsigned_value(const Json& value) {
  // The unsigned test goes first because is_number_integer holds for unsigned values too, and one
  // above the signed range would look negative in the next test. A negative value gives nothing
  // instead of wrapping to a huge count.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

// A member that is missing, negative or fractional counts as 0. A watch without counters therefore
// passes the equality tests of judge_watch as 0 against 0 and is left to its minimum of 40.
std::uint64_t count_member(const Json& object, std::string_view key) {
  return unsigned_value(member_or_null(object, key)).value_or(0);
}

// An empty or missing list gives the text of a null, so a failure text can be built in any case.
std::string first_of(const Json& object, std::string_view key) {
  const Json list = member_or_null(object, key);
  return devctrl::protocol::to_text(list.is_array() && !list.empty() ? list[0] : Json(nullptr));
}

}  // namespace

// The rules build on each other: the counts only speak for an unbroken run of snapshots once the
// start and the absence of gaps are settled. With 42 received, 41 present and 41 matched, the
// verdict is that the car is missing from 1 of 42.
std::optional<std::string> judge_watch(const Json& watch, std::uint64_t after) {
  const Json first = member_or_null(watch, "first");
  const std::string first_text = devctrl::protocol::to_text(first);
  // A "first" that is missing or no unsigned number is an empty optional, which is unequal to any
  // snapshot number and so fails here.
  if (unsigned_value(first) != after) {
    return fmt::format("the car's count began at snapshot {}, not at {}, the first one built since the teleport {}",
                       first_text, after, kTimeline);
  }
  if (count_member(watch, "breaks") > 0) {
    return fmt::format("snapshots {}..{} after the teleport were not consecutive: {} missed, first gap {} {}", first_text,
                       devctrl::protocol::to_text(member_or_null(watch, "last")), count_member(watch, "missed"),
                       first_of(watch, "gaps"), kTimeline);
  }
  const std::uint64_t received = count_member(watch, "received");
  const std::uint64_t present = count_member(watch, "present");
  const std::uint64_t matched = count_member(watch, "matched");
  if (received != present) {
    // The counts are unsigned, so the difference is taken only when it is positive; otherwise it
    // would wrap and the text would show an enormous number.
    return fmt::format("garage car script_model missing from {} of {} post-teleport snapshots, first {} {}",
                       received > present ? received - present : 0, received, first_of(watch, "absent"), kTimeline);
  }
  if (matched != present) {
    return fmt::format("garage car is not {} in {} post-teleport snapshots, first [snapshot, model] {} {}", kCarModel,
                       present > matched ? present - matched : 0, first_of(watch, "wrong_model"), kTimeline);
  }
  // The 40 and the 20 s repeat the values of the wait in check_garage, so they have to be changed
  // together.
  if (received < 40) return fmt::format("only {} post-teleport snapshots arrived in 20 s {}", received, kTimeline);
  return std::nullopt;
}

// An early return leaves the session open, since quitting the client is the caller's task. Metrics
// already put into the report stay there after a failure.
util::Result<void> check_garage(control::ControlSession& session, StageReport& report) {
  const std::filesystem::path timeline_path = session.folder() / "teleport-timeline.json";
  if (auto sent = exec(session, "devmap mp_ruins"); !sent) return sent;
  if (auto team = expect(session, Json{{"menu.open.0", "team_marinesopfor"}}, 120s, "team menu did not open"); !team) {
    return team;
  }
  // The client drops a click on a menu the server opened a moment before: each menu is given a moment
  // first, as the team and class steps give theirs.
  if (auto paused = control::wait_frames(session, 500ms); !paused) return paused;
  if (auto clicked = control::click_menu_item(session, "Marines"); !clicked) return std::unexpected(clicked.error());
  if (auto cls = expect(session, Json{{"menu.open.0", "changeclass"}}, 30s, "class menu did not open"); !cls) return cls;
  if (auto paused = control::wait_frames(session, 500ms); !paused) return paused;
  if (auto clicked = control::click_menu_item(session, "Assault"); !clicked) return std::unexpected(clicked.error());
  // Positive health shows that the player is in the game; the console lines and the teleport below
  // need that player.
  if (auto spawned = expect(session, Json{{"player.health", Json{{"gt", 0}}}}, 120s, "player did not spawn"); !spawned) {
    return spawned;
  }
  // The measured regions are fractions of the picture and hold for one pose and one field of view
  // only. The 2D overlay and the gun are switched off so that they cannot cover or change pixels
  // there.
  for (const std::string_view line : {"noclip", "set cg_draw2D 0", "set cg_drawGun 0", "set cg_fov 80"}) {
    if (auto sent = exec(session, line); !sent) return sent;
  }
  // The captures are compared pixel by pixel, so a colour change still under way would count as a
  // drawn object. Both the prematch's vision set and the blend after it must be over first.
  if (auto vision = expect(session, Json{{"look.naked", "mp_ruins"}}, 90s,
                           "the prematch did not end in the map's vision set");
      !vision) {
    return vision;
  }
  auto blend = control::state_value(session, "look.blend");
  if (!blend) return std::unexpected(std::move(blend.error()));
  // A start of 12000 and a length of 3000 give an end of 15000. Members that are missing count as
  // 0, so without a blend the wait below is met by any time from 0 up.
  const double blend_end = number_or_zero(*blend, "start_ms") + number_or_zero(*blend, "ms");
  if (auto blended = expect(session, Json{{"look.time", Json{{"ge", blend_end}}}}, 10s,
                            "the blend to the map's vision set did not finish");
      !blended) {
    return blended;
  }
  if (auto stepped = send(session, Json{{"cmd", "step"}, {"frames", 30}}); !stepped) return stepped;

  auto spawn = entity_summary(session);
  if (!spawn) return std::unexpected(std::move(spawn.error()));
  auto player = control::state(session, "player");
  if (!player) return std::unexpected(std::move(player.error()));
  (*spawn)["origin"] = member_or_null(*player, "origin");
  (*spawn)["teleport"] = member_or_null(*player, "teleport");
  // The number of the last flip recorded before the move, or 0 without one. The wait below asks
  // for a greater number, so an old flip cannot pass for this teleport.
  const std::uint64_t earlier = count_member((*spawn)["teleport"], "after");

  if (auto sent = exec(session, "setviewpos 200.8 2267.5 323.5 175.3 0"); !sent) return sent;
  // Each window reaches 1 unit to both sides of the wanted origin, here 200.8, 2267.5 and 264.5.
  // That height is 60 below the render eye compared later, 324.5, so a new position means changing
  // the line above, these windows and kPose.
  auto moved = control::expect_within(session,
                                      Json{{"player.origin.0", Json{{"gt", 199.8}, {"lt", 201.8}}},
                                           {"player.origin.1", Json{{"gt", 2266.5}, {"lt", 2268.5}}},
                                           {"player.origin.2", Json{{"gt", 263.5}, {"lt", 265.5}}},
                                           {"player.teleport.before", Json{{"exists", true}}},
                                           {"player.teleport.after", Json{{"gt", earlier}}}},
                                      5s, "no snapshot from the teleported position flipped the player's teleport bit");
  if (!moved) return std::unexpected(std::move(moved.error()));
  const Json observed = member_or_null(*moved, "observed");
  const Json before = member_or_null(observed, "player.teleport.before");
  const Json after = member_or_null(observed, "player.teleport.after");
  if (!unsigned_value(before) || !unsigned_value(after)) {
    return util::fail(fmt::format("the teleport wait did not say which snapshots the teleport bit flipped between: {}",
                                  devctrl::protocol::to_text(*moved)));
  }
  const std::uint64_t b = *unsigned_value(before), a = *unsigned_value(after);
  Json timeline = {{"spawn", *spawn}, {"teleport", Json{{"after", a}, {"before", b}, {"earlier", earlier}}}};
  // Only neighbouring snapshots prove that the later one is the first built since the move. With
  // 1199 and 1200 that is certain; with 1198 and 1200 it could have been 1199, and the watch would
  // begin at the wrong place.
  if (b + 1 != a) {
    if (auto failed = stages::write_json_pretty(timeline_path, timeline)) return util::fail(std::move(*failed));
    return util::fail(fmt::format("the teleport bit flipped between snapshots {} and {}: one in between never arrived, "
                                  "and it may have been the first one built since the move {}",
                                  b, a, kTimeline));
  }

  auto entities = control::state(session, "entities");
  if (!entities) return std::unexpected(std::move(entities.error()));
  const auto car = first_spot_model(member_or_null(*entities, "list"));
  const std::string snapshot = devctrl::protocol::to_text(member_or_null(*entities, "snapshot"));
  // Both failures save the entities that were seen first, so the file named in the text shows what
  // stood at the spot.
  if (!car || !is_text(*car, "model_name", kCarModel)) {
    timeline["seen"] = *entities;
    if (auto failed = stages::write_json_pretty(timeline_path, timeline)) return util::fail(std::move(*failed));
    if (!car) {
      return util::fail(
          fmt::format("garage car script_model missing from snapshot {} after the teleport {}", snapshot, kTimeline));
    }
    return util::fail(fmt::format("garage car at (58, 2112.5) is {} in snapshot {}, not {} {}",
                                  devctrl::protocol::to_text(member_or_null(*car, "model_name")), snapshot, kCarModel,
                                  kTimeline));
  }

  // The watch begins at the flip's snapshot, and judge_watch demands exactly that start. Model and
  // number come from the entity just checked, which ties the count to the car found at the spot.
  if (auto watching = send(session, Json{{"cmd", "watch"},
                                         {"from", a},
                                         {"model", member_or_null(*car, "model")},
                                         {"number", member_or_null(*car, "number")}});
      !watching) {
    return watching;
  }
  // Only an error ends the check here. After any other outcome the watch is read, and too few
  // snapshots become a failure in judge_watch.
  const control::WaitOutcome watched = control::wait(session, Json{{"watch.received", Json{{"ge", 40}}}}, 20s);
  if (const auto* error = std::get_if<util::Error>(&watched)) return std::unexpected(*error);
  auto watch = control::state(session, "watch");
  if (!watch) return std::unexpected(std::move(watch.error()));
  // The verdict works on the copy read above, so the watch can be cleared first and a bad verdict
  // does not leave it running.
  if (auto cleared = send(session, Json{{"clear", true}, {"cmd", "watch"}}); !cleared) return cleared;
  timeline["seen"] = Json{{"car", *car},
                          {"server_time", member_or_null(*entities, "server_time")},
                          {"snapshot", member_or_null(*entities, "snapshot")}};
  timeline["watch"] = *watch;
  // Saved before the verdict, because the failure texts refer the reader to this file.
  if (auto failed = stages::write_json_pretty(timeline_path, timeline)) return util::fail(std::move(*failed));
  if (auto verdict = judge_watch(*watch, a)) return util::fail(std::move(*verdict));

  if (auto stepped = send(session, Json{{"cmd", "step"}, {"frames", 60}}); !stepped) return stepped;
  auto view = control::state(session, "view");
  if (!view) return std::unexpected(std::move(view.error()));
  const Json eye = member_or_null(*view, "origin");
  if (!eye.is_array()) return util::fail("missing render eye");
  constexpr double kPose[] = {200.8, 2267.5, 324.5};
  // Each axis may be off by 2 units at most, so an eye height of 326.4 passes and 326.6 does not.
  // A short array or a coordinate that is no number fails too.
  bool at_pose = eye.size() >= 3;
  for (std::size_t i = 0; at_pose && i < 3; ++i) {
    at_pose = eye[i].is_number() && std::abs(eye[i].get<double>() - kPose[i]) <= 2;
  }
  if (!at_pose) {
    return util::fail(fmt::format("setviewpos did not reach the issue pose: {}", devctrl::protocol::to_text(*view)));
  }

  // The entities are read again, since the earlier look says nothing about the moment of the
  // captures. The answer is held back until models.json is written, so a failure leaves its
  // evidence behind.
  auto published = control::state(session, "entities");
  if (!published) return std::unexpected(std::move(published.error()));
  const bool car_published = has_garage_car(member_or_null(*published, "list"));
  auto net = control::state(session, "net");
  if (!net) return std::unexpected(std::move(net.error()));
  if (auto failed = stages::write_json_pretty(session.folder() / "models.json",
                                              Json{{"entities", *published}, {"net", *net}, {"view", *view}})) {
    return util::fail(std::move(*failed));
  }
  if (!car_published) return util::fail("garage car script_model was not published at (58, 2112.5, 309.125)");

  auto garage = control::capture(session, "garage");
  if (!garage) return std::unexpected(std::move(garage.error()));
  // Read while everything is still drawn, before the switches below take models out of the
  // picture.
  auto render = control::state(session, "render");
  if (!render) return std::unexpected(std::move(render.error()));
  if (auto clean = client_session::check_render_report(Json{{"render", *render}}); !clean) return clean;
  for (const std::string_view line : {"drawscriptmodels 0"}) {
    if (auto sent = exec(session, line); !sent) return sent;
  }
  if (auto stepped = send(session, Json{{"cmd", "step"}, {"frames", 10}}); !stepped) return stepped;
  auto no_car = control::capture(session, "no-car");
  if (!no_car) return std::unexpected(std::move(no_car.error()));
  // Script models have to come back before the props go. Otherwise the third picture would lack
  // both, and a change in the tyre's region could not be put down to the props.
  for (const std::string_view line : {"drawscriptmodels 1", "drawprops 0"}) {
    if (auto sent = exec(session, line); !sent) return sent;
  }
  if (auto stepped = send(session, Json{{"cmd", "step"}, {"frames", 10}}); !stepped) return stepped;
  auto no_tyre = control::capture(session, "no-tyre");
  if (!no_tyre) return std::unexpected(std::move(no_tyre.error()));

  const struct {
    std::string_view label;
    const std::filesystem::path& other;
    Region region;
  } measures[] = {{"car", *no_car, kCarRegion}, {"tyre", *no_tyre, kTyreRegion}};
  for (const auto& measure : measures) {
    auto share = changed_pixel_share(*garage, measure.other, measure.region);
    if (!share) return std::unexpected(std::move(share.error()));
    // Stored before the limit is applied, so a failed report shows the measured share too.
    report.metrics[fmt::format("{}.changed_pixel_share", measure.label)] = *share;
    // Of the 103680 pixels of the car's region at 1920x1080, 519 must change: 518 are 0.4996% and
    // still fail.
    if (*share < 0.005) {
      return util::fail(fmt::format("garage {} changes only {:.3f}% of its image region (need 0.5%): not drawn",
                                    measure.label, *share * 100));
    }
  }
  report.notes.emplace_back(
      "garage car and tyre change separate image regions at the issue #357 pose; serverless flythroughs intentionally "
      "contain neither entity class");
  return {};
}

// A missing install or client binary skips the stage, while a client that does not launch fails
// it. Both come back as reports and not as errors.
util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return stages::skipped(kStageName, "no install");
  const auto client = stages::client_binary();
  if (!client) return stages::skipped(kStageName, "no client binary");
  auto display = stages::list_display_modes(*client, kStageName);
  if (!display) return std::unexpected(std::move(display.error()));
  // A report in here ends the stage and is handed on as it is; an empty value means that the stage
  // may go on.
  if (*display) return std::move(**display);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  auto session = control::launch_client(*client, *ctx.install, ctx.stage_dir / "control",
                                        {"--bots", "0", "--duration", "300"});
  if (!session) {
    report.status = Status::Failed;
    report.reason = std::move(session.error().message);
    return report;
  }
  const util::Result<void> checked = check_garage(*session, report);
  // The session is moved into quit, so nothing after this may use it. The exit is kept apart from
  // the check's result.
  const control::ExitOutcome exit = control::quit(std::move(*session), 30s);
  for (const std::string_view file : {"garage.png", "no-car.png", "no-tyre.png", "models.json", "teleport-timeline.json"}) {
    report.files.push_back(fmt::format("control/{}", file));
  }
  // The check's own failure takes precedence; the exit code decides only when the check passed.
  if (!checked) {
    report.status = Status::Failed;
    report.reason = checked.error().message;
  } else if (!exit.exited || exit.code != 0) {
    report.status = Status::Failed;
    report.reason = "garage client did not exit successfully";
  }
  return report;
}

}  // namespace harness::client_garage
