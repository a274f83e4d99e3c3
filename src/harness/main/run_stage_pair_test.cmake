# Two runs of one client stage started together, as two rows of the table start in parallel: each must pass,
# and their listen servers must have taken two UDP ports. The variables are run_stage_test.cmake's, SCRATCH
# a folder for both runs.
#
#   cmake -DHARNESS=... -DSTAGE=... -DEXIT=0 -DEXPECT=... -DCLIENT=... -DINSTALL=... "-DMETRICS=..." -DSCRATCH=...
#         -P run_stage_pair_test.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(runs)
foreach(run first second)
  # A pipeline's commands run at the same time; the runner prints to standard error only.
  list(APPEND runs COMMAND ${CMAKE_COMMAND} -DHARNESS=${HARNESS} -DSTAGE=${STAGE} -DEXIT=${EXIT} "-DEXPECT=${EXPECT}"
       -DCLIENT=${CLIENT} -DINSTALL=${INSTALL} "-DMETRICS=${METRICS}" "-DNOTES=${NOTES}" "-DFILES=${FILES}"
       -DSCRATCH=${SCRATCH}/${run} -DPORT_FILE=${SCRATCH}/${run}.port -P ${CMAKE_CURRENT_LIST_DIR}/run_stage_test.cmake)
endforeach()
execute_process(${runs} RESULTS_VARIABLE codes ERROR_VARIABLE said)
message("${said}")
if(said MATCHES "ORVIK_STAGE_SKIPPED: ([^\n]*)")
  message("ORVIK_STAGE_SKIPPED: ${CMAKE_MATCH_1}")
  return()
endif()
if(NOT codes STREQUAL "0;0")
  message(FATAL_ERROR "the two runs ended ${codes}")
endif()
file(READ ${SCRATCH}/first.port first)
file(READ ${SCRATCH}/second.port second)
if(first STREQUAL second)
  message(FATAL_ERROR "both listen servers took UDP port ${first}")
endif()
message("the two listen servers took UDP ports ${first} and ${second}")
file(REMOVE_RECURSE ${SCRATCH})
