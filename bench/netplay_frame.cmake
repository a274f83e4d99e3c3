# One netplay frame on the predicted path with recording stand-ins and a 24-player snapshot, nothing to
# replay, beside the same stand-ins called alone in the frame's order.
orvik_bench(netplay_frame SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netplay_frame_bench.cpp
            DEPS orvik_client_netplay orvik_net orvik_testkit_clipmap orvik_testkit_content orvik_testkit_weapon orvik_testkit)
