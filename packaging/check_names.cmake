# cmake -DAPP_ID= -DDESKTOP= -DMETAINFO= -DPROGRAM= -DICON= -DVERSION=
#       -DCHANGELOG= -P check_names.cmake
# Checks that the desktop file and the metainfo agree with each other, with
# the installed icon name and program name, and with the project version,
# and that the Debian package has that version too.
set(problems "")
macro(expect what got want)
  if(NOT "${got}" STREQUAL "${want}")
    string(APPEND problems "\n  ${what}: '${got}', want '${want}'")
  endif()
endmacro()

get_filename_component(desktop_name "${DESKTOP}" NAME)
expect("desktop file name" "${desktop_name}" "${APP_ID}.desktop")

file(STRINGS "${DESKTOP}" desktop_lines)
foreach(key Exec Icon)
  set(value_${key} "")
  foreach(line IN LISTS desktop_lines)
    if(line MATCHES "^${key}=(.*)$")
      set(value_${key} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
expect("desktop Exec" "${value_Exec}" "${PROGRAM}")
expect("desktop Icon" "${value_Icon}" "${ICON}")

file(READ "${METAINFO}" xml)
string(REGEX MATCH "<id>([^<]*)</id>" _ "${xml}")
expect("metainfo id" "${CMAKE_MATCH_1}" "${APP_ID}")
string(REGEX MATCH "<launchable type=\"desktop-id\">([^<]*)</launchable>" _ "${xml}")
expect("metainfo launchable" "${CMAKE_MATCH_1}" "${desktop_name}")
string(REGEX MATCH "<binary>([^<]*)</binary>" _ "${xml}")
expect("metainfo binary" "${CMAKE_MATCH_1}" "${PROGRAM}")
# Releases are listed newest first.
string(REGEX MATCH "<release version=\"([^\"]*)\"" _ "${xml}")
expect("newest metainfo release" "${CMAKE_MATCH_1}" "${VERSION}")

# The first line of debian/changelog: "kousuan (VERSION) distribution; ..."
file(STRINGS "${CHANGELOG}" changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^([^ ]+) \\(([^)]*)\\)" _ "${changelog_top}")
expect("Debian source package" "${CMAKE_MATCH_1}" "${PROGRAM}")
expect("Debian package version" "${CMAKE_MATCH_2}" "${VERSION}")

if(problems)
  message(FATAL_ERROR "desktop integration files disagree:${problems}")
endif()
