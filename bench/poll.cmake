# The server's network poll: 1,024 client datagrams from 64 clients, and 1,024 wrong-password connects from
# 1,024 addresses, beside the intake alone; the state document with 64 clients and 1,000 entities beside
# its clients section.
orvik_bench(poll SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/poll_bench.cpp
            DEPS orvik_server orvik_server_net orvik_net orvik_testkit)
