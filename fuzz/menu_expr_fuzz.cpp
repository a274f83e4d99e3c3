// Menu expression entries as a menu definition stores them: whatever the list, the compile either fails
// with a reason or gives a tree that evaluates without fault, its texts at most 255 bytes.
//
// Each entry is one byte of kind (0 operator, 1 integer, 2 float, 3 text) and four little-endian bytes of
// value; a text's value is its length, the bytes following.
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "assets/zone/menu.h"
#include "client/ui/expr/expr.h"

namespace {

namespace zone = ::assets::zone;

// Answers every question with a value that exercises the functions' conversions.
class Env final : public ui::ExprEnv {
 public:
  // The name leads the text, so the script chooses what a number conversion meets first: "3" gives
  // "3 12.5e1" and an empty name gives " 12.5e1".
  std::string dvar_text(std::string_view name) const override { return std::string(name) + " 12.5e1"; }
  std::optional<ui::LocalValue> local_var(std::string_view name) const override {
    // An empty name is the only one with no value; others give their own name as text, so both
    // outcomes can be reached from the entries.
    if (name.empty()) return std::nullopt;
    return ui::LocalValue(std::string(name));
  }
  // The lowest 32-bit integer, where negating or subtracting overflows. It is written as a
  // subtraction because 2147483648 does not fit an int literal.
  std::int32_t elapsed_ms() const override { return -2147483647 - 1; }
  bool menus_up() const override { return true; }
  bool shell_shocked() const override { return false; }
  bool scope_shown() const override { return true; }
  bool scoreboard_shown() const override { return false; }
  bool in_killcam() const override { return true; }
  ui::MenuValue player_value(std::uint8_t kind) const override { return std::int32_t{kind}; }
  bool hud_flag() const override { return true; }
  ui::MenuValue team_value(std::uint8_t, bool name) const override {
    // The name is 300 bytes, past the 255 an expression may give, and the number is the highest
    // 32-bit integer, so one more would overflow.
    return name ? ui::MenuValue(ui::Text(std::string(300, 'n'))) : ui::MenuValue(2147483647);
  }
  bool menu_is_open(std::string_view name) const override { return name.size() % 2 == 0; }
  std::int32_t stat_value(std::int32_t index) const override {
    // Indices 0 to 3999 give distinct values, 0 giving 21845 and 1 giving 21844; negative or
    // larger ones give 0. The range test keeps this answer in step with stat_count().
    return index >= 0 && index < stat_count() ? index ^ 0x5555 : 0;
  }
  // As many as the client's stats file holds.
  std::int64_t stat_count() const override { return 4000; }
  std::string localize_args(std::span<const ui::LocalizeArg> args) const override {
    std::string out;
    // The joined text has no bound here, so several long arguments can pass the text limit;
    // holding to it is left to the evaluator.
    for (const auto& a : args) out += a.text;
    return out;
  }
  std::string table_lookup(std::string_view table, std::int32_t, std::string_view text, std::int32_t) const override {
    return std::string(table) + std::string(text);
  }
  std::int32_t time_left() const override { return -1; }
  bool feed_live(std::int32_t feed) const override { return feed == 1; }
  std::string gametype_text() const override { return "Team Deathmatch"; }
  std::string gametype_name() const override { return "war"; }
  std::string score_limit_text() const override { return std::string(400, 's'); }
  std::int32_t player_list_value(std::int32_t row) const override { return row; }
  bool following() const override { return false; }
  std::string key_for_command(std::string_view command) const override { return std::string(command); }
  bool slot_flag(std::int32_t slot) const override { return slot == 2; }
  // Dividing by 3 gives mostly fractions, such as 0.333 for element 1, and values up to 85 for
  // element 255.
  float hud_fade(std::uint8_t element) const override { return static_cast<float>(element) / 3; }
  bool intermission() const override { return false; }
  std::int32_t reserved_zero() const override { return 0; }
};

// The caller must pass at least four bytes, as nothing is checked here. The copy avoids a
// misaligned read, since entries start at any offset; the bytes are taken in the machine's own
// order.
std::uint32_t word(std::span<const std::uint8_t> bytes) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data(), 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> rest(data, size);
  zone::MenuStatement entries;
  // An entry needs its five header bytes; a shorter tail is ignored. This test also keeps the
  // subtraction of 5 below from wrapping.
  while (rest.size() >= 5) {
    auto e = std::make_shared<zone::MenuExprEntry>();
    const std::uint32_t value = word(rest.subspan(1, 4));
    switch (rest[0] % 4) {
      case 0:
        e->kind = zone::MenuExprEntry::Kind::Operator;
        // Reduced while still unsigned, so the operator lies in 0 to 95 and is never negative:
        // 0xFFFFFFFF gives 63.
        e->int_value = static_cast<std::int32_t>(value % 96);
        break;
      case 1:
        e->kind = zone::MenuExprEntry::Kind::IntOperand;
        e->int_value = static_cast<std::int32_t>(value);
        break;
      case 2:
        e->kind = zone::MenuExprEntry::Kind::FloatOperand;
        // The bits are copied, not converted, so NaN, infinities and denormals also reach the
        // compiler.
        std::memcpy(&e->float_value, &value, 4);
        break;
      default: {
        e->kind = zone::MenuExprEntry::Kind::StringOperand;
        // Lengths run up to 511, on both sides of the 255 byte limit, and are cut to what follows
        // the header. A value of 600 asks for 88 bytes; with 45 left in all, the text gets 40.
        const std::size_t length = std::min<std::size_t>(value % 512, rest.size() - 5);
        e->text = std::make_shared<const std::string>(reinterpret_cast<const char*>(rest.data() + 5), length);
        // Drops only the text's length; the five header bytes go after the switch, as for the
        // other kinds. At least five always remain, because the length was cut to the size less 5.
        rest = rest.subspan(length);
        break;
      }
    }
    rest = rest.subspan(5);
    entries.push_back(std::move(e));
  }
  const auto compiled = ui::expr::compile_entries(entries);
  // A refusal is a normal result, but it must carry a reason.
  if (!compiled) {
    if (compiled.error().text().empty()) __builtin_trap();
    return 0;
  }
  const Env env;
  const ui::MenuValue value = ui::expr::eval(*compiled, env);
  // A number is not tested here, as get_if gives null for it; the next check covers its text form.
  if (const auto* text = std::get_if<ui::Text>(&value); text && text->view().size() > ui::expr::kTextLimit) {
    __builtin_trap();
  }
  // Evaluated a second time as text, since this path must keep to the limit whatever kind of value
  // the expression has.
  if (ui::expr::eval_text(*compiled, env).size() > ui::expr::kTextLimit) __builtin_trap();
  return 0;
}
