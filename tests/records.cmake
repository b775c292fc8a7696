# The records: their rules without a file, and the SQLite store against real
# files, with a writer child the tests kill, fill up and run twice at once
# (POSIX processes and limits: not in the Windows build).
find_package(SQLite3 REQUIRED)
add_executable(records_tests records_test.cpp classview_test.cpp)
target_link_libraries(records_tests PRIVATE kousuan_sqlitestore SQLite::SQLite3 GTest::gtest_main)
if(NOT WIN32)
  target_sources(records_tests PRIVATE store_test.cpp)
  add_executable(records_writer records_writer.cpp)
  target_link_libraries(records_writer PRIVATE kousuan_sqlitestore)
  target_compile_definitions(records_tests PRIVATE RECORDS_WRITER="$<TARGET_FILE:records_writer>")
  add_dependencies(records_tests records_writer)
endif()
if(NOT CMAKE_CROSSCOMPILING)
  gtest_discover_tests(records_tests DISCOVERY_MODE PRE_TEST)
endif()
# The review deal by topic.
target_sources(records_tests PRIVATE review_topic_test.cpp)
