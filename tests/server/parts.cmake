# Rosters, certificates and the room file, without a server. The certificate
# tests check with OpenSSL's own verification and, independently, with its
# command-line tool.
find_program(KOUSUAN_OPENSSL_COMMAND openssl)
add_executable(server_parts_tests server/parts_test.cpp)
target_link_libraries(server_parts_tests PRIVATE kousuan_server_parts GTest::gtest_main)
target_compile_definitions(server_parts_tests PRIVATE OPENSSL_COMMAND="${KOUSUAN_OPENSSL_COMMAND}")
if(NOT CMAKE_CROSSCOMPILING)
  gtest_discover_tests(server_parts_tests DISCOVERY_MODE PRE_TEST)
endif()

# The room file as the program reads it: with Qt's own QSettings.
if(KOUSUAN_GUI)
  add_executable(server_roomfile_qt_tests server/roomfile_qt_test.cpp)
  target_link_libraries(server_roomfile_qt_tests PRIVATE kousuan_server_parts Qt6::Core GTest::gtest_main)
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(server_roomfile_qt_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS check)
  endif()
endif()
