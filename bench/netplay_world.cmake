# The world presentation step with 60 missiles in flight and 40 surface sounds against recording stand-ins
# that record nothing, beside the same stand-in calls made alone.
orvik_bench(netplay_world SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netplay_world_bench.cpp
            DEPS orvik_client_netplay orvik_net orvik_testkit_clipmap orvik_testkit_content orvik_testkit_weapon orvik_testkit)
