# Install rules and packages. `cmake --install` puts delvox in bin/, its
# manual page in share/man/man1/, and the package's copyright and changelog in
# share/doc/delvox/. `cpack` then builds, from the same install rules, a Debian
# package and a .tar.gz on Linux, and a .zip for Windows.
include(GNUInstallDirs)

set(DELVOX_MANUAL_PAGE ${PROJECT_SOURCE_DIR}/doc/delvox.1)
# The copyright and the changelog belong to the package, not to one program in
# it: every program the package gains is covered by them as they are.
set(DELVOX_PACKAGE_NAME delvox)
set(DELVOX_COPYRIGHT ${PROJECT_SOURCE_DIR}/packaging/copyright)
set(DELVOX_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)

if(WIN32)
  # Windows has no man: the zip holds delvox.exe (linked statically, so it needs
  # no DLL beside it) and the manual rendered as plain text with CR LF line
  # ends, side by side at the top, ready to run where it is unpacked.
  install(TARGETS delvox RUNTIME DESTINATION .)
  find_program(DELVOX_GROFF groff)
  if(DELVOX_GROFF)
    set(manual_text ${CMAKE_CURRENT_BINARY_DIR}/delvox.txt)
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
    add_custom_command(OUTPUT ${manual_text}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${DELVOX_GROFF} -DPAGE=${DELVOX_MANUAL_PAGE} -DOUT=${manual_text}
        -P ${render_script}
      DEPENDS ${DELVOX_MANUAL_PAGE} ${render_script}
      COMMENT "Rendering the manual page as text"
      VERBATIM)
    add_custom_target(delvox_manual ALL DEPENDS ${manual_text})
    install(FILES ${manual_text} DESTINATION .)
  else()
    message(STATUS "groff not found: the package carries the manual page as roff source")
    install(FILES ${DELVOX_MANUAL_PAGE} DESTINATION .)
  endif()
  # The licence beside the program, with CR LF line ends like the manual.
  # @ONLY: the text holds no @, so it is copied as it is.
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  install(TARGETS delvox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # GCC and the static C++ runtime leave their version strings in a .comment
  # section, which strip keeps and Debian's own packages drop; so does this.
  if(CMAKE_OBJCOPY)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:delvox>\"
      COMMAND_ERROR_IS_FATAL ANY)")
  endif()
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${DELVOX_PACKAGE_NAME})
  install(FILES ${DELVOX_COPYRIGHT} DESTINATION ${doc_dir})
  # Installed manual pages and changelogs are compressed on Debian; -n leaves
  # the name and the time stamp out of the .gz, so the same text always gives
  # the same bytes.
  find_program(DELVOX_GZIP gzip)
  if(DELVOX_GZIP)
    set(manual_gz ${CMAKE_CURRENT_BINARY_DIR}/man/delvox.1.gz)
    add_custom_command(OUTPUT ${manual_gz}
      COMMAND ${CMAKE_COMMAND} -E copy ${DELVOX_MANUAL_PAGE} ${CMAKE_CURRENT_BINARY_DIR}/man/delvox.1
      COMMAND ${DELVOX_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/man/delvox.1
      DEPENDS ${DELVOX_MANUAL_PAGE}
      COMMENT "Compressing the manual page"
      VERBATIM)
    add_custom_target(delvox_manual ALL DEPENDS ${manual_gz})
    install(FILES ${manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
    add_custom_command(OUTPUT ${changelog_gz}
      COMMAND ${CMAKE_COMMAND} -E copy ${DELVOX_CHANGELOG} ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
      COMMAND ${DELVOX_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
      DEPENDS ${DELVOX_CHANGELOG}
      COMMENT "Compressing the changelog"
      VERBATIM)
    add_custom_target(delvox_changelog ALL DEPENDS ${changelog_gz})
    install(FILES ${changelog_gz} DESTINATION ${doc_dir})
  else()
    install(FILES ${DELVOX_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${DELVOX_CHANGELOG} DESTINATION ${doc_dir})
  endif()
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
2^32. On any failure it prints ERROR! and keeps the records written so far.]])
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
