# A real screen reader end to end: Orca from Debian, with speech-dispatcher
# and espeak-ng speaking into ALSA's null device, on the test's own X server
# and session bus, drives the program by keys and its debug log is the record
# of what a pupil who cannot see would hear. Exits 77 (skipped) without Orca.
# These tests take turns: here through CTest, across runs through their own
# lock file (tests/orca/screenreader.py).
find_program(KOUSUAN_ORCA_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)

# The worksheet and the game; the worksheet's menu, the records window, the
# pupil list and Qt's own print and save dialogs; and the pupil named in the
# menu, the chart and the mistakes book in words, and a sheet saved as a PDF
# said saved where it went; by keys and by ear.
if(TARGET kousuan AND KOUSUAN_ORCA_PYTHON)
  foreach(_case worksheet_and_game:orca_test.py menus_and_records:menus_test.py
          records_and_paper:heard_records_test.py)
    string(REPLACE ":" ";" _parts "${_case}")
    list(GET _parts 0 _name)
    list(GET _parts 1 _script)
    string(REPLACE "_" "-" _argument "${_name}")
    add_test(NAME orca.${_name}
      COMMAND ${KOUSUAN_ORCA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/${_script} ${_argument} $<TARGET_FILE:kousuan>)
    set_tests_properties(orca.${_name} PROPERTIES
      TIMEOUT 300
      SKIP_RETURN_CODE 77
      LABELS orca
      RESOURCE_LOCK orca
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
  endforeach()
endif()

# Two players at the same pace, one by ear and one by eye: four one-minute
# games. A measure of pace, so not under the sanitizers, which slow the
# program down unevenly.
if(TARGET kousuan AND KOUSUAN_ORCA_PYTHON AND NOT KOUSUAN_SANITIZE)
  add_test(NAME orca.pace
    COMMAND ${KOUSUAN_ORCA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/pace_test.py pace $<TARGET_FILE:kousuan>)
  # A measure of the pupil's pace, so it runs alone: beside the rest of the
  # suite the program, Orca and both players share the processors with other
  # tests' X servers and programs, and what is measured is that load.
  set_tests_properties(orca.pace PROPERTIES
    RUN_SERIAL TRUE
    TIMEOUT 600
    SKIP_RETURN_CODE 77
    LABELS orca
    RESOURCE_LOCK orca
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
endif()

# The teacher's class window by ear, on a room computer of a school server of
# the test's own (PostgreSQL on loopback, set up by kousuan-server).
if(TARGET kousuan AND TARGET kousuan-server AND KOUSUAN_ORCA_PYTHON)
  add_test(NAME orca.class_records
    COMMAND ${KOUSUAN_ORCA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/class_test.py class-records $<TARGET_FILE:kousuan>)
  set_tests_properties(orca.class_records PROPERTIES
    TIMEOUT 300
    SKIP_RETURN_CODE 77
    LABELS "orca;server"
    RESOURCE_LOCK orca
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;KOUSUAN_SERVER_COMMAND=$<TARGET_FILE:kousuan-server>")
endif()
