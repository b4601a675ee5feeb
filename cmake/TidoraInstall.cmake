# Install layout and the Debian package. Everything a desktop needs carries
# the one application id, which is also the program's desktop file name.
include(GNUInstallDirs)

set(TIDORA_APP_ID "io.github.tidora.Tidora")
# The date of the release of PROJECT_VERSION, for the AppStream metainfo.
set(TIDORA_RELEASE_DATE "2026-12-22")

if(WIN32)
  # Windows keeps a program's data beside it; the desktop files below are Linux's.
  if(TIDORA_BUILD_UI AND TARGET tidora)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/data/Tidora.HLP DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_BINDIR}
            RENAME LICENSE.txt)
  endif()
  return()
endif()

set(tidora_packaging_dir ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(tidora_metainfo ${CMAKE_CURRENT_BINARY_DIR}/packaging/${TIDORA_APP_ID}.metainfo.xml)
configure_file(${tidora_packaging_dir}/${TIDORA_APP_ID}.metainfo.xml.in ${tidora_metainfo} @ONLY)

if(TIDORA_BUILD_UI AND TARGET tidora)
  # The Help command looks in ../share/tidora beside bin.
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/data/Tidora.HLP DESTINATION ${CMAKE_INSTALL_DATADIR}/tidora)
  install(FILES ${tidora_packaging_dir}/${TIDORA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${tidora_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/data/tidora.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${TIDORA_APP_ID}.svg)

  # The manual page of the command line, compressed as Debian wants it
  # (-n: no name or time stamp, so that the package builds the same twice).
  set(tidora_man_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/tidora.1.gz)
  add_custom_command(OUTPUT ${tidora_man_gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/docs/tidora.1
            ${CMAKE_CURRENT_BINARY_DIR}/packaging/tidora.1
    COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/packaging/tidora.1
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/tidora.1
    VERBATIM)
  add_custom_target(tidora_man DEPENDS ${tidora_man_gz})
  add_dependencies(tidora tidora_man)
  install(FILES ${tidora_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${tidora_packaging_dir}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tidora)
  # The nightly timer, for the user to copy (the package starts nothing itself).
  install(FILES ${tidora_packaging_dir}/examples/README.md
                ${tidora_packaging_dir}/examples/nightly.ini
                ${tidora_packaging_dir}/examples/tidora-nightly.service
                ${tidora_packaging_dir}/examples/tidora-nightly.timer
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tidora/examples)
endif()

# The desktop entry and the metainfo must pass the validators that software
# centres and distributions use. Skipped where the tools are missing.
if(TIDORA_BUILD_TESTS)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(APPSTREAMCLI appstreamcli)
  if(DESKTOP_FILE_VALIDATE)
    add_test(NAME packaging.desktop_file_validate
             COMMAND ${DESKTOP_FILE_VALIDATE} ${tidora_packaging_dir}/${TIDORA_APP_ID}.desktop)
    set_tests_properties(packaging.desktop_file_validate PROPERTIES LABELS packaging)
  else()
    message(STATUS "desktop-file-validate not found: the desktop entry is not checked")
  endif()
  if(APPSTREAMCLI)
    add_test(NAME packaging.appstream_validate COMMAND ${APPSTREAMCLI} validate --no-net ${tidora_metainfo})
    set_tests_properties(packaging.appstream_validate PROPERTIES LABELS packaging)
  else()
    message(STATUS "appstreamcli not found: the AppStream metainfo is not checked")
  endif()
endif()

# cpack -G DEB in the build directory builds tidora_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME "tidora")
set(CPACK_PACKAGE_VENDOR "The Tidora developers")
# No public address yet: the maintainer field must hold one.
set(CPACK_PACKAGE_CONTACT "The Tidora developers <tidora@users.noreply.github.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# MIT: the licence text is in LICENSE and, for the package, in its copyright file.
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Delete files by name patterns")
set(CPACK_PACKAGE_DESCRIPTION
    "Tidora deletes files by name. You keep a list of file-name patterns such as *.BAK, pick a directory or all local hard disks and/or network drives, confirm a summary of your choices and start the cleanup; every match is logged.")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Qt libraries only recommend their platform plugins; without them the
# program cannot open a window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
