// The recommended settings for this machine, chosen from the text of the install's "configure_mp.csv": a
// block of processor classes (clock in GHz, memory in MB, then settings) under a "cpu ghz","sys mb" header
// and a block of adapter rows under a "gpu" row. The class with the highest clock the machine reaches wins
// (ties: the most memory up to 4,096 MB), and the first adapter row whose pattern matches the adapter
// name. Text only: the caller reads the file and applies the settings.
//
//   const auto choice = configure::pick_hardware_preset(text, shell.adapter_name);
//   if (choice) for (const auto& [name, value] : choice->settings) apply(name, value);
//
// Client only.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/configure/presets.h"

namespace configure {

struct PresetChoice {
  std::string cpu_line;
  std::string gpu_line;
  // Processor pairs first, then adapter pairs, each block in header order.
  std::vector<std::pair<std::string, std::string>> settings;
  bool operator==(const PresetChoice&) const = default;
};

// The table's rows: lines split at LF (a CR before it dropped), cells split at commas outside double
// quotes and trimmed; rows whose cells are all empty and rows whose first cell begins with "#" are left out.
std::vector<PresetRow> preset_rows(std::string_view text);

// The processor score in GHz of a machine reporting that many logical processors; 0 means it could not
// say, and scores as one.
double processor_score(std::uint32_t logical_processors);

// The choice for a machine with `logical_processors`, or the error text. The overload without a count asks
// the system.
std::expected<PresetChoice, std::string> pick_hardware_preset(std::string_view table, std::string_view adapter_name,
                                                              std::uint32_t logical_processors);
std::expected<PresetChoice, std::string> pick_hardware_preset(std::string_view table, std::string_view adapter_name);

}  // namespace configure
