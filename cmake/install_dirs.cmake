# Where an install puts the suite, relative to its prefix (GNUInstallDirs), and where GNOME Files
# loads its modules from. platform/paths.cpp is built with these, so that an installed program
# finds its files from its own place (<prefix>/bin) and a program in a build folder beside itself.
include(GNUInstallDirs)
set(TALVO_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/talvolog)
set(TALVO_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/talvolog)

# GNOME Files' own folder (absolute: the one a stock file manager reads), and the same folder
# relative to its prefix for the install rule: the package puts the module into the system's
# folder, a prefix install at the same place below its prefix.
pkg_get_variable(TALVO_NAUTILUS_EXTENSION_DIR libnautilus-extension-4 extensiondir)
pkg_get_variable(_talvo_nautilus_prefix libnautilus-extension-4 prefix)
if(NOT TALVO_NAUTILUS_EXTENSION_DIR)
  set(TALVO_NAUTILUS_EXTENSION_DIR /usr/${CMAKE_INSTALL_LIBDIR}/nautilus/extensions-4)
  set(_talvo_nautilus_prefix /usr)
endif()
file(RELATIVE_PATH TALVO_NAUTILUS_MODULE_DIR "${_talvo_nautilus_prefix}"
  "${TALVO_NAUTILUS_EXTENSION_DIR}")
