# The netplay statistics report on a busy netplay (10,000 command samples, 5,000 eye samples, 200 impacts, 50
# effect names), as a pending driver wait builds it every frame; beside copying a finished report, and a report
# after ten new command samples (each put in its place in the ascending list as it arrives).
orvik_bench(netplay_stats SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netplay_stats_bench.cpp
            DEPS orvik_client_netplay orvik_testkit orvik_testkit_content orvik_testkit_clipmap orvik_testkit_weapon)
