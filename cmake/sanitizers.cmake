# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer for every
# target of the build (core, platform, ui, tools and tests), in a build
# directory of its own:
#
#   cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOUSUAN_SANITIZE=ON
#   cmake --build build-asan && (cd build-asan && ctest --output-on-failure)
#
# Included by the top-level CMakeLists.txt before the first add_subdirectory,
# so the flags reach every target. Any report stops the test that made it:
# undefined behaviour is not recovered from and the first error halts.
option(KOUSUAN_SANITIZE "Build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer" OFF)

if(KOUSUAN_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "KOUSUAN_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)

  # Leaks inside the toolkit and the system libraries (fontconfig caches, Qt's
  # and D-Bus's process-lifetime allocations) are not ours to fix; the file
  # names only such third-party frames.
  set(KOUSUAN_LSAN_SUPPRESSIONS "${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
  set(KOUSUAN_SANITIZER_ENV
    "ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
    "LSAN_OPTIONS=suppressions=${KOUSUAN_LSAN_SUPPRESSIONS}:print_suppressions=0:report_objects=1"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
  )

  # CTest reads this script before it runs any test of the build, test
  # discovery (gtest_discover_tests ... PRE_TEST) included, and every test
  # process inherits its environment. Options already set in the caller's
  # environment are kept, so a run can add to them (e.g. verbosity=1).
  set(_kousuan_sanitizer_script "${CMAKE_BINARY_DIR}/sanitizer_env.cmake")
  set(_kousuan_sanitizer_lines "")
  foreach(_kousuan_assignment IN LISTS KOUSUAN_SANITIZER_ENV)
    string(REGEX MATCH "^[A-Z_]+" _kousuan_name "${_kousuan_assignment}")
    string(REGEX REPLACE "^[A-Z_]+=" "" _kousuan_value "${_kousuan_assignment}")
    string(APPEND _kousuan_sanitizer_lines
      "if(\"\$ENV{${_kousuan_name}}\" STREQUAL \"\")\n"
      "  set(ENV{${_kousuan_name}} \"${_kousuan_value}\")\n"
      "else()\n"
      "  set(ENV{${_kousuan_name}} \"${_kousuan_value}:\$ENV{${_kousuan_name}}\")\n"
      "endif()\n")
  endforeach()
  file(WRITE "${_kousuan_sanitizer_script}"
    "# Written by cmake/sanitizers.cmake: sanitizer options for every test.\n"
    "${_kousuan_sanitizer_lines}")
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES "${_kousuan_sanitizer_script}")
endif()
