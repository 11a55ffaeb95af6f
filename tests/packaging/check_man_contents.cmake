# Checks that a manual page, rendered as plain text, holds every text of
# WANTS (a list): the sections and files it must describe.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff on ${PAGE} (status ${status}):\n${err}")
endif()
# Words hyphenated at a line end are joined again, and runs of blanks made one.
string(REGEX REPLACE "-\n[ ]+" "" text "${text}")
string(REGEX REPLACE "[ \n]+" " " text "${text}")
set(missing)
foreach(want IN LISTS WANTS)
  string(FIND "${text}" "${want}" at)
  if(at EQUAL -1)
    list(APPEND missing "${want}")
  endif()
endforeach()
if(missing)
  string(REPLACE ";" "\n  " list "${missing}")
  message(FATAL_ERROR "${PAGE} does not hold:\n  ${list}")
endif()
