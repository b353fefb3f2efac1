# make deb: build/hakobu_VERSION_ARCH.deb from what make install installs,
# under /usr. Its dependencies come from the programs themselves
# (dpkg-shlibdeps): the C++ runtime and the Unicorn library that hakobu is
# linked with for --run.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hakobu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${HAKOBU_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS dosbox)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "send transfer files to a handheld organiser over a serial cable
hakobu sends transfer files (.QDK: phone book, schedule, notes, add-in
programs) from a PC to a handheld organiser over a serial cable. It runs its
DOS program on an emulated PC/AT or PC-98 whose COM1 goes to a serial
device, a TCP peer or a built-in virtual organiser. hakobu-organiser is
that organiser as a program of its own, on a pseudo-terminal or TCP;
hakobu-capture reads back what crossed the cable. HAKOBU.COM, the DOS
program itself, is under /usr/share/hakobu, for DOSBox, a real DOS machine
or hakobu --run.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
# The Makefile builds what is installed first; the package need not build
# the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
