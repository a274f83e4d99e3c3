/*
 * Each request runs down the chain of tests in front_end_hook, and the first match answers it. The
 * console flag and the menu are read from the same document the callbacks may change, so a
 * callback's edit decides how the next key or click is treated. Typed text, pointer and capture
 * count are kept apart from it, in one state that copies of the hook share.
 */
#include "harness/stages/testing/fake_front_end.h"

#include <fstream>
#include <memory>
#include <vector>

#include <fmt/format.h>

namespace harness::stages::testing {
namespace {

struct Pointer {
  double x = 0;
  double y = 0;
};

struct FrontEndState {
  FrontEndScript script;
  std::string typed;
  Pointer pointer;
  int captures = 0;
};

// Edges count as inside: a width of 10 at x = 0 covers 0 through 10, so an item starting at 10
// also contains x = 10, and item_under returns whichever is listed first.
bool contains(const Json& rect, const Pointer& at) {
  if (!rect.is_array() || rect.size() != 4) return false;
  const double x = rect[0].get<double>(), y = rect[1].get<double>();
  return at.x >= x && at.x <= x + rect[2].get<double>() && at.y >= y && at.y <= y + rect[3].get<double>();
}

std::optional<std::string> item_under(const Json& document, const Pointer& at) {
  const Json menu = document.value("menu", Json::object());
  const Json open = menu.value("open", Json::array());
  // The last open entry is the top menu; items of menus beneath it cannot be hit.
  if (!open.is_array() || open.empty() || !open.back().is_string()) return std::nullopt;
  for (const Json& item : menu.value("items", Json::array())) {
    if (item.value("menu", "") != open.back().get<std::string>() || !item.value("visible", false)) continue;
    if (contains(item.value("rect", Json()), at)) return item.value("name", "");
  }
  return std::nullopt;
}

}  // namespace

Json menu_item(std::string_view menu, std::string_view name, std::string_view text, double x) {
  return Json{{"decoration", false}, {"menu", menu},         {"name", name},
              {"rect", Json::array({x, 0, 10, 10})}, {"text", text}, {"visible", true}};
}

control::testing::FakeClient::Hook front_end_hook(FrontEndScript script) {
  auto state = std::make_shared<FrontEndState>();
  state->script = std::move(script);
  return [state](const Json& request, Json& document) -> std::optional<Json> {
    const std::string cmd = request.value("cmd", "");
    const std::string name = request.value("name", "");
    const std::string action = request.value("action", "");
    if (cmd == "key" && name == "backquote") {
      // The document must already hold a console object, because value() throws on null; a missing
      // flag counts as closed.
      document["console"]["open"] = !document["console"].value("open", false);
      return Json::object();
    }
    if (cmd == "text") {
      state->typed += request.value("text", "");
      return Json::object();
    }
    if (cmd == "key" && name == "enter" && document["console"].value("open", false)) {
      // Emptied before the callback runs, so the next line starts fresh.
      const std::string line = std::exchange(state->typed, std::string());
      if (state->script.on_line) state->script.on_line(line, document);
      return Json::object();
    }
    if (cmd == "mouse" && request.contains("x")) {
      state->pointer = {request.value("x", 0.0), request.value("y", 0.0)};
      return Json::object();
    }
    if (cmd == "button" && name == "mouse1" && action == "down") {
      if (const auto item = item_under(document, state->pointer); item && state->script.on_click) {
        state->script.on_click(*item, document);
      }
      return Json::object();
    }
    if (cmd == "capture" && !state->script.capture_dir.empty()) {
      const auto file = state->script.capture_dir / fmt::format("capture-{}.png", state->captures++);
      // The temporary stream closes with this statement, so the file is written out before its
      // path is returned.
      std::ofstream(file, std::ios::binary) << std::string(2048, '\0');
      return Json{{"path", file.string()}};
    }
    if (state->script.on_request) return state->script.on_request(request, document);
    return std::nullopt;
  };
}

}  // namespace harness::stages::testing
