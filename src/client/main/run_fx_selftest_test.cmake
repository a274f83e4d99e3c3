# `orvik --fx-selftest` through the real program, as the driver's client-fx stage runs it: the built CLIENT on
# the INSTALL that orvik-make-test-install wrote, in a scratch home, with --out. The run opens no window, so
# it needs no display. It must exit 0, print no failure and write fx.json, in which each ambient map placed,
# kept live and drew its effects and heard its placed sounds; mp_orchard's water spread, stayed inside its
# bytes and moved; mp_marsh's prop took shots and broke; the vision and shock files were all found; every
# effect's models and materials resolved and one model element only simulates; and each bolted-effect count
# lies in its range of the driver's table, BOLTED_TABLE (the header that declares kBoltedRanges).
#
#   cmake -DCLIENT=... -DINSTALL=... -DBOLTED_TABLE=... -DSCRATCH=... -P run_fx_selftest_test.cmake
cmake_policy(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/client_run.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/metric_checks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/scratch_home.cmake)
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

client_run(fx.json --fx-selftest)
string(FIND "${err}" "fx selftest failed: " failed)
if(NOT failed EQUAL -1)
  list(APPEND faults "it printed failures")
endif()
if(NOT report STREQUAL "")
  set(metrics "${report}")
  # map|kind|the one effect it must draw (or none)
  set(ambient_maps "mp_marsh|fire|" "mp_orchard|rain|" "mp_tenement|snow|weather/snow_light_mp_tenement"
                   "mp_ruins_snow|snow|weather/snow_light_mp_ruins" "mp_ruins|fire|" "mp_yard|fire|")
  foreach(row IN LISTS ambient_maps)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 map)
    list(GET fields 1 kind)
    list(GET fields 2 effect)
    set(keys ambient_${map}_placements ambient_${map}_live_effects_max ambient_${map}_${kind}_quads
             ambient_${map}_sounds)
    if(effect)
      list(APPEND keys ambient_${map}_${effect}_draws)
    endif()
    foreach(key IN LISTS keys)
      string(JSON value ERROR_VARIABLE missing GET "${metrics}" ${key})
      if(missing)
        list(APPEND faults "fx.json has no ${key}")
      elseif(NOT value GREATER 0)
        list(APPEND faults "${key} is ${value}, want above 0")
      endif()
    endforeach()
  endforeach()

  set(checks water_spread>=20 water_spread<=60 water_clipped<=0.02 water_moved>=3 props_destroy_fx>0 props_impacts>0
             unresolved_materials=0 unresolved_models=0 simulation_only_model_elements>0)
  # The driver's ranges, read from its table so that the two never part: rows {"name", minimum, maximum}.
  file(READ ${BOLTED_TABLE} table)
  string(REGEX MATCH "std::array<MetricRange, ([0-9]+)> kBoltedRanges" declared "${table}")
  set(size "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "\\{\"bolted_[a-z_]+\", [0-9.]+, ([0-9.]+|kUnbounded)\\}" rows "${table}")
  list(LENGTH rows count)
  if(NOT declared OR NOT count EQUAL size)
    list(APPEND faults "read ${count} rows of kBoltedRanges in ${BOLTED_TABLE}, which declares ${size}")
  endif()
  foreach(row IN LISTS rows)
    string(REGEX MATCH "\"([a-z_]+)\", ([0-9.]+), ([0-9.]+|kUnbounded)" parts "${row}")
    list(APPEND checks "${CMAKE_MATCH_1}>=${CMAKE_MATCH_2}")
    if(NOT CMAKE_MATCH_3 STREQUAL "kUnbounded")
      list(APPEND checks "${CMAKE_MATCH_1}<=${CMAKE_MATCH_3}")
    endif()
  endforeach()
  metric_faults("${metrics}" "${checks}" faults)
  string(JSON missing_files ERROR_VARIABLE absent GET "${metrics}" look_missing)
  if(absent OR NOT missing_files STREQUAL "[]")
    list(APPEND faults "look_missing is ${missing_files}, want []")
  endif()
endif()
client_verdict()
