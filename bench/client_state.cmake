# The client's state document on a busy client (400 dvars, 60 binds, 3 menus of 40 items, 24 players,
# 300 entities, a full statistics report), as a pending wait builds it every frame, beside copying the
# neighbours' sections alone (what the document adds is its own sections and the member inserts).
orvik_bench(client_state SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_state_bench.cpp DEPS orvik_client_app orvik_client_input orvik_testkit)
