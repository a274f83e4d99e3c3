#include "server/game/move_tunables.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "server/core/cvar.h"
#include "server/core/cvar_table.h"
#include "sim/pm/params.h"

namespace server::game {
namespace {

// A value of each tunable's own kind, inside its limits and away from its default.
void set_other_value(const sim::pm::TunableRecord& record) {
  struct Other {
    const sim::pm::TunableRecord& r;
    void operator()(float* v) const {
      const float span = r.max - r.min;
      float other = span <= 1e6f ? r.min + span * 0.3f : r.min + 7.0f;
      if (other == *v) other = r.min;
      *v = other;
    }
    void operator()(std::int32_t* v) const { *v = r.int_min + 3 == *v ? r.int_min : r.int_min + 3; }
    void operator()(bool* v) const { *v = !*v; }
    void operator()(sim::pm::FloatPair* v) const { *v = {r.min + 0.3f, r.min + 0.1f}; }
  };
  std::visit(Other{record}, record.field);
}

// Every one of the 66 tunables is copied from its cvar, whatever its kind; the mantle paths stay.
TEST(MovementParams, EveryTunableComesFromItsCvar) {
  CvarStore cvars;
  register_server_cvars(cvars);
  sim::pm::MoveParams wanted;
  const auto wanted_records = sim::pm::pm_params::table(wanted);
  for (const sim::pm::TunableRecord& record : wanted_records) {
    set_other_value(record);
    cvar::set(cvars, record.name, sim::pm::pm_params::value_text(record));
  }
  sim::pm::MoveParams params;
  params.mantle_paths.emplace();
  (*params.mantle_paths)[0].duration = 300;
  sync_movement_params(params, cvars);
  const auto records = sim::pm::pm_params::table(params);
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].name);
    EXPECT_EQ(sim::pm::pm_params::value_text(records[i]), sim::pm::pm_params::value_text(wanted_records[i]));
  }
  ASSERT_TRUE(params.mantle_paths.has_value());
  EXPECT_EQ((*params.mantle_paths)[0].duration, 300);
}

// A tunable whose cvar is missing keeps its value; one that is there but not a number keeps it too.
TEST(MovementParams, TunablesWithoutAUsableCvarKeepTheirValue) {
  CvarStore cvars;
  cvar::register_cvar(cvars, {"friction", "5.5", CvarDomain::floating(0, 100), CvarFlags::cheat});
  cvar::register_cvar(cvars, {"stopspeed", "100", CvarDomain::text(), CvarFlags::cheat});
  cvar::set(cvars, "friction", "20");
  cvar::set(cvars, "stopspeed", "fast");
  sim::pm::MoveParams params;
  params.jump_height = 50;
  sync_movement_params(params, cvars);
  EXPECT_EQ(params.friction, 20.0f);
  EXPECT_EQ(params.stopspeed, 100.0f);
  EXPECT_EQ(params.jump_height, 50.0f);
}

}  // namespace
}  // namespace server::game
