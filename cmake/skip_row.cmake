# Included by a test script whose row needs what a machine may lack (the GPU driver, a display):
# skip_row(reason) prints ORVIK_STAGE_SKIPPED with the reason, which the row's SKIP_REGULAR_EXPRESSION finds,
# and empties SCRATCH; in CI, where the row must run, it fails instead. The caller returns after it.
function(skip_row reason)
  if(NOT "$ENV{CI}" STREQUAL "")
    message(FATAL_ERROR "${reason} (in CI the row must run)")
  endif()
  message("ORVIK_STAGE_SKIPPED: ${reason}")
  file(REMOVE_RECURSE ${SCRATCH})
  # A script cannot choose its exit code before CMake 3.29.
endfunction()
