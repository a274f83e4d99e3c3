// The garage's entity helpers and image measure, the foliage canopy's measures and a run's render and
// graphics-error checks, on small pictures and entity lists built here.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/stages/client_match/client_models.h"
#include "harness/stages/client_world/client_foliage.h"
#include "harness/stages/client_world/client_garage.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/testing/step_client.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

using Json = nlohmann::json;
using stage_testing::failure_of;

// The number 5 and the height 300 are fixed, so the tests below vary just the kind, the name and
// the place on the ground.
Json model(std::string kind, double x, double y, std::string name = "m") {
  return Json{{"kind", std::move(kind)}, {"model_name", std::move(name)}, {"number", 5}, {"origin", Json{x, y, 300}}};
}

// A picture of one colour whose pixels in [x0, x1) x [y0, y1) take another.
std::filesystem::path picture(const testkit::TempDir& dir, std::string_view name, std::uint32_t width,
                              std::uint32_t height, std::uint8_t base, std::uint8_t patch, std::uint32_t x0 = 0,
                              std::uint32_t x1 = 0, std::uint32_t y0 = 0, std::uint32_t y1 = 0) {
  // Each pixel has four bytes filled with 255, and the loop writes the first three, so the alpha
  // stays opaque.
  testkit::DecodedPng png{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The patch's upper bounds are exclusive, and the default bounds of 0 make it empty, which
      // gives a picture of the base colour alone.
      const std::uint8_t value = x >= x0 && x < x1 && y >= y0 && y < y1 ? patch : base;
      for (int c = 0; c < 3; ++c) png.rgba[(std::size_t{y} * width + x) * 4 + c] = value;
    }
  }
  return dir.write(name, testkit::encode_png(png));
}

TEST(GarageEntities, TheCarIsFoundByItsSpotAndModel) {
  // Measured from (58, 2112.5), where the tests below put the car, this one is off by 0.5 and 0.4,
  // about 0.64 in a straight line. The next is off by 0.9 and 0.5, about 1.03, so a round limit
  // refuses it while a limit on each axis lets it in.
  const Json near = model("script_model", 58.5, 2112.9, std::string(client_garage::kCarModel));
  const Json square = model("script_model", 58.9, 2113.0, std::string(client_garage::kCarModel));
  EXPECT_TRUE(client_garage::model_at_spot(near, client_garage::kCarRadius));
  EXPECT_FALSE(client_garage::model_at_spot(square, client_garage::kCarRadius));
  // Each axis on its own: 0.9 and 0.5 are both under 1.
  EXPECT_TRUE(client_garage::has_garage_car(Json::array({square})));
  // The right place is not enough: a model of another name there is not the car.
  EXPECT_FALSE(client_garage::has_garage_car(Json::array({model("script_model", 58.9, 2113.0)})));
  Json actor = near;
  actor["actor"] = true;
  // An entity flagged as an actor is passed over, even with the car's own name and place.
  EXPECT_EQ(client_garage::first_spot_model(Json::array({actor})), std::nullopt);
}

TEST(GarageEntities, TheSummaryListsTheGaragesEntities) {
  // The first model is 399 units from the spot and is listed, the second is 400 away and is not.
  // The item is far off and stays in for its "vehicle_" name.
  const Json entities = {
      {"count", 4},
      {"list", Json{model("script_model", 58 + 399, 2112.5), model("script_model", 58 + 400, 2112.5),
                    model("item", 9000, 9000, "vehicle_pickup"), model("player", 58, 2112.5, "vehicle_"),
                    Json{{"kind", "script_model"}}}},
      {"snapshot", 77}};
  const Json summary = client_garage::summary_of(entities);
  EXPECT_EQ(summary["snapshot"], 77);
  EXPECT_EQ(summary["server_time"], nullptr);
  // The numbers cover the whole list, including the entity left out of the garage part, and one
  // without a number gives null.
  EXPECT_EQ(summary["numbers"], (Json{5, 5, 5, 5, nullptr}));
  EXPECT_EQ(summary["car"], false);
  EXPECT_EQ(summary["garage"],
            (Json{Json{{"k", "script_model"}, {"m", "m"}, {"n", 5}, {"o", Json{457, 2112.5, 300}}},
                  Json{{"k", "item"}, {"m", "vehicle_pickup"}, {"n", 5}, {"o", Json{9000, 9000, 300}}},
                  Json{{"k", "player"}, {"m", "vehicle_"}, {"n", 5}, {"o", Json{58, 2112.5, 300}}}}));
  const Json car = client_garage::summary_of(
      Json{{"list", Json::array({model("script_model", 58, 2112.5, std::string(client_garage::kCarModel))})}});
  EXPECT_EQ(car["car"], true);
  EXPECT_EQ(car["car_model"], true);
  // A "list" that is no array is read as empty instead of failing.
  EXPECT_EQ(client_garage::summary_of(Json{{"list", 3}})["numbers"], Json::array());
}

