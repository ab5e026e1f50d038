# Run by CTest: installs the build into WORK (as DESTDIR, prefix /usr) and checks what is there.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK}
  ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

set(sizes 16 22 24 32 48 64 128 256)
set(expected
  usr/bin/molvane-logger-sim
  usr/bin/molvane-velquist
  usr/bin/mvlog
  usr/lib/udev/rules.d/70-molvane-loggers.rules
  usr/share/applications/molvane-velquist.desktop
  usr/share/doc/molvane-velquist/changelog.gz
  usr/share/doc/molvane-velquist/copyright
  usr/share/icons/hicolor/scalable/apps/molvane-velquist.svg
  usr/share/man/man1/molvane-logger-sim.1.gz
  usr/share/man/man1/molvane-velquist.1.gz
  usr/share/man/man1/mvlog.1.gz
  usr/share/metainfo/org.molvane.velquist.metainfo.xml
  usr/share/mime/packages/molvane-velquist.xml)
foreach(size ${sizes})
  list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/molvane-velquist.png)
endforeach()
file(GLOB_RECURSE installed RELATIVE ${WORK} ${WORK}/*)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed "${installed}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "installed files:\n  ${installed}\nexpected:\n  ${expected}")
endif()

# Each program answers --version with the project's version, without a display.
foreach(program molvane-velquist mvlog molvane-logger-sim)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
    ${WORK}/usr/bin/${program} --version
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT status EQUAL 0 OR NOT output MATCHES " ${VERSION}\n$")
    message(FATAL_ERROR "${program} --version: status ${status}, '${output}' ${error}")
  endif()
endforeach()

# The PNGs are as large as their folders say (width and height at bytes 16 to 23).
foreach(size ${sizes})
  file(READ ${WORK}/usr/share/icons/hicolor/${size}x${size}/apps/molvane-velquist.png header
    OFFSET 16 LIMIT 8 HEX)
  math(EXPR hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" hex "${hex}")
  string(LENGTH "${hex}" length)
  math(EXPR pad "8 - ${length}")
  string(REPEAT "0" ${pad} zeros)
  if(NOT header STREQUAL "${zeros}${hex}${zeros}${hex}")
    message(FATAL_ERROR "icon ${size}x${size} has the header ${header}")
  endif()
endforeach()

# The freedesktop tools, where installed.
set(share ${WORK}/usr/share)
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${share}/applications/molvane-velquist.desktop
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR output MATCHES "error")
    message(FATAL_ERROR "desktop-file-validate:\n${output}")
  endif()
else()
  message(STATUS "skipped: desktop-file-validate is not installed (desktop-file-utils)")
endif()

find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net
    ${share}/metainfo/org.molvane.velquist.metainfo.xml
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate:\n${output}")
  endif()
else()
  message(STATUS "skipped: appstreamcli is not installed (appstream)")
endif()

# The MIME package compiles into a database that knows the type and its extension.
find_program(UPDATE_MIME_DATABASE update-mime-database)
if(UPDATE_MIME_DATABASE)
  execute_process(COMMAND ${UPDATE_MIME_DATABASE} ${share}/mime
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(STRINGS ${share}/mime/globs2 globs REGEX "x-molvane-recording")
  if(NOT status EQUAL 0 OR NOT globs MATCHES "application/x-molvane-recording:\\*\\.mvrd")
    message(FATAL_ERROR "update-mime-database: ${output} globs: ${globs}")
  endif()
else()
  message(STATUS "skipped: update-mime-database is not installed (shared-mime-info)")
endif()
