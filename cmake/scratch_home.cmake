# Included by a test script that runs one of the programs: empties SCRATCH (a folder with tmp in it) and
# points the child's home, configuration, temporary and log folders into it, and clears the install and log
# filter it would otherwise take from the caller's environment.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/tmp)
set(ENV{HOME} ${SCRATCH})
set(ENV{XDG_CONFIG_HOME} ${SCRATCH}/config)
set(ENV{TMPDIR} ${SCRATCH}/tmp)
set(ENV{ORVIK_LOG_DIR} ${SCRATCH}/logs)
foreach(variable VEXA_PATH ORVIK_LOG LOG_FILTER)
  unset(ENV{${variable}})
endforeach()
