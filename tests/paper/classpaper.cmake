# A class on paper (the class report, each pupil's 错题练习) saved as PDF
# files on Qt's offscreen platform and read back with poppler's pdftotext
# and pdfinfo. Included from paper.cmake.
find_program(KOUSUAN_PDFTOTEXT pdftotext)
find_program(KOUSUAN_PDFINFO pdfinfo)
if(KOUSUAN_PDFTOTEXT AND KOUSUAN_PDFINFO AND NOT CMAKE_CROSSCOMPILING)
  add_executable(classpaper_tests ${CMAKE_CURRENT_LIST_DIR}/../window/window_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/classpaper_test.cpp)
  target_link_libraries(classpaper_tests PRIVATE kousuan_paper kousuan_platform Qt6::Widgets Qt6::PrintSupport
    GTest::gtest)
  # The print module as the build made it, loaded as the program loads it.
  target_compile_definitions(classpaper_tests PRIVATE KOUSUAN_PDFTOTEXT="${KOUSUAN_PDFTOTEXT}"
    KOUSUAN_PDFINFO="${KOUSUAN_PDFINFO}" KOUSUAN_PRINT_FOLDER="$<TARGET_FILE_DIR:kousuan_print>"
    KOUSUAN_PRINT_FILE="$<TARGET_FILE_NAME:kousuan_print>")
  add_dependencies(classpaper_tests kousuan_print)
  gtest_discover_tests(classpaper_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS paper TIMEOUT 120)
endif()
