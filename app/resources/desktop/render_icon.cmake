# Renders the logo SVG as a square PNG and checks what came out; any failure fails the build.
# cmake -DRSVG_CONVERT=<program> -DSVG=<source> -DSIZE=<pixels> -DOUTPUT=<png> -P render_icon.cmake
foreach(required RSVG_CONVERT SVG SIZE OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "render_icon: ${required} is not given")
  endif()
endforeach()

set(partial ${OUTPUT}.part)
file(REMOVE ${partial})
execute_process(
  COMMAND ${RSVG_CONVERT} --width ${SIZE} --height ${SIZE} --format png --output ${partial} ${SVG}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  file(REMOVE ${partial})
  message(FATAL_ERROR "render_icon: rsvg-convert could not render ${SVG} at ${SIZE} px (${status}): ${errors}")
endif()

# A PNG starts with its signature and the IHDR chunk, whose first fields are the width and the height.
file(READ ${partial} head LIMIT 24 HEX)
string(SUBSTRING "${head}" 0 32 signature)
if(NOT signature STREQUAL "89504e470d0a1a0a0000000d49484452")
  file(REMOVE ${partial})
  message(FATAL_ERROR "render_icon: ${partial} is not a PNG image")
endif()
string(SUBSTRING "${head}" 32 8 width_hex)
string(SUBSTRING "${head}" 40 8 height_hex)
math(EXPR width "0x${width_hex}")
math(EXPR height "0x${height_hex}")
if(NOT width EQUAL SIZE OR NOT height EQUAL SIZE)
  file(REMOVE ${partial})
  message(FATAL_ERROR "render_icon: ${SVG} rendered at ${width}x${height}, expected ${SIZE}x${SIZE}")
endif()
file(RENAME ${partial} ${OUTPUT})
