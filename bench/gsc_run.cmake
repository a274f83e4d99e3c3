# The script runner for whole-process comparisons with other interpreters (scripts/bench-vm), and the
# check that fused and plain code print the same for each program of the script set.
add_executable(orvik_gsc_run ${CMAKE_CURRENT_SOURCE_DIR}/gsc_run.cpp)
target_link_libraries(orvik_gsc_run PRIVATE orvik_gsc orvik_platform)
if(ORVIK_TESTS)
  file(GLOB orvik_gsc_bench_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gsc_scripts/*.gsc)
  # A test a script, so that they run side by side, first (the suites cost their number of tests): on the
  # checked tree's unoptimised interpreter (when it carries the fuzz targets) the whole set in one test took
  # 107 s, CTest's longest.
  foreach(script IN LISTS orvik_gsc_bench_scripts)
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME gsc_script_${name}_fused_and_plain_agree COMMAND orvik_gsc_run --check ${script})
    set_tests_properties(gsc_script_${name}_fused_and_plain_agree PROPERTIES COST 1000)
  endforeach()
endif()
