# The school client: the outbox, the sender and the PostgreSQL store.

# The sender against a fake server.
add_executable(school_tests school/sender_test.cpp school/ca_test.cpp)
target_link_libraries(school_tests PRIVATE kousuan_school kousuan_server_parts GTest::gtest_main)
target_include_directories(school_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/school)
if(NOT CMAKE_CROSSCOMPILING)
  gtest_discover_tests(school_tests DISCOVERY_MODE PRE_TEST)
endif()

# Against a real PostgreSQL of each test's own (tests/server/pgcluster.h),
# set up by kousuan-server, with a pupil computer in a child process that
# the tests kill.
add_executable(school_sender_child school/sender_child.cpp)
target_link_libraries(school_sender_child PRIVATE kousuan_school)
add_executable(school_server_tests school/pgserver_test.cpp school/schoolcluster.cpp school/schoolcluster.h)
target_link_libraries(school_server_tests PRIVATE kousuan_school kousuan_pgtest kousuan_server_parts
  SQLite::SQLite3 GTest::gtest_main)
target_include_directories(school_server_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/school
  ${CMAKE_SOURCE_DIR}/server)
target_link_libraries(school_server_tests PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(school_server_tests PRIVATE SENDER_CHILD="$<TARGET_FILE:school_sender_child>"
  KOUSUAN_ROOM_MODULE="$<TARGET_FILE:kousuan_room>" KOUSUAN_SERVER="$<TARGET_FILE:kousuan-server>")
add_dependencies(school_server_tests school_sender_child kousuan_room kousuan-server)
if(NOT CMAKE_CROSSCOMPILING)
  gtest_discover_tests(school_server_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS server)
endif()

# The teacher's client against a real PostgreSQL of each test's own.
add_executable(school_teacher_tests school/teacher_test.cpp school/schoolcluster.cpp school/schoolcluster.h)
target_link_libraries(school_teacher_tests PRIVATE kousuan_school kousuan_pgtest kousuan_server_parts
  GTest::gtest_main ${CMAKE_DL_LIBS})
target_include_directories(school_teacher_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/school ${CMAKE_SOURCE_DIR}/server)
target_compile_definitions(school_teacher_tests PRIVATE KOUSUAN_ROOM_MODULE="$<TARGET_FILE:kousuan_room>"
  KOUSUAN_SERVER="$<TARGET_FILE:kousuan-server>")
add_dependencies(school_teacher_tests kousuan_room kousuan-server)
if(NOT CMAKE_CROSSCOMPILING)
  gtest_discover_tests(school_teacher_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS server)
endif()
