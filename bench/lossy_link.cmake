# The impaired datagram link: a send of 1,200 bytes clean and with the loopback stage's impairment, beside a
# plain UDP socket's send; and the comparison of two 32-entity snapshot frames.
orvik_bench(lossy_link SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lossy_link_bench.cpp
            DEPS orvik_harness_netclient orvik_net orvik_testkit)
