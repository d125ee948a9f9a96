# Install rules and packages. `cmake --install` puts delvox, delvox-text,
# delvox-check and delvox-edit in bin/, their manual pages in share/man/man1/, and the package's copyright and
# changelog in share/doc/delvox/. `cpack` then builds, from the same install
# rules, a Debian package and a .tar.gz on Linux, and a .zip for Windows.
include(GNUInstallDirs)

# Each program with its manual page, doc/<program>.1.
set(DELVOX_PROGRAMS delvox delvox-text delvox-check delvox-edit)
# The copyright and the changelog belong to the package, not to one program in
# it: every program the package gains is covered by them as they are.
set(DELVOX_PACKAGE_NAME delvox)
set(DELVOX_COPYRIGHT ${PROJECT_SOURCE_DIR}/packaging/copyright)
set(DELVOX_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)

if(WIN32)
  # Windows has no man: the zip holds the programs (linked statically, so they
  # need no DLL beside them) and their manuals rendered as plain text with CR
  # LF line ends, side by side at the top, ready to run where it is unpacked.
  install(TARGETS ${DELVOX_PROGRAMS} RUNTIME DESTINATION .)
  find_program(DELVOX_GROFF groff)
  set(render_script ${CMAKE_CURRENT_BINARY_DIR}/render_manual.cmake)
  # The grotty options -c -b -o -u leave no escape sequences and no
  # overstriking, only the characters themselves; HY=0 breaks no word.
  file(WRITE ${render_script} [=[
execute_process(COMMAND "${GROFF}" -man -rHY=0 -Tascii -P-c -P-b -P-o -P-u "${PAGE}"
  OUTPUT_VARIABLE text RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
]=])
  foreach(program IN LISTS DELVOX_PROGRAMS)
    set(page ${PROJECT_SOURCE_DIR}/doc/${program}.1)
    if(DELVOX_GROFF)
      set(manual_text ${CMAKE_CURRENT_BINARY_DIR}/${program}.txt)
      add_custom_command(OUTPUT ${manual_text}
        COMMAND ${CMAKE_COMMAND} -DGROFF=${DELVOX_GROFF} -DPAGE=${page} -DOUT=${manual_text} -P ${render_script}
        DEPENDS ${page} ${render_script}
        COMMENT "Rendering the manual page of ${program} as text"
        VERBATIM)
      add_custom_target(${program}_manual ALL DEPENDS ${manual_text})
      install(FILES ${manual_text} DESTINATION .)
    else()
      message(STATUS "groff not found: the package carries the manual page of ${program} as roff source")
      install(FILES ${page} DESTINATION .)
    endif()
  endforeach()
  # The licence beside the programs, with CR LF line ends like the manuals.
  # @ONLY: the text holds no @, so it is copied as it is.
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  install(TARGETS ${DELVOX_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # GCC and the static C++ runtime leave their version strings in a .comment
  # section, which strip keeps and Debian's own packages drop; so does this.
  if(CMAKE_OBJCOPY)
    foreach(program IN LISTS DELVOX_PROGRAMS)
      install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)")
    endforeach()
  endif()
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${DELVOX_PACKAGE_NAME})
  install(FILES ${DELVOX_COPYRIGHT} DESTINATION ${doc_dir})
  # Installed manual pages and changelogs are compressed on Debian; -n leaves
  # the name and the time stamp out of the .gz, so the same text always gives
  # the same bytes.
  find_program(DELVOX_GZIP gzip)
  # source, its name once installed, destination, target
  function(delvox_install_compressed source name destination target)
    if(NOT DELVOX_GZIP)
      install(FILES ${source} DESTINATION ${destination} RENAME ${name})
      return()
    endif()
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/compressed/${target}/${name})
    add_custom_command(OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${DELVOX_GZIP} -9nf ${copy}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${copy}.gz)
    install(FILES ${copy}.gz DESTINATION ${destination})
  endfunction()
  foreach(program IN LISTS DELVOX_PROGRAMS)
    delvox_install_compressed(${PROJECT_SOURCE_DIR}/doc/${program}.1 ${program}.1 ${CMAKE_INSTALL_MANDIR}/man1
      ${program}_manual)
  endforeach()
  delvox_install_compressed(${DELVOX_CHANGELOG} changelog ${doc_dir} delvox_changelog)
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_PACKAGE_NAME ${DELVOX_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Delvox)
set(CPACK_PACKAGE_CONTACT "Delvox maintainers <maintainers@users.noreply.c-seed-8bde84fd.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a text of a start value and differences into 4-byte running totals")
set(CPACK_PACKAGE_DESCRIPTION [[
Delvox, the Relative unsigned 32 editor, reads a text of one integer per
line, a start value followed by signed differences, and writes a record
file of 4-byte little-endian unsigned running totals, one per line, modulo
2^32. On any failure it prints ERROR! and keeps the records written so far.
Its companion delvox-text writes a record file back as the text that makes
it, delvox-check tells where and why delvox would refuse a text, and
delvox-edit edits a record file as text in your own editor and replaces it
whole only when delvox would convert the text whole.]])
set(CPACK_STRIP_FILES ON)
# Packages land in the build tree, wherever cpack is started from.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # delvox_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends is worked out from the binary by dpkg-shlibdeps (package dpkg-dev),
# which CPack runs only after it has found the ELF files with `file`.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git$" "/\\\\.git/")

include(CPack)
