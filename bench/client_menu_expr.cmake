# Menu expressions: one evaluation of a 15-node tree that reads a dvar, beside the same expression in Lua 5.4;
# and the cell texts a server-list box asks for in one painted frame.
find_path(ORVIK_LUA54_INCLUDE lua.h PATHS /usr/include/lua5.4 NO_DEFAULT_PATH)
find_library(ORVIK_LUA54_LIBRARY NAMES lua5.4)
if(ORVIK_LUA54_INCLUDE AND ORVIK_LUA54_LIBRARY)
  orvik_bench(client_menu_expr SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_menu_expr_bench.cpp
              DEPS orvik_client_ui_expr orvik_client_shell orvik_client_input orvik_testkit ${ORVIK_LUA54_LIBRARY})
  target_include_directories(orvik_bench_client_menu_expr PRIVATE ${ORVIK_LUA54_INCLUDE})
else()
  message(STATUS "Lua 5.4 not found (liblua5.4-dev): the menu expression benchmark is not built")
endif()
