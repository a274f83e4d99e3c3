# The script VM side by side with Lua 5.4 on the same small programs.
find_path(ORVIK_LUA54_INCLUDE lua.h PATHS /usr/include/lua5.4 NO_DEFAULT_PATH)
find_library(ORVIK_LUA54_LIBRARY NAMES lua5.4)
if(ORVIK_LUA54_INCLUDE AND ORVIK_LUA54_LIBRARY)
  orvik_bench(gsc_vm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gsc_vm_bench.cpp DEPS orvik_gsc orvik_util ${ORVIK_LUA54_LIBRARY})
  target_include_directories(orvik_bench_gsc_vm PRIVATE ${ORVIK_LUA54_INCLUDE})
else()
  message(STATUS "Lua 5.4 not found (liblua5.4-dev): the script VM benchmark is not built")
endif()
