# The script runner for whole-process comparisons with other interpreters (scripts/bench-vm), and the
# check that fused and plain code print the same for every program of the script set.
add_executable(orvik_gsc_run ${CMAKE_CURRENT_SOURCE_DIR}/gsc_run.cpp)
target_link_libraries(orvik_gsc_run PRIVATE orvik_gsc orvik_platform)
if(ORVIK_TESTS)
  file(GLOB orvik_gsc_bench_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gsc_scripts/*.gsc)
  add_test(NAME gsc_script_set_fused_and_plain_agree COMMAND orvik_gsc_run --check ${orvik_gsc_bench_scripts})
  # The whole script set twice over, on the checked tree's unoptimised interpreter when it carries the fuzz
  # targets: among the longest tests, so it starts first (the suites cost their number of tests).
  set_tests_properties(gsc_script_set_fused_and_plain_agree PROPERTIES COST 1000)
endif()
