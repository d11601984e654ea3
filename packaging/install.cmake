# What `cmake --install` puts where, and the packages that CPack makes of it:
# a Debian package, an .rpm and a .tar.gz of the installed tree on Linux, a
# .zip on Windows, each where the row names it. Two builds of the same
# commit give the same bytes.

include(GNUInstallDirs)

# The packages are for the row's machine, which need not be the builder's:
# each kind names it in its own words, as the preset's row of
# CMakePresets.json gives them (its "release" entry), in
# package_machine_KIND. cmake/rows.py, the rows' one reader, tells them. A
# build of no such row, or without Python to ask, leaves the names to
# CPack, which gives the building machine's.
foreach(kind IN ITEMS deb tar.gz rpm zip)
  set(package_machine_${kind} "")
endforeach()
if(REMOVE_ELEMENTS_PRESET AND Python3_Interpreter_FOUND)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/rows.py machines ${REMOVE_ELEMENTS_PRESET}
    OUTPUT_VARIABLE machines OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/rows.py cannot name the packages of ${REMOVE_ELEMENTS_PRESET}: ${errors}")
  endif()
  foreach(pair IN LISTS machines)
    string(REGEX MATCH "^([^=]+)=(.*)$" pair "${pair}")
    set(package_machine_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/CMakePresets.json ${PROJECT_SOURCE_DIR}/cmake/rows.py)
elseif(REMOVE_ELEMENTS_PRESET)
  message(STATUS "Packages: named by CPack for this machine; Python 3, which reads the row's names, is not here")
endif()

# Folders that installing creates are 0755 whoever installs, whatever the
# umask; the files' modes are install()'s own (0644, and 0755 for programs).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(generated ${PROJECT_BINARY_DIR}/packaging)
set(packaging ${CMAKE_CURRENT_LIST_DIR})
set(REMOVE_ELEMENTS_MAINTAINER "remove-elements authors <remove-elements@users.noreply.github.com>"
  CACHE STRING "Maintainer of the Debian package")

