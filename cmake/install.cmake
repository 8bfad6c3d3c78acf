# cmake --install <build> [--prefix P] (and DESTDIR): programs in P/bin, the extension libraries in
# P/lib/talvolog, the GNOME Files module in its folder below P (the system's folder for the
# package, prefix /usr), what the programs read beside themselves in P/share/talvolog, and the
# desktop entries, icons and AppStream metadata. cpack -G DEB makes talvolog_<version>_amd64.deb.
add_subdirectory(resources/desktop)

install(TARGETS talvoView talvoConfig flasher flasher_cli talvo-regsvr
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS VXNTagViewer VXNProperty LIBRARY DESTINATION ${TALVO_INSTALL_LIBDIR})
if(TARGET talvo-nautilus)
  install(TARGETS talvo-nautilus LIBRARY DESTINATION ${TALVO_NAUTILUS_MODULE_DIR})
endif()
install(FILES ${TALVO_BIN_DIR}/TVru.lang ${TALVO_BIN_DIR}/talvoConfigRus.lang
  ${PROJECT_SOURCE_DIR}/resources/setup.dat DESTINATION ${TALVO_INSTALL_DATADIR})

# The entries start the programs by their installed path, which the prefix given at install time
# decides (not the one known when configuring).
set(desktop_sources ${PROJECT_SOURCE_DIR}/resources/desktop)
set(desktop_out ${CMAKE_BINARY_DIR}/desktop-entries)
install(CODE "
  set(bindir \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${bindir}\")
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/\${bindir}\")
  endif()
  foreach(entry talvoView talvoConfig talvolog-flasher)
    file(READ \"${desktop_sources}/\${entry}.desktop.in\" text)
    string(REPLACE \"@BINDIR@\" \"\${bindir}\" text \"\${text}\")
    file(WRITE \"${desktop_out}/\${entry}.desktop\" \"\${text}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
      TYPE FILE FILES \"${desktop_out}/\${entry}.desktop\")
  endforeach()
")
install(DIRECTORY ${TALVO_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
  FILES_MATCHING PATTERN "*.png")
install(FILES ${CMAKE_BINARY_DIR}/resources/desktop/com.example.talvolog.talvoView.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The Debian package: dependencies computed from the libraries the programs link (shlibdeps).
set(CPACK_PACKAGE_NAME talvolog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Talvolog")
set(CPACK_PACKAGE_CONTACT "Talvolog Support <support@talvolog.example.com>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Talvolog Support <support@talvolog.example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop suite for networked multi-channel call recorders")
set(CPACK_PACKAGE_DESCRIPTION
  "talvoView monitors Talvolog call recorders on the network: live channels and calls, live\n\
listening, playback and download of the recordings kept on the units, and a local archive.\n\
talvoConfig configures a unit, the flasher loads new firmware into one, and a GNOME Files\n\
extension shows the recordings' tags in columns and on a property page.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.talvolog.example.com/")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nautilus")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# CI: an install into a DESTDIR as the desktop meets it, and the package (scripts/check-install).
if(TALVO_TESTS)
  add_test(NAME install_check COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-install
    ${CMAKE_BINARY_DIR} ${TALVO_INSTALL_LIBDIR} ${TALVO_NAUTILUS_MODULE_DIR} --package)
  set_tests_properties(install_check PROPERTIES TIMEOUT 600)
endif()
