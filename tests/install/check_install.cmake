# A staged install, as a package build makes it: everything lands below
# DESTDIR, the store is made there, and the desktop entry names the program
# where it will finally run.
set(stage ${WORK}/stage)
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install ${BUILD} --prefix /opt/kestrix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the staged install failed")
endif()
foreach(name kestrix kestrix-run kestrix.db help.html help/overview.png kestrix.desktop kestrix.svg)
  if(NOT EXISTS ${stage}/opt/kestrix/${name})
    message(FATAL_ERROR "the staged install has no ${name}")
  endif()
endforeach()
# Only the package adds files outside the program folder (/usr/bin, man pages,
# the systemd unit): a plain install must never write there.
file(GLOB_RECURSE outside LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
list(FILTER outside EXCLUDE REGEX "^opt/kestrix/")
if(outside)
  message(FATAL_ERROR "the install wrote outside its program folder: ${outside}")
endif()
file(READ ${stage}/opt/kestrix/kestrix.desktop entry)
if(NOT entry MATCHES "Exec=\"/opt/kestrix/kestrix\"")
  message(FATAL_ERROR "the desktop entry does not name /opt/kestrix/kestrix:\n${entry}")
endif()
# A second install keeps the store that is there.
file(WRITE ${stage}/opt/kestrix/kestrix.db "kept")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install ${BUILD} --prefix /opt/kestrix
                RESULT_VARIABLE rc OUTPUT_QUIET)
file(READ ${stage}/opt/kestrix/kestrix.db store)
if(NOT rc EQUAL 0 OR NOT store STREQUAL "kept")
  message(FATAL_ERROR "a reinstall replaced the store")
endif()
file(REMOVE_RECURSE ${stage})
