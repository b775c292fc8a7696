# End-to-end tests: the real program in a private Xvfb (1024x768x24, no
# window manager), driven with real clicks and keys (xdotool), checked on the
# screen (ImageMagick screenshots) and through the accessibility tree (AT-SPI).
# Included from tests/CMakeLists.txt.
#
# Each test starts its own X server on a free display (90..140, or the range
# in KOUSUAN_E2E_DISPLAYS such as "71-79") and its own session bus, so no two
# share a display; the lock only keeps them from competing for the CPU, as
# the game test times a hit against the program's timers.
# Debian packages: xvfb xdotool x11-utils imagemagick python3-pyatspi
# at-spi2-core dbus-daemon, and a CJK font (fonts-wqy-microhei).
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
      TIMEOUT 60
      LABELS e2e
      RESOURCE_LOCK kousuan_e2e
      ENVIRONMENT "KOUSUAN_E2E_ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts")
  endforeach()
endif()
