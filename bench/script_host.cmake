# Builtin calls through the script host side by side with Lua 5.4 calling C functions.
find_path(ORVIK_LUA54_INCLUDE lua.h PATHS /usr/include/lua5.4 NO_DEFAULT_PATH)
find_library(ORVIK_LUA54_LIBRARY NAMES lua5.4)
if(ORVIK_LUA54_INCLUDE AND ORVIK_LUA54_LIBRARY)
  orvik_bench(script_host SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_host_bench.cpp
              DEPS orvik_server_script orvik_gsc orvik_testkit ${ORVIK_LUA54_LIBRARY})
  # The snippet runner stands on the test server fixture, which reports through GoogleTest.
  target_link_libraries(orvik_bench_script_host PRIVATE GTest::gtest)
  target_include_directories(orvik_bench_script_host PRIVATE ${ORVIK_LUA54_INCLUDE})
else()
  message(STATUS "Lua 5.4 not found (liblua5.4-dev): the script host benchmark is not built")
endif()