TEST(GarageImages, ChangedPixelsAreCountedOverTheRegion) {
  const testkit::TempDir dir;
  const auto a = picture(dir, "a.png", 100, 10, 100, 100);
  const client_garage::Region whole{0, 0, 1, 1};
  struct Case {
    std::uint8_t base, patch;
    double share;
  };
  // Half the columns differ by the patch, the other half by the base.
  const Case cases[] = {{124, 124, 0.0}, {100, 125, 0.5}, {75, 76, 0.5}, {200, 0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.patch});
    const auto b = picture(dir, "b.png", 100, 10, c.base, c.patch, 0, 50, 0, 10);
    const auto share = client_garage::changed_pixel_share(a, b, whole);
    ASSERT_TRUE(share) << share.error().message;
    EXPECT_DOUBLE_EQ(*share, c.share);
  }
  // Only the region counts: columns 10 to 19 of rows 0 to 4.
  const auto b = picture(dir, "c.png", 100, 10, 100, 0, 10, 20, 0, 5);
  // The region is left, top, right, bottom as shares of the picture. The first covers exactly the
  // 50 patched pixels; the second covers 20 columns by 10 rows, so 50 of 200 changed, 0.25.
  EXPECT_DOUBLE_EQ(*client_garage::changed_pixel_share(a, b, {0.1, 0, 0.2, 0.5}), 1.0);
  EXPECT_DOUBLE_EQ(*client_garage::changed_pixel_share(a, b, {0.1, 0, 0.3, 1.0}), 0.25);
  const auto other = client_garage::changed_pixel_share(a, picture(dir, "d.png", 100, 11, 100, 100), whole);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "garage captures differ in size");
  EXPECT_FALSE(client_garage::changed_pixel_share(a, dir.write("e.png", "not a picture"), whole));
}

TEST(GarageImages, TheTyreRegionOfAClientFrame) {
  const testkit::TempDir dir;
  const auto a = picture(dir, "a.png", 1280, 720, 0, 0);
  // Columns 371 to 447 and rows 503 to 575 differ; the pixels just outside them do too, and must not count.
  const auto b = picture(dir, "b.png", 1280, 720, 0, 255, 371, 448, 503, 576);
  const auto c = picture(dir, "c.png", 1280, 720, 0, 255, 370, 449, 502, 577);
  // The edges are cut down to whole pixels: 0.29 x 1280 = 371.2 gives 371, and 0.7 x 720 falls
  // just under 504 in double arithmetic and gives 503. The right and bottom edges, 448 and 576,
  // are exclusive.
  const client_garage::Region tyre{0.29, 0.7, 0.35, 0.8};
  EXPECT_DOUBLE_EQ(*client_garage::changed_pixel_share(a, b, tyre), 1.0);
  EXPECT_DOUBLE_EQ(*client_garage::changed_pixel_share(a, c, tyre), 1.0);
  // One pixel less on each side leaves 75 x 71 changed pixels of the region's 77 x 73, which shows
  // that the outermost rows and columns belong to it.
  const auto inner = picture(dir, "d.png", 1280, 720, 0, 255, 372, 447, 504, 575);
  EXPECT_DOUBLE_EQ(*client_garage::changed_pixel_share(a, inner, tyre), (75.0 * 71.0) / (77.0 * 73.0));
}

