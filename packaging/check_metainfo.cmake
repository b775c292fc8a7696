# cmake -DAPPSTREAMCLI=path -DMETAINFO=file -P check_metainfo.cmake
# Validates the metainfo with --pedantic and fails on any finding: error,
# warning, info or pedantic note.  The one exception: AppStream before 1.0
# (Debian 12 has 0.16) does not know the <developer> element that replaced
# <developer_name> in 1.0 and calls it an unknown tag; AppStream 1.0 (Debian
# 13) asks for a homepage, and kousuan has no web site of its own, so the
# metainfo names none rather than an address that does not exist. That one
# finding alone passes; anything beside it fails as before.
execute_process(COMMAND "${APPSTREAMCLI}" --version
  OUTPUT_VARIABLE version_text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT version_text MATCHES "([0-9]+\\.[0-9]+(\\.[0-9]+)?)")
  message(FATAL_ERROR "cannot tell the version of ${APPSTREAMCLI}")
endif()
set(version "${CMAKE_MATCH_1}")

execute_process(
  COMMAND "${APPSTREAMCLI}" validate --pedantic --no-net --no-color "${METAINFO}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REPLACE "\n" ";" lines "${out}\n${err}")
set(findings "")
set(no_homepage "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[EWIP]: ")
    continue()
  endif()
  if(version VERSION_LESS 1.0 AND line MATCHES "^I: [^ ]+: unknown-tag developer$")
    continue()
  endif()
  if(NOT version VERSION_LESS 1.0 AND line MATCHES "^[WI]: [^ ]+: url-homepage-missing( |$)")
    set(no_homepage "${line}")
    continue()
  endif()
  string(APPEND findings "\n  ${line}")
endforeach()
if(findings OR (NOT rc EQUAL 0 AND NOT no_homepage))
  message(FATAL_ERROR "appstreamcli ${version} (exit status ${rc}):${findings}\n${out}${err}")
endif()
if(no_homepage)
  message(STATUS "appstreamcli ${version}: no homepage named (${no_homepage}), no other finding")
endif()
