# Worksheets on paper, with the real program in a private Xvfb: printing
# through the print dialog to a private CUPS whose default printer is
# cups-pdf, and class sets saved as one PDF (keys after each sheet, keys at
# the end, a sheet of a hundred); all read back with poppler's pdftotext and
# pdffonts. Included from tests/CMakeLists.txt. Each test starts and ends its
# own X server, session bus and (dialog) cupsd.
find_program(KOUSUAN_PAPER_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(TARGET kousuan AND KOUSUAN_PAPER_PYTHON)
  foreach(case dialog classset keysatend hundred)
    add_test(NAME paper.${case}
      COMMAND ${KOUSUAN_PAPER_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/print_test.py ${case} $<TARGET_FILE:kousuan>)
    set_tests_properties(paper.${case} PROPERTIES
      TIMEOUT 180
      SKIP_RETURN_CODE 77
      LABELS paper
      ENVIRONMENT "KOUSUAN_ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/test-artifacts;PYTHONDONTWRITEBYTECODE=1")
  endforeach()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/classpaper.cmake)