TEST(FoliageCanopy, NearBlackAndLumaAtTheirLimits) {
  EXPECT_FALSE(client_foliage::near_black(25, 25, 25));
  EXPECT_TRUE(client_foliage::near_black(24, 24, 24));
  // 1920 x 1080: columns 384 to 1535 and rows 0 to 377.
  client_models::Screenshot on{1920, 1080, std::vector<std::uint8_t>(1920 * 1080 * 3, 200)};
  client_models::Screenshot off = on;
  for (std::size_t x = 0; x < 1920; ++x) {
    // Just the rows from 378 down are altered, below the measured area, so the share for the
    // shadowed picture must stay 0.
    for (std::size_t y = 378; y < 1080; ++y) on.pixels[(y * 1920 + x) * 3] = on.pixels[(y * 1920 + x) * 3 + 1] = 0;
  }
  EXPECT_DOUBLE_EQ(client_foliage::measure_canopy(on, off).black_on, 0.0);
  client_models::Screenshot black{1920, 1080, std::vector<std::uint8_t>(1920 * 1080 * 3, 0)};
  // The black picture stands in the place of the one without shadows, so it breaks two rules at
  // once: the mean luma and the near-black share.
  const auto dark = client_foliage::measure_canopy(on, black);
  EXPECT_EQ(client_foliage::canopy_failures(dark),
            (std::vector<std::string>{"the canopy without shadows has mean luma 0.0; the world is not drawn",
                                      "shadows off: 100.0% of the canopy is near-black (at most 4%); shadow-only cards "
                                      "are in the camera draw"}));
  // A share of exactly 4% passes and 4.01% fails.
  EXPECT_EQ(client_foliage::canopy_failures({0.04, 0.04, 30}), std::vector<std::string>{});
  EXPECT_EQ(client_foliage::canopy_failures({0.0401, 0, 30}).size(), 1u);
}

TEST(RunRecordChecks, RenderFailuresAndGraphicsErrors) {
  struct Case {
    Json run;
    std::optional<std::string> text;
  };
  // Materials are listed by name, since the JSON object keeps its keys sorted, and a reason that
  // is no text prints as "?". A material list of the wrong type counts as no render record at all,
  // so it can't pass as free of failures.
  const Case cases[] = {
      {Json{{"render", {{"material_failures", Json::object()}, {"image_failures", Json::array()}}}}, std::nullopt},
      {Json{{"render", {{"material_failures", {{"wall", "no shader"}, {"sky", 3}}}, {"image_failures", Json{"sky.zqi"}}}}},
       "2 material(s) the renderer could not prepare, their draws skipped: sky (?), wall (no shader)"},
      {Json{{"render", {{"material_failures", Json::object()}, {"image_failures", Json{"sky.zqi", "a.zqi"}}}}},
       R"(2 image(s) did not load, drawn as placeholders: ["sky.zqi","a.zqi"])"},
      {Json{{"render", {{"material_failures", Json::array()}, {"image_failures", Json::array()}}}},
       "the run reported no render record, so material and image failures were not checked"},
      {Json::object(), "the run reported no render record, so material and image failures were not checked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run.dump());
    EXPECT_EQ(failure_of(client_session::check_render_report, c.run), c.text);
  }
  // Entries that are no text are dropped from the message, and a list holding nothing else, or a
  // null report, gives no failure.
  EXPECT_EQ(failure_of(client_session::check_report_errors, Json{{"errors", Json{"device lost", 3, "out of memory"}}}),
            "graphics errors: device lost; out of memory");
  EXPECT_EQ(failure_of(client_session::check_report_errors, Json{{"errors", Json{1}}}), std::nullopt);
  EXPECT_EQ(failure_of(client_session::check_report_errors, nullptr), std::nullopt);
}

TEST(Screenshots, AColourPictureIsReadAsRgb) {
  const testkit::TempDir dir;
  const auto path = picture(dir, "a.png", 2, 1, 10, 200, 1, 2, 0, 1);
  const auto shot = client_models::read_screenshot(path);
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_EQ(shot->width, 2u);
  // The two pixels come back as six bytes: the picture's alpha is gone.
  EXPECT_EQ(shot->pixels, (std::vector<std::uint8_t>{10, 10, 10, 200, 200, 200}));
  EXPECT_FALSE(client_models::read_screenshot(dir.path() / "missing.png"));
}

}  // namespace
}  // namespace harness
