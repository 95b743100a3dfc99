# Tools that a test suite runs on the host. scripts/setup installs every one of them; a machine without one leaves
# the suite out with a status line, except under continuous integration (CI set), where a suite is never left out
# quietly: the configuration stops and names what is missing.

# varlo_suite_missing(<suite> <what>): reports that <suite> cannot run for want of <what>.
function(varlo_suite_missing suite what)
  if(NOT "$ENV{CI}" STREQUAL "")
    message(FATAL_ERROR "${suite} cannot run: ${what} missing (scripts/setup installs it)")
  endif()
  message(STATUS "${suite} left out: ${what} missing (scripts/setup installs it)")
endfunction()

# varlo_find_tools(<suite> <found-var> <program>...): finds each program (its path in VARLO_TOOL_<program>) and sets
# <found-var> to TRUE when all are there, else reports the suite as missing them and sets it to FALSE.
function(varlo_find_tools suite found)
  set(missing "")
  foreach(program IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "VARLO_TOOL_${program}" variable)
    find_program(${variable} ${program})
    if(NOT ${variable})
      list(APPEND missing ${program})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " names)
    varlo_suite_missing("${suite}" "${names}")
    set(${found} FALSE PARENT_SCOPE)
  else()
    set(${found} TRUE PARENT_SCOPE)
  endif()
endfunction()
