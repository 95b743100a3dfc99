# Writes the desktop entry from its template and validates it; an entry desktop-file-validate finds fault with fails
# the build. cmake -DVALIDATE=<desktop-file-validate> -DTEMPLATE=<in> -DOUTPUT=<entry> -DVARLO_IDENTIFIER=…
#   -DVARLO_PRODUCT_NAME=… -DVARLO_DESCRIPTION=… -P desktop_entry.cmake
foreach(required VALIDATE TEMPLATE OUTPUT VARLO_IDENTIFIER VARLO_PRODUCT_NAME VARLO_DESCRIPTION)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "desktop_entry: ${required} is not given")
  endif()
endforeach()

set(partial ${OUTPUT}.part.desktop)
configure_file(${TEMPLATE} ${partial} @ONLY)
execute_process(COMMAND ${VALIDATE} ${partial} RESULT_VARIABLE status OUTPUT_VARIABLE findings ERROR_VARIABLE findings)
if(NOT status EQUAL 0 OR NOT findings STREQUAL "")
  file(REMOVE ${partial})
  message(FATAL_ERROR "desktop_entry: ${TEMPLATE} is not a valid desktop entry: ${findings}")
endif()
file(RENAME ${partial} ${OUTPUT})
