# One stage through the real program, as CI runs it: `orvik-harness run --stage STAGE` in a scratch home
# with no install and no client named, then its exit code and the status line it printed for the stage.
#
#   cmake -DHARNESS=... -DSTAGE=selftest-hang -DEXIT=1 -DEXPECT="selftest-hang: Hung" -DSCRATCH=... [-DALLOW_SKIP=ON]
#     -P run_stage_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/tmp)
set(ENV{HOME} ${SCRATCH})
set(ENV{XDG_CONFIG_HOME} ${SCRATCH}/config)
set(ENV{TMPDIR} ${SCRATCH}/tmp)
set(ENV{ORVIK_LOG_DIR} ${SCRATCH}/logs)
unset(ENV{VEXA_PATH})
unset(ENV{ORVIK_CLIENT})
unset(ENV{ORVIK_LOG})
unset(ENV{LOG_FILTER})
set(words run --no-prompt --stage ${STAGE} --out ${SCRATCH}/out)
if(ALLOW_SKIP)
  list(APPEND words --allow-skip ${STAGE})
endif()
execute_process(COMMAND ${HARNESS} ${words} WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE code OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
message("${out}${err}")
if(NOT code STREQUAL "${EXIT}")
  message(FATAL_ERROR "orvik-harness exited with ${code}, not ${EXIT}")
endif()
string(FIND "${out}" "[1/1] ${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no line \"[1/1] ${EXPECT}\" in what orvik-harness printed")
endif()
file(REMOVE_RECURSE ${SCRATCH})
