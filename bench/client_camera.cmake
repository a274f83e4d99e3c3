# The third-person camera of a frame through the game state's box trace, beside the two box traces alone
# that any camera pulled in front of walls must make.
orvik_bench(client_camera SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_camera_bench.cpp
            DEPS orvik_client_hud orvik_client_netplay orvik_sim orvik_sim_cm orvik_sim_skel orvik_assets_zone
                 orvik_testkit_clipmap orvik_testkit)
