# The school server under a room's load: headless pupil computers, the
# storm of sixty at once, a school year's records pulled back. Included
# by bench/ and by the network tests (tests/school/netcut.cmake), once.
include_guard(GLOBAL)
if(NOT KOUSUAN_SCHOOL)
  return()
endif()

find_package(SQLite3 REQUIRED)
add_library(room_bench_parts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/room_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room_records.cpp
)
target_include_directories(room_bench_parts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(room_bench_parts PUBLIC SQLite::SQLite3)

add_executable(room_client ${CMAKE_CURRENT_LIST_DIR}/room_client.cpp)
target_link_libraries(room_client PRIVATE room_bench_parts kousuan_school PkgConfig::LIBPQ)

# The servers come from the tests' harness, built here from its source so
# that the benchmarks need no test build.
add_library(room_bench_server STATIC
  ${CMAKE_CURRENT_LIST_DIR}/room_cluster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room_storm.cpp
  ${CMAKE_SOURCE_DIR}/tests/server/pgcluster.cpp
)
target_include_directories(room_bench_server PUBLIC ${CMAKE_SOURCE_DIR}/tests/server)
target_link_libraries(room_bench_server PUBLIC room_bench_parts PkgConfig::LIBPQ)
add_dependencies(room_bench_server room_client kousuan-server)

add_executable(room_storm ${CMAKE_CURRENT_LIST_DIR}/room_storm_main.cpp)
target_link_libraries(room_storm PRIVATE room_bench_server)
target_compile_definitions(room_storm PRIVATE KOUSUAN_SERVER="$<TARGET_FILE:kousuan-server>"
  ROOM_CLIENT="$<TARGET_FILE:room_client>")

add_executable(room_year ${CMAKE_CURRENT_LIST_DIR}/room_year.cpp)
target_link_libraries(room_year PRIVATE room_bench_server kousuan_school)
target_compile_definitions(room_year PRIVATE KOUSUAN_SERVER="$<TARGET_FILE:kousuan-server>")
