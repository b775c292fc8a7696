# cmake -DRENDER=render_icon.sh -DOUT=dir -DICON_DIR=dir -DSIZES="16;..."
#       -DCOMPARE=path-to-imagemagick-compare -P check_icons_current.cmake
# Renders the SVG afresh into OUT and fails if a committed PNG differs from
# its fresh rendering by more than antialiasing noise: more than 0.2 % of the
# pixels differing by more than 20 % in colour or alpha.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${RENDER}" "${OUT}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${RENDER} failed")
endif()
set(stale "")
foreach(size IN LISTS SIZES)
  # compare prints the count of differing pixels on stderr; exit status 2
  # means it could not compare at all (missing file, different sizes).
  execute_process(
    COMMAND "${COMPARE}" -metric AE -fuzz 20%
      "${ICON_DIR}/kousuan-${size}.png" "${OUT}/kousuan-${size}.png" null:
    RESULT_VARIABLE rc ERROR_VARIABLE differing)
  string(STRIP "${differing}" differing)
  math(EXPR allowed "${size} * ${size} / 500")
  if(rc GREATER 1 OR NOT differing MATCHES "^[0-9]+$")
    string(APPEND stale " kousuan-${size}.png (${differing})")
  elseif(differing GREATER allowed)
    string(APPEND stale " kousuan-${size}.png (${differing} pixels differ)")
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "out of date with kousuan.svg:${stale}; run tools/render_icon.sh")
endif()
