// The stage table: the 70 named stages orvik-harness knows, one constant row each, in a fixed order. The
// command line lists it and checks names against it, the default suite is taken from it, the suite takes
// each stage's time-out and install need from it, and the stage child finds its stage in it again by name
// and runs it.
//
//   if (const StageDef* row = suite::find_stage("net-match")) report = stages::run_row(*row, ctx);
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "harness/report/stage_report.h"
#include "harness/stage/run.h"
#include "harness/stage/stage.h"

namespace harness {

inline constexpr std::size_t kStageCount = 70;

// Every row, in table order.
std::span<const StageDef> stage_table();

namespace suite {

// The first row whose name equals the text byte for byte; nothing for any other text.
const StageDef* find_stage(std::string_view name);

// A Stage selection for every row of the default suite, in table order.
std::vector<Selection> default_stages();

}  // namespace suite

namespace stages {

// A row run as the stage child runs it: a function's report, or a Failed report with its error's text.
// Every function row has its function (the table is checked when it is compiled).
StageReport run_row(const StageDef& row, const StageCtx& ctx);

}  // namespace stages
}  // namespace harness
