# One steady game frame of the running client on the real modules (the netplay frame with its production
# services, the model library's bodies, the HUD refresh, the bodies as the renderer's model draws) while
# the dedicated server's rules play mp_tiny with two bots on loopback, the server's own frame untimed; and
# the model draws refilled in place beside a list made anew each frame.
orvik_bench(client_game_frame SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_game_frame_bench.cpp
            DEPS orvik_client_app orvik_client_loader orvik_client_input orvik_client_netplay_live orvik_platform orvik_server orvik_server_net orvik_server_main orvik_testkit orvik_testkit_install
                 orvik_testkit_content)
