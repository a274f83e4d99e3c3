# 64 input events a frame routed through the production routing on the real input state and shell: to the
# game's binds, and typed into an open menu.
orvik_bench(client_route SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_route_bench.cpp DEPS orvik_client_app orvik_client_shell orvik_client_ui orvik_client_input orvik_testkit GTest::gtest)
