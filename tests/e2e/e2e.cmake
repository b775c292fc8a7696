# End-to-end tests: the real program in a private Xvfb (1024x768x24, no
# window manager), driven with real clicks and keys (xdotool), checked on the
# screen (XGetImage) and through the accessibility tree (AT-SPI).
# Included from tests/CMakeLists.txt.
#
# Each test starts its own X server (on a display the server picks, see
# tests/xsession.py) and its own session bus, and waits on conditions, not
# on the program's timers, so they run in parallel with each other and with
# anything else. A missing tool fails a test: scripts/deps.sh test installs
# them all (xvfb xdotool x11-utils python3-pyatspi at-spi2-core dbus-daemon,
# and a CJK font, fonts-wqy-microhei).
if(TARGET kousuan)
  set(KOUSUAN_E2E_DIR ${CMAKE_CURRENT_LIST_DIR})
  # The system interpreter: pyatspi comes from Debian's python3-pyatspi.
  find_program(KOUSUAN_E2E_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT KOUSUAN_E2E_PYTHON)
    message(WARNING "end-to-end tests: no /usr/bin/python3; install python3-pyatspi (scripts/deps.sh test)")
    set(KOUSUAN_E2E_PYTHON /usr/bin/python3)
  endif()
  foreach(name startup worksheet game close error_box)
    add_test(NAME e2e_${name}
      COMMAND ${KOUSUAN_E2E_PYTHON} -B ${KOUSUAN_E2E_DIR}/${name}_test.py $<TARGET_FILE:kousuan>)
    set_tests_properties(e2e_${name} PROPERTIES
      TIMEOUT 90
      LABELS e2e
      SKIP_RETURN_CODE 77
      ENVIRONMENT "KOUSUAN_ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/test-artifacts")
  endforeach()
endif()
