# The program on real desktops: screen readers (AT-SPI), several displays,
# Wayland through XWayland, high-DPI scaling and input methods. Each test
# starts its own X server (on a display the server picks, see
# tests/xsession.py), session bus and helpers and ends them, and waits on
# conditions only, so they run in parallel with anything. A missing tool
# fails a test: scripts/deps.sh test installs them all. Exit code 77 (skip)
# is left for a case that cannot run here for a reason no package cures.
#
# The scripts need Debian's Python (python3-pyatspi and python3-gi live
# there), not whatever python3 comes first on the PATH.
find_program(KOUSUAN_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)

if(TARGET kousuan AND KOUSUAN_DEBIAN_PYTHON)
  set(_desktop_dir ${CMAKE_CURRENT_LIST_DIR})
  # script case timeout
  set(_desktop_tests
    a11y_test worksheet 90
    a11y_test game 90
    screens_test xinerama 60
    screens_test primary-first 60
    screens_test primary-second 60
    wayland_test xwayland 90
    hidpi_test scale1 120
    hidpi_test scale2 120
    ime_test game 90
    ime_test worksheet 90
  )
  while(_desktop_tests)
    list(POP_FRONT _desktop_tests _script _case _timeout)
    string(REPLACE "_test" "" _group ${_script})
    set(_name desktop.${_group}.${_case})
    add_test(NAME ${_name}
      COMMAND ${KOUSUAN_DEBIAN_PYTHON} ${_desktop_dir}/${_script}.py ${_case} $<TARGET_FILE:kousuan>)
    set_tests_properties(${_name} PROPERTIES
      TIMEOUT ${_timeout}
      SKIP_RETURN_CODE 77
      LABELS desktop
      ENVIRONMENT "KOUSUAN_ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/test-artifacts;PYTHONDONTWRITEBYTECODE=1")
  endwhile()
else()
  message(STATUS "Desktop tests off: no kousuan target or no /usr/bin/python3")
endif()
