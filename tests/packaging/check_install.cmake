# Installs the build into a scratch DESTDIR with the prefix /usr and compares
# the files installed with the list a Debian user expects, no more and no less.
file(REMOVE_RECURSE ${SCRATCH})
set(ENV{DESTDIR} ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (status ${status}):\n${out}${err}")
endif()

set(programs korndale fallowby)
if(WITH_CALLBOOK)
  list(APPEND programs korndale-callbook)
endif()
set(expected)
foreach(program IN LISTS programs)
  list(APPEND expected usr/bin/${program} usr/share/man/man1/${program}.1)
endforeach()
list(APPEND expected usr/share/doc/korndale/README.md usr/share/doc/korndale/KORNDALE.CFG
     usr/share/doc/korndale/KORNDALE.HLP usr/share/doc/korndale/HIERLOOK.TXT usr/share/man/man5/korndale.5)
list(SORT expected)

file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${SCRATCH} ${SCRATCH}/*)
list(SORT found)
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " want "${expected}")
  string(REPLACE ";" "\n  " got "${found}")
  message(FATAL_ERROR "installed files differ\nexpected:\n  ${want}\ninstalled:\n  ${got}")
endif()

foreach(program IN LISTS programs)
  execute_process(COMMAND test -x ${SCRATCH}/usr/bin/${program} RESULT_VARIABLE notExecutable)
  if(notExecutable)
    message(FATAL_ERROR "usr/bin/${program} is not executable")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
