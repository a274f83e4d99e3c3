# Run by CTest before it runs a test program's tests (see orvik_add_suites in cmake/orvik.cmake): registers one
# test a test suite of the program, which runs that suite's tests in one process, and one test a test of the
# live suites. The list is read from the program again only when the program, this script or its arguments
# have changed since the list was written.
#
# Arguments: PROGRAM, its working DIR, its MODULE (which names the tests: MODULE/Suite, since one suite name
# can appear in two modules), LIVE (a GoogleTest filter of whole suites, Suite.*:Other.*, whose tests carry the
# label "live"; one that GPU or PORTS names too is one test, its tests sharing what it starts), GPU and PORTS (ones of whole suites that take a slot of the resource "gpu" or "udp_ports"), ALL_PORTS (ones that take all four "udp_ports"),
# SOLO (ones of live suites that need the software GPU's whole pace: each one test, labelled "solo", alone on
# all three GPU slots and six rasteriser threads) and OUT (the list written).
cmake_policy(VERSION 3.25)

# Appends to `text` in the caller the test NAME that runs the program's tests FILTER, with more PROPERTIES.
macro(orvik_suite_test name filter properties)
  string(APPEND text "add_test([==[${name}]==] [==[${S_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
                     "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${S_DIR}]==] "
                     "SKIP_RETURN_CODE 77 ${properties})\n")
endmacro()

function(orvik_add_suites)
  cmake_parse_arguments(S "" "PROGRAM;DIR;MODULE;LIVE;GPU;PORTS;ALL_PORTS;SOLO;OUT" "" ${ARGN})
  if(NOT EXISTS "${S_PROGRAM}")
    # What GoogleTest's discovery does too: a test that fails, so that a program not built is not silent.
    add_test("${S_MODULE}_NOT_BUILT" "${S_PROGRAM}")
    return()
  endif()
  # Written again too when this script or its caller (which CMake writes anew when the arguments change) is.
  if(EXISTS "${S_OUT}" AND NOT "${S_PROGRAM}" IS_NEWER_THAN "${S_OUT}"
     AND NOT "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" IS_NEWER_THAN "${S_OUT}"
     AND NOT "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${S_OUT}")
    include("${S_OUT}")
    return()
  endif()
  execute_process(COMMAND "${S_PROGRAM}" --gtest_list_tests WORKING_DIRECTORY "${S_DIR}" TIMEOUT 60
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${S_OUT}")
    message(FATAL_ERROR "${S_PROGRAM} --gtest_list_tests failed (${status}):\n${listing}${errors}")
  endif()
  string(REPLACE ":" ";" live "${S_LIVE}")
  list(TRANSFORM live REPLACE "\\.\\*$" "")
  foreach(resource gpu ports all_ports solo)
    string(TOUPPER ${resource} argument)
    string(REPLACE ":" ";" ${resource} "${S_${argument}}")
    list(TRANSFORM ${resource} REPLACE "\\.\\*$" "")
  endforeach()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(text "")
  set(suite "")
  set(tests "")
  # A suite is "Name." (a typed one "Name/0.  # TypeParam = ..."), each of its tests an indented line after it.
  foreach(line IN LISTS lines ITEMS "Z.")
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      if(NOT suite STREQUAL "")
        list(FIND live "${suite}" at)
        set(groups)
        if("${suite}" IN_LIST gpu)
          list(APPEND groups gpu:1)
        endif()
        if("${suite}" IN_LIST ports)
          list(APPEND groups udp_ports:1)
        elseif("${suite}" IN_LIST all_ports)
          list(APPEND groups udp_ports:4)
        endif()
        # Like the stage rows of the label: the whole of the software GPU, with the machine to itself.
        if("${suite}" IN_LIST solo)
          set(groups gpu:3 udp_ports:1)
        endif()
        if(at EQUAL -1 OR groups)
          # More tests first: the longest runs start while there are still others to fill the cores.
          list(LENGTH tests count)
          set(properties "COST ${count}")
          if(groups)
            list(JOIN groups "," groups)
            string(APPEND properties " RESOURCE_GROUPS ${groups}")
          endif()
          # A live suite that starts the real client shares one launch among its tests: it runs whole.
          if("${suite}" IN_LIST solo)
            string(APPEND properties " LABELS solo RUN_SERIAL ON ENVIRONMENT LP_NUM_THREADS=6")
          elseif(NOT at EQUAL -1)
            string(APPEND properties " LABELS live")
          endif()
          orvik_suite_test("${S_MODULE}/${suite}" "${suite}.*" "${properties}")
        else()
          # The live tests mostly wait on the clock: one at a time in a suite, they would wait in turn.
          foreach(test IN LISTS tests)
            orvik_suite_test("${S_MODULE}/${suite}.${test}" "${suite}.${test}" "LABELS live")
          endforeach()
        endif()
      endif()
      set(suite "${CMAKE_MATCH_1}")
      set(tests "")
    elseif(line MATCHES "^  ([^ ]+)")
      list(APPEND tests "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(WRITE "${S_OUT}" "${text}")
  include("${S_OUT}")
endfunction()
