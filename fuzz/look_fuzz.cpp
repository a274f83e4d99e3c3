// The look's outside texts: the input is every vision and shock file a server's commands can name, run
// through a shock's whole timeline with frames far apart and near the ends of the 32-bit clock; its first
// two lines are also the minimap description and north yaw of the compass.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/compass/compass.h"
#include "client/look/look.h"
#include "input.h"

namespace {

class OneFile final : public look::FileSource {
 public:
  explicit OneFile(std::string_view text) : text_(text) {}
  std::optional<std::string> read(std::string_view) const override { return std::string(text_); }

 private:
  std::string_view text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(std::span(data, size));
  const std::vector<std::string_view> lines = fuzz::split(text, '\n', 2);
  (void)compass::parse_minimap(lines.empty() ? "" : lines[0], lines.size() < 2 ? "" : lines[1]);

  const OneFile files(text);
  look::LookState state = look::new_look_state({});
  const std::int32_t start = size % 2 == 0 ? 0 : std::numeric_limits<std::int32_t>::max() - 70000;
  const std::int32_t duration = static_cast<std::int32_t>(size % 61) * 1000;
  (void)look::apply_command(state, net::ui::command::Vision{.night = true, .name = "x", .ms = 500}, start, files);
  (void)look::apply_command(state, net::ui::command::ShellShock{.name = "x", .ms = duration}, start, files);
  state.goggles = state.night_vision = true;
  for (std::int32_t t = 0; t <= 69000; t += 250 + static_cast<std::int32_t>(size % 700)) {
    (void)look::update(state, start + t);
  }
  (void)look::state_json(state).dump();
  return 0;
}