if(WIN32)
  # For Windows users: the program beside a guide written for them (not the
  # developers' README) and the licence, as text files with CR LF line ends,
  # which Notepad shows right.
  install(TARGETS remove-elements RUNTIME DESTINATION .)
  set(windows_text_sources doc/README-windows.txt LICENSE)
  set(windows_text_names README.txt LICENSE.txt)
  foreach(text IN ZIP_LISTS windows_text_sources windows_text_names)
    add_custom_command(
      OUTPUT ${generated}/${text_1}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${text_0} -DOUTPUT=${generated}/${text_1}
              -P ${packaging}/crlf.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/${text_0} ${packaging}/crlf.cmake
      VERBATIM)
    list(APPEND windows_texts ${generated}/${text_1})
  endforeach()
  add_custom_target(windows-texts ALL DEPENDS ${windows_texts})
  install(FILES ${windows_texts} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  if(package_machine_zip)
    set(CPACK_SYSTEM_NAME ${package_machine_zip})
  endif()
else()
  # The dynamically linked program for `cmake --install` and the Debian
  # package, whose dependencies dpkg-shlibdeps computes; the statically
  # linked one for the .tar.gz, which has to run on any Linux.
  install(TARGETS remove-elements RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  if(TARGET remove-elements-static)
    install(TARGETS remove-elements-static RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT static
            EXCLUDE_FROM_ALL)
  endif()

  # Compresses a file as Debian does: the best compression, and no name or
  # time in the header.
  find_program(GZIP gzip REQUIRED)
  function(compress source output)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
      COMMAND ${GZIP} -9n -c ${source} > ${output}
      DEPENDS ${source}
      VERBATIM)
  endfunction()

  compress(${PROJECT_SOURCE_DIR}/doc/remove-elements.1 ${generated}/remove-elements.1.gz)
  # The changelog in Debian's format, for the Debian package, and in rpm's,
  # for the .rpm's %changelog (CPACK_RPM_CHANGELOG_FILE, below), whose
  # entries name the .rpm's release.
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  foreach(format IN ITEMS debian rpm)
    set(changelog_${format} ${generated}/${format}/changelog)
    add_custom_command(
      OUTPUT ${changelog_${format}}
      COMMAND ${CMAKE_COMMAND} -DFORMAT=${format} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md
              -DOUTPUT=${changelog_${format}} -DPACKAGE=${PROJECT_NAME} "-DMAINTAINER=${REMOVE_ELEMENTS_MAINTAINER}"
              -DRELEASE=${CPACK_RPM_PACKAGE_RELEASE} -P ${packaging}/changelog.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${packaging}/changelog.cmake
      VERBATIM)
  endforeach()
  compress(${changelog_debian} ${generated}/changelog.gz)
  # The README as each installed tree holds it (packaged-readme.cmake): one
  # for the systems' own packages and cmake --install, whose program is on
  # the PATH, and one for the .tar.gz, whose reader starts it in the
  # unpacked folder.
  foreach(tree IN ITEMS installed tarball)
    if(tree STREQUAL "tarball")
      set(program bin/remove-elements)
    else()
      set(program remove-elements)
    endif()
    add_custom_command(
      OUTPUT ${generated}/${tree}/README.md
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/README.md -DOUTPUT=${generated}/${tree}/README.md
              -DPROGRAM=${program} -P ${packaging}/packaged-readme.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${packaging}/packaged-readme.cmake
      VERBATIM)
  endforeach()
  # Debian compresses documentation larger than 4 kB.
  compress(${generated}/installed/README.md ${generated}/installed/README.md.gz)
  add_custom_target(packaged-docs ALL
    DEPENDS ${generated}/remove-elements.1.gz ${generated}/changelog.gz ${changelog_rpm}
            ${generated}/installed/README.md.gz ${generated}/tarball/README.md)
  install(FILES ${generated}/remove-elements.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)

  # The texts, for each installed tree: as they are for cmake --install and
  # the .tar.gz; where and as Debian expects them in its package, and Fedora
  # and openSUSE in theirs.
  install(FILES ${generated}/installed/README.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT docs)
  install(FILES ${generated}/tarball/README.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT tarball EXCLUDE_FROM_ALL)
  install(FILES ${generated}/installed/README.md.gz ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright COMPONENT debian EXCLUDE_FROM_ALL)
  set(rpm_licence_dir ${CMAKE_INSTALL_DATAROOTDIR}/licenses/${PROJECT_NAME})
  install(FILES ${generated}/installed/README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT rpm EXCLUDE_FROM_ALL)
  install(FILES LICENSE DESTINATION ${rpm_licence_dir} COMPONENT rpm EXCLUDE_FROM_ALL)
  # The packages this build makes when cpack is given none (-G): the .deb,
  # and the .tar.gz where the static program links. A release asks each
  # build for those of its own (CMakePresets.json).
  set(CPACK_GENERATOR DEB)
  if(TARGET remove-elements-static)
    list(APPEND CPACK_GENERATOR TGZ)
  endif()

  # The .deb's architecture, and the .tar.gz's and the .rpm's machine, as
  # the row names them (read above).
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${package_machine_deb})
  if(package_machine_tar.gz)
    set(CPACK_SYSTEM_NAME linux-${package_machine_tar.gz})
  endif()
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${package_machine_rpm})
  # dpkg-shlibdeps finds what the program needs among the machine's
  # libraries as dpkg has them installed (libstdc++6:arm64, say). Where dpkg
  # has none for the machine (Debian 12 has no riscv64), it finds them among
  # Debian's cross packages instead, whose names the package's Depends then
  # gives as the machine's own system names them (cpack-options.cmake).
  set(cross_runtime "")
  if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    execute_process(
      COMMAND dpkg-query -W -f=\${Status} libstdc++6:${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
      OUTPUT_VARIABLE status ERROR_QUIET)
    if(NOT status MATCHES "installed$" AND IS_DIRECTORY /usr/${CMAKE_LIBRARY_ARCHITECTURE}/lib)
      set(cross_runtime /usr/${CMAKE_LIBRARY_ARCHITECTURE}/lib)
      file(WRITE ${generated}/shlibdeps/debian/control "")
    endif()
  endif()
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the remove-elements authors")
set(CPACK_PACKAGE_CONTACT "${REMOVE_ELEMENTS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "delete every occurrence of a value from a list of integers")
set(CPACK_PACKAGE_DESCRIPTION
  "remove-elements asks for the number of elements, reads that many integers,\n"
  "asks for the value to delete, removes every occurrence of it in place, and\n"
  "prints the remaining elements in the order they were entered.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_ARCHIVE_THREADS 1)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The .rpm, for Fedora, RHEL and openSUSE: its requirements are those that
# rpmbuild finds in the program.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_SUMMARY "Delete every occurrence of a value from a list of integers")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_AUTOREQPROV ON)
set(CPACK_PACKAGE_RELOCATABLE OFF)
# Where the .rpm installs: cpack-options.cmake gives it to CPack for the
# .rpm alone, and the file list gives its paths under it.
set(rpm_prefix /usr)
# The folders that the systems' own packages own.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  ${rpm_prefix}/share/licenses ${rpm_prefix}/share/man ${rpm_prefix}/share/man/man1)
# The licence is %license, which an install with --excludedocs (the default
# of container images) keeps; the README and the changelog are %doc, which
# it leaves out.
set(CPACK_RPM_USER_FILELIST
  "%license ${rpm_prefix}/${rpm_licence_dir}/LICENSE"
  "%doc ${rpm_prefix}/${CMAKE_INSTALL_DOCDIR}/README.md"
  "%doc ${rpm_prefix}/${CMAKE_INSTALL_DOCDIR}/CHANGELOG.md")
# What its users read with `rpm -q --changelog`: CHANGELOG.md's entries.
set(CPACK_RPM_CHANGELOG_FILE ${changelog_rpm})
# The maintainer as packager; every time in the package the commit's
# (SOURCE_DATE_EPOCH), and no name of the machine that built it, so that two
# builds of one commit give the same bytes; no links from build ids, which
# the program's own package does not need.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
  "%define packager ${REMOVE_ELEMENTS_MAINTAINER}"
  "%define use_source_date_epoch_as_buildtime 1"
  "%define clamp_mtime_to_source_date_epoch 1"
  "%define _buildhost reproducible"
  "%define _build_id_links none")

# Read by cpack itself: the package's date, and for each package the
# components that it holds.
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake.in ${generated}/cpack-options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${generated}/cpack-options.cmake)

include(CPack)
