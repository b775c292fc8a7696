# The school server under faults of the network and of the room: sixty
# pupil computers with the server killed under them, and the network cut
# and mended (root only: a network namespace and a veth pair of the test's
# own). The headless pupil computer and the servers come from bench/.
include(${CMAKE_SOURCE_DIR}/bench/room.cmake)

add_executable(netcut_tests school/netcut_storm_test.cpp school/netcut_test.cpp)
target_link_libraries(netcut_tests PRIVATE room_bench_server kousuan_school GTest::gtest_main)
target_include_directories(netcut_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/school)
target_compile_definitions(netcut_tests PRIVATE KOUSUAN_SERVER="$<TARGET_FILE:kousuan-server>"
  ROOM_CLIENT="$<TARGET_FILE:room_client>")
add_dependencies(netcut_tests room_client kousuan-server)
if(NOT CMAKE_CROSSCOMPILING)
  gtest_discover_tests(netcut_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS server TIMEOUT 300)
endif()
