// A controlled client run's summary that passes every rule of the run-report check: each test that judges a
// run breaks one member of it.
//
//   Json document = stage_testing::good_run_document();
//   document["net"]["spawned"] = false;
#pragma once

#include <nlohmann/json.hpp>

namespace harness::stage_testing {

// Steps, GPU health, render, net and HUD members of a run on mp_ruins in which all went well.
nlohmann::json good_run_document();

}  // namespace harness::stage_testing
