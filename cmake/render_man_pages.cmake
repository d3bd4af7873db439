# Renders each man page given in PAGES (a ;-separated list) with groff and
# fails when groff is missing, fails, or warns about anything.
if(NOT GROFF)
  message(FATAL_ERROR "groff not found: install groff-base to render the man pages")
endif()
foreach(page IN LISTS PAGES)
  execute_process(
    COMMAND ${GROFF} -man -Tutf8 -ww -z ${page}
    RESULT_VARIABLE status
    ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${page} does not render cleanly (status ${status}):\n${warnings}")
  endif()
  message(STATUS "${page}: renders without warnings")
endforeach()
