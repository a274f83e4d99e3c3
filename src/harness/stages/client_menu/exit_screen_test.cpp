// The client-leave run's judgement: steps, the way out, the picture after leaving and the exit.
#include "harness/stages/client_menu/exit_screen.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace harness::client_leave {
namespace {

using Json = nlohmann::json;

Json step(std::string_view name) { return {{"step", name}, {"ok", true}}; }

// The steps keep fixed places, 0 to 3, because the test changes them by index; the picture is at
// 2.
Json run(double lit, Json quit = true) {
  Json shot = step("shot=home");
  shot["lit_fraction"] = lit;
  return {{"steps", {step("click=Leave Game"), step("menu=popup_leavegame:5"), shot, step("click=Quit")}},
          {"quit", std::move(quit)}};
}

TEST(ExitScreen, TheWayOutThePictureAndTheExit) {
  Json two_steps = run(0.5);
  // The later one is erased first, so that index 1 still means the popup step; Leave Game and the
  // picture remain.
  two_steps["steps"].erase(3);
  two_steps["steps"].erase(1);
  Json failed_step = run(0.5);
  failed_step["steps"][0]["ok"] = false;
  failed_step["steps"][0]["note"] = "no such item";
  Json no_fraction = run(0.5);
  no_fraction["steps"][2].erase("lit_fraction");
  struct Case {
    std::string_view label;
    Json report;
    std::optional<std::string> problem;
  };
  // A fraction of 0.02 is the lowest that passes; 0.0199 fails although three decimals print it as
  // 0.020. The text "true" is not the boolean, so it counts as no quit, just as null does.
  const Case cases[] = {
      {"the whole way", run(0.5), std::nullopt},
      {"lit exactly 0.02", run(0.02), std::nullopt},
      {"no steps", Json{{"quit", true}}, "the run reported no steps, so nothing was exercised"},
      {"a failed step", failed_step, "steps failed: \"click=Leave Game\" (\"no such item\")"},
      {"two steps never reached", two_steps, "the run never reached menu=popup_leavegame:5, click=Quit"},
      {"no lit fraction", no_fraction, "no screenshot after leaving"},
      {"a black screen", run(0.0199), "the screen after leaving is black (lit 0.020)"},
      {"quit as text", run(0.5, "true"), "Quit never reached the exit"},
      {"no quit", run(0.5, nullptr), "Quit never reached the exit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(check_exit_screen(c.report), c.problem);
  }
}

}  // namespace
}  // namespace harness::client_leave
