# The navigation build of the arena and the large map, and path queries beside Boost.Graph's A*.
find_path(ORVIK_BOOST_GRAPH_INCLUDE boost/graph/astar_search.hpp)
if(ORVIK_BOOST_GRAPH_INCLUDE)
  orvik_bench(nav SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/nav_bench.cpp
              DEPS orvik_nav orvik_sim orvik_testkit orvik_testkit_nav)
  target_include_directories(orvik_bench_nav SYSTEM PRIVATE ${ORVIK_BOOST_GRAPH_INCLUDE})
else()
  message(STATUS "Boost.Graph not found (libboost-graph-dev): the navigation benchmark is not built")
endif()
