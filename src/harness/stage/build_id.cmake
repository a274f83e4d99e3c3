# Writes OUTPUT, the source of harness::build_id(), from the git tree at SOURCE_DIR: the short commit hash,
# "-dirty" when `git status --porcelain` lists anything, "unknown" outside a git tree. Run at every build;
# the file is rewritten only when the id changes, so an unchanged tree recompiles nothing.
set(id unknown)
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                  RESULT_VARIABLE head_result OUTPUT_VARIABLE head ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(head_result EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    set(id ${head})
    # No optional locks: a build must not hold the index while someone commits.
    execute_process(COMMAND ${GIT_PROGRAM} --no-optional-locks -C ${SOURCE_DIR} status --porcelain
                    RESULT_VARIABLE status_result OUTPUT_VARIABLE changes ERROR_QUIET)
    if(status_result EQUAL 0 AND NOT changes STREQUAL "")
      set(id ${head}-dirty)
    endif()
  endif()
endif()

set(content "// Written by build_id.cmake at every build; do not edit.\n#include \"harness/stage/run.h\"\n\nnamespace harness {\n\nstd::string_view build_id() { return \"${id}\"; }\n\n}  // namespace harness\n")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
