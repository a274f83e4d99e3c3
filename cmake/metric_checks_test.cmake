# The metric checks of the test scripts (metric_checks.cmake) on a report of known numbers: each row is
# "check|the fault it gives", the fault empty when the check holds.
#
#   cmake -P metric_checks_test.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/metric_checks.cmake)

set(report [=[{"tiny": 1e-07, "spread": 42.49852752685547, "clipped": 0.02, "big": 2.5e3, "below": -0.5,
               "whole": 6, "none": null, "list": [], "deep": {"count": 4}}]=])
set(rows
  "tiny<=1|" "tiny>0|" "tiny=0|metric tiny is 9.9999999999999995e-08, want =0"
  "spread>=20|" "spread<=60|" "spread>42.5|metric spread is 42.498527526855469, want >42.5"
  "clipped<=0.02|" "clipped<0.02|metric clipped is 0.02, want <0.02"
  "big=2500|" "big<2500|metric big is 2500.0, want <2500"
  "below<0|" "below>=-0.5|" "below>-0.5|metric below is -0.5, want >-0.5"
  "whole=6|" "whole=6.000|" "whole>=6.5|metric whole is 6, want >=6.5" "whole>=-7|" "whole<60|"
  "below<-0.25|" "below>-1|" "below<-1|metric below is -0.5, want <-1" "tiny>-0|"
  "none|" "none>0|metric none is , not a number" "list>0|metric list is [], not a number"
  "absent|metric absent is missing" "absent>=1|metric absent is missing")
set(failed)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 check)
  list(LENGTH fields count)
  set(want "")
  if(count GREATER 1)
    list(GET fields 1 want)
  endif()
  set(faults)
  metric_faults("${report}" "${check}" faults)
  if(NOT "${faults}" STREQUAL "${want}")
    list(APPEND failed "${check} gave \"${faults}\", want \"${want}\"")
  endif()
endforeach()
# The keys lead into an inner object.
set(faults)
metric_faults("${report}" "count=4;count>4" faults deep)
if(NOT "${faults}" STREQUAL "metric count is 4, want >4")
  list(APPEND failed "deep checks gave \"${faults}\"")
endif()
if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}")
endif()
