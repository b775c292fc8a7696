# The program under real X11 window managers (openbox, xfwm4, mutter, KWin),
# each started on the test's own Xvfb before the program, once with none, and
# once with a window manager that claims to answer frame requests and never does,
# and with openbox and xfwm4 stopped while a box waits for its frame.
# A test whose window manager is not installed exits 77 (skipped).
find_program(KOUSUAN_WM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)

if(TARGET kousuan AND KOUSUAN_WM_PYTHON)
  foreach(_wm openbox xfwm4 mutter kwin none silent openbox-late xfwm4-late)
    add_test(NAME wm.${_wm}
      COMMAND ${KOUSUAN_WM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/wm_test.py ${_wm} $<TARGET_FILE:kousuan>)
    set_tests_properties(wm.${_wm} PROPERTIES
      TIMEOUT 90
      SKIP_RETURN_CODE 77
      LABELS wm
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
  endforeach()
  # No X round trip of the program's own while a game runs, seen through xtrace.
  foreach(_wm kwin none)
    add_test(NAME wm.roundtrips_${_wm}
      COMMAND ${KOUSUAN_WM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/roundtrip_test.py ${_wm} $<TARGET_FILE:kousuan>)
    set_tests_properties(wm.roundtrips_${_wm} PROPERTIES
      TIMEOUT 90
      SKIP_RETURN_CODE 77
      LABELS wm
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
  endforeach()
else()
  message(STATUS "Window manager tests off: no kousuan target or no /usr/bin/python3")
endif()
