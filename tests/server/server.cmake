# kousuan-server against a real PostgreSQL the tests start themselves.

# The harness: a cluster of the test's own (initdb, pg_ctl on a free
# loopback port) and a tiny libpq session; other test programs link it.
add_library(kousuan_pgtest STATIC server/pgcluster.cpp server/pgcluster.h)
target_include_directories(kousuan_pgtest PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/server)
target_link_libraries(kousuan_pgtest PUBLIC PkgConfig::LIBPQ)

add_executable(server_tests server/server_test.cpp)
target_link_libraries(server_tests PRIVATE kousuan_pgtest kousuan_server_admin GTest::gtest_main)
target_compile_definitions(server_tests PRIVATE KOUSUAN_SERVER="$<TARGET_FILE:kousuan-server>")
add_dependencies(server_tests kousuan-server)
if(NOT CMAKE_CROSSCOMPILING)
  gtest_discover_tests(server_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS server)
endif()
