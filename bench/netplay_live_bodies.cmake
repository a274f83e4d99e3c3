# 64 player bodies of the model library animated and posed into the netplay's draw list, as snapshot
# application does every frame, beside the model library's own posing into part lists it keeps.
orvik_bench(netplay_live_bodies SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netplay_live_bodies_bench.cpp
            DEPS orvik_client_netplay_live orvik_client_models orvik_content orvik_sim_playeranim orvik_sim_skel
                 orvik_testkit orvik_testkit_content)
