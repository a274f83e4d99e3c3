# Every test file includes GoogleTest, and parsing it with the standard headers it draws in was about a sixth
# of compiling a test file under the sanitizers: the checked tree's test programs share one precompiled copy
# of it. With GoogleMock in it too, which most test files don't use, the copy cost more to load than it saved.
# Nothing else goes in: a header that a test file forgot to include would still compile here, and only here.
set(ORVIK_TEST_PCH ${ORVIK_SANITIZE})
# The test files are compiled unoptimised, which takes a third off compiling each under the sanitizers; what
# they test, the libraries, stays optimised as their tests run it. A checked tree that also builds the fuzz
# targets gives coverage to the libraries alone: the tests are no fuzzer's target.
set(ORVIK_TEST_OPTIONS -O0)
if(ORVIK_SANITIZE AND ORVIK_FUZZ)
  list(APPEND ORVIK_TEST_OPTIONS -fno-sanitize=fuzzer-no-link)
endif()
# A test program's files share most of their headers (the fixtures, the module's own, the standard library's),
# and parsing those and generating the same inline code again was most of compiling each file: they are
# compiled this many at a time, as one translation unit a batch (0 or 1: each file alone). Editing one file
# recompiles its batch.
set(ORVIK_TEST_BATCH 16 CACHE STRING "Test files compiled together as one translation unit")
# The checked trees compile a module's library files in batches too (about half the CPU time for the same
# files alone; sixteen at most took a sixth less than eight), as scripts/check-batches plans them each time
# CMake runs: files that declare the same names share no batch, and a CTest test tells when the sources have
# changed so since. Release and fuzzing trees compile each file alone: the programs users run and time are
# built the ordinary way.
if(ORVIK_SANITIZE OR ORVIK_TSAN)
  set(orvik_library_batch_default 16)
else()
  set(orvik_library_batch_default 0)
endif()
set(ORVIK_LIBRARY_BATCH ${orvik_library_batch_default} CACHE STRING
    "Library files compiled together as one translation unit, at most (0 or 1: each file alone)")
set(ORVIK_LIBRARY_BATCHES)
if(ORVIK_LIBRARY_BATCH GREATER 1)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-batches
                          --batches ${ORVIK_LIBRARY_BATCH} ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE plan RESULT_VARIABLE plan_status)
  if(NOT plan_status EQUAL 0)
    message(FATAL_ERROR "scripts/check-batches --batches failed (${plan_status})")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/orvik_library_batches.txt "${plan}")
  # One entry a batch, its files joined by '|'.
  string(REPLACE " " "|" plan "${plan}")
  string(REGEX REPLACE "\n$" "" plan "${plan}")
  string(REPLACE "\n" ";" ORVIK_LIBRARY_BATCHES "${plan}")
