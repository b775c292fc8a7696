# Worksheets on paper, with the real program in a private Xvfb: printing
# through the print dialog to a private CUPS whose default printer is
# cups-pdf, and a class set saved as one PDF; both read back with poppler's
# pdftotext and pdffonts. Included from tests/CMakeLists.txt. Each test
# starts and ends its own X server, session bus and (dialog) cupsd.
find_program(KOUSUAN_PAPER_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
# Under the sanitizers the class set's time says how slow they make the
# program (5.5 s of processor time against 0.3 s), so only its pages are
# checked there.
set(KOUSUAN_PAPER_TIMED 1)
if(KOUSUAN_SANITIZE)
  set(KOUSUAN_PAPER_TIMED 0)
endif()
if(TARGET kousuan AND KOUSUAN_PAPER_PYTHON)
  foreach(case dialog classset)
    add_test(NAME paper.${case}
      COMMAND ${KOUSUAN_PAPER_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/print_test.py ${case} $<TARGET_FILE:kousuan>)
    set_tests_properties(paper.${case} PROPERTIES
      TIMEOUT 180
      SKIP_RETURN_CODE 77
      LABELS paper
      ENVIRONMENT "KOUSUAN_ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/test-artifacts;PYTHONDONTWRITEBYTECODE=1;KOUSUAN_PAPER_TIMED=${KOUSUAN_PAPER_TIMED}")
  endforeach()
endif()
