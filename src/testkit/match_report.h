// A client run report (client.json) of a listen-server match that every match check passes: the fixture a
// test changes one member of to show one check's failure.
//
//   nlohmann::json report = testkit::passing_match_report();
//   report["net"]["snapshots"] = 1799;
#pragma once

#include <nlohmann/json.hpp>

namespace testkit {

nlohmann::json passing_match_report();

}  // namespace testkit