endif()
if(ORVIK_TESTS AND ORVIK_TEST_PCH)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/orvik_test_pch.cpp CONTENT "// Owns the test programs' precompiled header.\n")
  add_library(orvik_test_pch OBJECT ${PROJECT_BINARY_DIR}/orvik_test_pch.cpp)
  target_link_libraries(orvik_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(orvik_test_pch PRIVATE <gtest/gtest.h>)
  # The shared header is compiled as the test files are, or GCC drops it for them (clang refuses them).
  target_compile_options(orvik_test_pch PRIVATE ${ORVIK_TEST_OPTIONS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # ccache caches what is compiled with a clang precompiled header only when the header holds no time stamp.
    target_compile_options(orvik_test_pch PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endif()
if(ORVIK_TESTS)
  add_library(orvik_test_main STATIC ${PROJECT_SOURCE_DIR}/cmake/test_main.cpp)
  target_link_libraries(orvik_test_main PUBLIC GTest::gmock GTest::gtest)
endif()

# orvik_add_suites(TARGET MODULE LIVE [GPU [PORTS [ALL_PORTS [SOLO]]]]): registers TARGET's tests with CTest one test suite a test,
# found when CTest runs (cmake/suites.cmake). A process a suite, not a test: starting a checked test program
# and checking it for leaks at its end took longer than most of its tests, five thousand times a run. LIVE is
# a GoogleTest filter of whole suites (Suite.*:Other.*) whose tests are registered one by one, with the label
# "live"; GPU one of suites that start the real client, each taking a slot of the resource "gpu", and PORTS
# one of suites that start a listen server, each taking one of the resource "udp_ports"; ALL_PORTS one of
# suites that take all four of them (those that bind the listen server's ports themselves); SOLO one of
# suites that start the real client and need the software GPU's whole pace.
function(orvik_add_suites target module live)
  set(gpu "${ARGV3}")
  set(ports "${ARGV4}")
  set(all_ports "${ARGV5}")
  set(solo "${ARGV6}")
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${PROJECT_SOURCE_DIR}/cmake/suites.cmake]==])
orvik_add_suites(PROGRAM [==[$<TARGET_FILE:${target}>]==] DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
                 MODULE [==[${module}]==] LIVE [==[${live}]==] GPU [==[${gpu}]==] PORTS [==[${ports}]==]
                 ALL_PORTS [==[${all_ports}]==] SOLO [==[${solo}]==] OUT [==[${list_file}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# orvik_module(NAME DEPS ... [TEST_DEPS ...] [LIVE_TESTS gtest-filter] [GPU_TESTS gtest-filter]
#              [PORT_TESTS gtest-filter] [ALL_PORT_TESTS gtest-filter] [SOLO_TESTS gtest-filter]
#              [UNBATCHED_TESTS file ...] [APART_SOURCES file ...])
# One static library from the module folder's *.cpp files; its *_test.cpp files form one test program,
# each of its test suites registered with CTest as a test (orvik_add_suites). In a checked tree the library
# files are compiled in the batches planned above, but for the APART_SOURCES, which have compile options of
# their own. The tests LIVE_TESTS names carry the label "live": end-to-end runs whose verdict rests on a
# server keeping its pace, which a machine busy with every other test cannot give. They mostly wait on the
# clock, so they run together, first, on an otherwise idle machine (scripts/test: `ctest -L live`, then
# `ctest -LE live`). The suites GPU_TESTS names start the real client, and take a slot of the GPU resource of
# the resource file scripts/test writes; those PORT_TESTS names start a listen server, and take one of the
# listen server's four UDP ports, those ALL_PORT_TESTS names all four. A live suite that any of them names too
# runs whole, as one test: its tests share the one client it starts. The suites SOLO_TESTS names (named in
# none of the others) start the real client and need the software GPU's whole pace, as the stage rows
# labelled "solo" do: each runs whole, with that label instead of "live", alone (RUN_SERIAL, all three GPU
# slots, one port) on six rasteriser threads, in scripts/test's last phase.
# A test program's files are compiled ORVIK_TEST_BATCH at a time as one translation unit (set above), so a
# batch's files share their namespaces, anonymous ones too: the UNBATCHED_TESTS files, compiled alone,
# define helpers under the same names as other test files of the module, or pull a namespace in with
# `using namespace`, whose names another file's helpers would hide (scripts/check-batches finds them).
function(orvik_module name)
  cmake_parse_arguments(M "" "LIVE_TESTS;GPU_TESTS;PORT_TESTS;ALL_PORT_TESTS;SOLO_TESTS" "DEPS;TEST_DEPS;UNBATCHED_TESTS;APART_SOURCES"
                        ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(tests ${sources})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  if(sources AND ORVIK_LIBRARY_BATCHES)
    orvik_planned_batches(sources orvik_${name} "${M_APART_SOURCES}" ${sources})
  endif()
  if(sources)
    add_library(orvik_${name} STATIC ${sources})
    target_include_directories(orvik_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(orvik_${name} PUBLIC ${M_DEPS})
  else()
    add_library(orvik_${name} INTERFACE)
    target_include_directories(orvik_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(orvik_${name} INTERFACE ${M_DEPS})
  endif()
  # The module's test support with bodies (testing/*.cpp): compiled once, as the tests are, into
  # orvik_NAME_testing, instead of into every test file that includes its headers. Every test program and
  # benchmark that links the module links it too (orvik_link_test_support); a fuzz target names it.
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/testing/*.cpp)
  if(support AND (ORVIK_TESTS OR ORVIK_BENCH OR ORVIK_FUZZ))
    add_library(orvik_${name}_testing STATIC ${support})
    target_link_libraries(orvik_${name}_testing PUBLIC orvik_${name} ${M_TEST_DEPS} orvik_testkit GTest::gtest)
    # Support that builds on another module's (a script runner on the server fixture) links after it.
    foreach(dep IN LISTS M_DEPS M_TEST_DEPS)
      if(dep MATCHES "^orvik_")
        target_link_libraries(orvik_${name}_testing PUBLIC $<TARGET_NAME_IF_EXISTS:${dep}_testing>)
      endif()
    endforeach()
    if(ORVIK_TEST_PCH)
      target_precompile_headers(orvik_${name}_testing REUSE_FROM orvik_test_pch)
      target_compile_options(orvik_${name}_testing PRIVATE ${ORVIK_TEST_OPTIONS})
    endif()
  endif()
  if(ORVIK_TESTS AND tests AND (NOT ORVIK_TEST_FILTER OR name MATCHES "${ORVIK_TEST_FILTER}"))
    add_executable(orvik_${name}_test)
    set(unbatched)
    foreach(file IN LISTS M_UNBATCHED_TESTS)
      get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(NOT EXISTS ${file})
        message(FATAL_ERROR "orvik_${name}: UNBATCHED_TESTS names ${file}, which does not exist")
      endif()
      list(APPEND unbatched ${file})
    endforeach()
    set_target_properties(orvik_${name}_test PROPERTIES ORVIK_UNBATCHED_TESTS "${unbatched}")
    orvik_add_tests(orvik_${name}_test ${tests})
    set_property(GLOBAL APPEND PROPERTY ORVIK_TEST_PROGRAMS orvik_${name}_test)
    set_property(GLOBAL APPEND PROPERTY ORVIK_TEST_SUPPORT_USERS orvik_${name}_test)
    target_link_libraries(orvik_${name}_test PRIVATE orvik_${name} ${M_TEST_DEPS} orvik_testkit orvik_test_main)
    target_compile_definitions(orvik_${name}_test PRIVATE ORVIK_MODULE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    if(ORVIK_TEST_PCH)
      target_precompile_headers(orvik_${name}_test REUSE_FROM orvik_test_pch)
      target_compile_options(orvik_${name}_test PRIVATE ${ORVIK_TEST_OPTIONS})
    endif()
    orvik_add_suites(orvik_${name}_test ${name} "${M_LIVE_TESTS}" "${M_GPU_TESTS}" "${M_PORT_TESTS}"
                     "${M_ALL_PORT_TESTS}" "${M_SOLO_TESTS}")
  endif()
endfunction()

# orvik_add_tests(TARGET FILE ...): adds test files to a module's test program, ORVIK_TEST_BATCH of them at a
# time, the rest (its UNBATCHED_TESTS) as they are.
function(orvik_add_tests target)
  get_target_property(unbatched ${target} ORVIK_UNBATCHED_TESTS)
  orvik_batch_sources(sources ${target} ${ORVIK_TEST_BATCH} "${unbatched}" ${ARGN})
  target_sources(${target} PRIVATE ${sources})
endfunction()

# orvik_batch_sources(OUT TARGET SIZE APART FILE ...): sets OUT to the files to compile for TARGET: the FILEs in
# name order, SIZE of them at a time compiled as one (orvik_batch_file), but for those in the list APART,
# which stay as they are (as does a batch of one).
function(orvik_batch_sources out target size apart)
  set(files ${ARGN})
  list(SORT files)
  set(sources)
  set(batched)
  foreach(file IN LISTS files)
    if(size GREATER 1 AND NOT file IN_LIST apart)
      list(APPEND batched ${file})
    else()
      list(APPEND sources ${file})
    endif()
  endforeach()
  while(batched)
    set(batch)
    foreach(slot RANGE 1 ${size})
      if(NOT batched)
        break()
      endif()
      list(POP_FRONT batched file)
      list(APPEND batch ${file})
    endforeach()
    orvik_batch_file(file ${target} ${batch})
    list(APPEND sources ${file})
  endwhile()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# orvik_planned_batches(OUT TARGET APART FILE ...): OUT gets the library files of TARGET's module compiled in
# the batches ORVIK_LIBRARY_BATCHES plans, but for the file names APART lists; the rest stay as they are.
function(orvik_planned_batches out target apart)
  set(files ${ARGN})
  set(kept)
  foreach(file IN LISTS apart)
    list(APPEND kept ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(sources)
  foreach(entry IN LISTS ORVIK_LIBRARY_BATCHES)
    string(REPLACE "|" ";" planned "${entry}")
    list(GET planned 0 first)
    get_filename_component(first_folder ${first} DIRECTORY)
    if(NOT first_folder STREQUAL folder)
      continue()
    endif()
    set(batch)
    foreach(file IN LISTS planned)
      set(file ${PROJECT_SOURCE_DIR}/${file})
      if(file IN_LIST files AND NOT file IN_LIST kept)
        list(APPEND batch ${file})
        list(REMOVE_ITEM files ${file})
      endif()
    endforeach()
    if(batch)
      orvik_batch_file(file ${target} ${batch})
      list(APPEND sources ${file})
    endif()
  endforeach()
  set(${out} ${sources} ${files} PARENT_SCOPE)
endfunction()

# orvik_batch_file(OUT TARGET FILE ...): OUT is a generated file that includes the FILEs (or the one FILE
# itself). It names them from src/, not by their absolute path (as CMake's own unity build would), so that the
# same sources in two checkouts still share their compiled objects in ccache. TARGET may not exist yet; its
# batches are counted apart from every other target's.
function(orvik_batch_file out target)
  list(LENGTH ARGN count)
  if(count EQUAL 1)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  get_property(batch_count GLOBAL PROPERTY ORVIK_BATCHES_${target})
  if(NOT batch_count)
    set(batch_count 0)
  endif()
  set(text "// Generated by orvik_batch_file (cmake/orvik.cmake): these files compile as one.\n")
  foreach(file IN LISTS ARGN)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR}/src ${file})
    string(APPEND text "#include \"${name}\"\n")
  endforeach()
  set(batch_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batch_${batch_count}.cpp)
  file(CONFIGURE OUTPUT ${batch_file} CONTENT "${text}" @ONLY)
  math(EXPR batch_count "${batch_count} + 1")
  set_property(GLOBAL PROPERTY ORVIK_BATCHES_${target} ${batch_count})
  set(${out} ${batch_file} PARENT_SCOPE)
endfunction()

# orvik_bench(NAME SOURCES ... DEPS ...): one Google Benchmark program under bench/.
function(orvik_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(orvik_bench_${name} ${B_SOURCES})
  target_link_libraries(orvik_bench_${name} PRIVATE ${B_DEPS} benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY ORVIK_TEST_SUPPORT_USERS orvik_bench_${name})
  if(ORVIK_SANITIZE)
    # CTest runs no benchmark, and one timed under the sanitizers would tell nothing: the checked tree (that of
    # scripts/test) builds them only so that none stops compiling or linking unseen, and so as cheaply as it
    # can, unoptimised and uninstrumented, which halves their cost there. They still link with the checked
    # libraries and the sanitizers' runtimes.
    target_compile_options(orvik_bench_${name} PRIVATE -O0 -g0 -fno-sanitize=all)
  endif()
endfunction()

# Links every program that ORVIK_TEST_SUPPORT_USERS lists (the test programs and benchmarks) with the test
# support (orvik_NAME_testing) of each module it links, directly or through other modules: a test that
# includes a fixture through another module's test header needs its bodies too. Called once every target
# exists.
function(orvik_link_test_support)
  get_property(programs GLOBAL PROPERTY ORVIK_TEST_SUPPORT_USERS)
  foreach(program IN LISTS programs)
    get_target_property(queue ${program} LINK_LIBRARIES)
    set(seen)
    set(support)
    while(queue)
      list(POP_FRONT queue library)
      if(NOT library MATCHES "^orvik_" OR library IN_LIST seen OR NOT TARGET ${library})
        continue()
      endif()
      list(APPEND seen ${library})
      if(TARGET ${library}_testing AND NOT ${library}_testing STREQUAL program)
        list(APPEND support ${library}_testing)
      endif()
      get_target_property(type ${library} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(next ${library} INTERFACE_LINK_LIBRARIES)
      else()
        get_target_property(next ${library} LINK_LIBRARIES)
      endif()
      if(next)
        list(APPEND queue ${next})
      endif()
    endwhile()
    if(support)
      target_link_libraries(${program} PRIVATE ${support})
    endif()
  endforeach()
endfunction()
