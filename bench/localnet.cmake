# The in-process datagram network: a delivery of 1,400 bytes beside a bare inbox push (the floor) and a loopback
# UDP send and receive; four senders to four receivers beside one.
orvik_bench(localnet SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/localnet_bench.cpp
            DEPS orvik_harness_localnet orvik_net orvik_testkit)
