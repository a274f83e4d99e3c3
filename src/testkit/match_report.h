// A client run report (client.json) of a listen-server match that every match check passes: the fixture a
// test changes one member of to show one check's failure.
//
//   nlohmann::json report = testkit::passing_match_report();
//   report["net"]["snapshots"] = 1799;
#pragma once

#include <initializer_list>

#include <nlohmann/json.hpp>

namespace testkit {

nlohmann::json passing_match_report();

// A controlled run's judged document (steps, gpu_health, render, net, hud) that every run check passes,
// with one passed step of each name given.
nlohmann::json passing_run_document(std::initializer_list<const char*> step_names = {"a step"});

}  // namespace testkit
