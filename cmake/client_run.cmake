# Included by a test script that runs the built client once in its scratch home (scratch_home.cmake):
#
#   client_run(fx.json --fx-selftest)   # CLIENT with these words, --install INSTALL and --out SCRATCH/out
#   ...                                 # the script's own checks append to `faults`
#   client_verdict()                    # fails with the faults and the client's standard error, or tidies
#
# client_run prints how long the run took and sets `code`, `out` and `err` as the run left them, `report` to
# the text of the report file the client wrote into its --out folder (empty when it wrote none), and
# `faults` to the first faults: an exit code other than 0, no report file.
macro(client_run report_file)
  string(TIMESTAMP began "%s")
  execute_process(COMMAND ${CLIENT} ${ARGN} --install ${INSTALL} --out ${SCRATCH}/out WORKING_DIRECTORY ${SCRATCH}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(TIMESTAMP ended "%s")
  math(EXPR took "${ended} - ${began}")
  message("the run took ${took} s")
  set(faults)
  if(NOT code STREQUAL "0")
    list(APPEND faults "orvik exited with ${code}, not 0")
  endif()
  set(report "")
  if(EXISTS ${SCRATCH}/out/${report_file})
    file(READ ${SCRATCH}/out/${report_file} report)
  else()
    list(APPEND faults "no ${report_file} in ${SCRATCH}/out")
  endif()
endmacro()

macro(client_verdict)
  if(faults)
    list(JOIN faults "; " text)
    message(FATAL_ERROR "${text}\nstandard error:\n${err}")
  endif()
  file(REMOVE_RECURSE ${SCRATCH})
endmacro()
