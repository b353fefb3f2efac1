# The Windows build (make windows): hakobu.exe and hakobu-capture.exe,
# 64-bit and static, cross-built with mingw-w64. The program, the emulator
# and the organiser are the same sources; the host's own calls (lines,
# console, stop, streams, file names) come from the windows/ folder beside
# the POSIX files they stand in for. No DOS program (the Linux build makes
# it), no processor (--run says so), no hakobu-organiser.

# The POSIX sources that a windows/ file of the same folder stands in for,
# and those with no Windows form at all.
set(POSIX_ONLY_SOURCES
  emulator/host_files.cpp organiser/store_folder.cpp
  lines/descriptor_io.cpp lines/wall_wait_posix.cpp lines/tcp_sockets.cpp lines/serial_device.cpp
  lines/tty_line.cpp lines/modem_ioctl.cpp lines/termios_check.cpp
  host/host_streams.cpp host/console_locale.cpp host/key_input.cpp host/stop_signals.cpp host/terminal.cpp
  host/peer_wait.cpp)

function(windows_sources out dir)
  set(sources ${${out}})
  foreach(posix ${POSIX_ONLY_SOURCES})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${posix})
  endforeach()
  file(GLOB windows CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/windows/*.cpp)
  list(FILTER windows EXCLUDE REGEX ".*_main\\.cpp$")
  set(${out} ${sources} ${windows} PARENT_SCOPE)
endfunction()

# Nothing to ship beside the programs: the C and C++ runtimes linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

function(windows_programs)
  target_link_libraries(hakobu_lines PUBLIC ws2_32)
  add_executable(hakobu ${CMAKE_SOURCE_DIR}/host/windows/hakobu_main.cpp)
  target_link_libraries(hakobu PRIVATE ${ALL_LIBS} shell32 winmm)
  add_executable(hakobu-capture ${CMAKE_SOURCE_DIR}/host/capture/hakobu_capture_main.cpp)
  target_link_libraries(hakobu-capture PRIVATE ${ALL_LIBS})
  windows_zip()
  windows_tests()
endfunction()

# make windows-zip: the programs (without their debugging information), the
# samples and README-Windows.txt with CR LF line ends.
function(windows_zip)
  set(stage ${CMAKE_BINARY_DIR}/hakobu-windows)
  file(GLOB samples CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/samples/*.QDK ${CMAKE_SOURCE_DIR}/samples/*.TXT
    ${CMAKE_SOURCE_DIR}/samples/*.ADD)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/hakobu-windows.zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/samples
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:hakobu> $<TARGET_FILE:hakobu-capture> ${stage}
    COMMAND ${CMAKE_STRIP} ${stage}/hakobu.exe ${stage}/hakobu-capture.exe
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/cmake/README-Windows.txt -DOUT=${stage}/README-Windows.txt
      -P ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
    COMMAND ${CMAKE_COMMAND} -E copy ${samples} ${stage}/samples
    COMMAND ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/hakobu-windows.zip --format=zip hakobu-windows
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS hakobu hakobu-capture ${CMAKE_SOURCE_DIR}/cmake/README-Windows.txt ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
    ${samples} VERBATIM)
  add_custom_target(windows-zip DEPENDS ${CMAKE_BINARY_DIR}/hakobu-windows.zip)
endfunction()

# The unit tests of the folders that need no Linux tool, cross-built
# against GoogleTest's sources (Debian's googletest package) and run under
# wine through CMAKE_CROSSCOMPILING_EMULATOR, each test in a process of its
# own as in the Linux build (the program's state is the process's); the
# tests are listed when ctest runs, not at build time.
set(WINDOWS_TEST_FOLDERS blocklink emulator link protocol serial stream transfer)
set(GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the Windows tests")

enable_testing()
include(GoogleTest)
function(windows_tests)
  if(NOT EXISTS ${GOOGLETEST_SOURCE}/CMakeLists.txt OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "Windows tests are not built (they need ${GOOGLETEST_SOURCE} and wine)")
    return()
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  add_library(hakobu_windows_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/machine_fixture.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/scratch_dir.cpp)
  target_link_libraries(hakobu_windows_test_support PUBLIC ${ALL_LIBS})
  add_custom_target(windows_tests)
  foreach(name ${WINDOWS_TEST_FOLDERS})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*_test.cpp)
    add_executable(${name}_tests ${sources})
    target_link_libraries(${name}_tests PRIVATE hakobu_windows_test_support gtest gtest_main)
    target_compile_definitions(${name}_tests PRIVATE HAKOBU_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      HAKOBU_COM_DIR="" HAKOBU_BINARY="")
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES TEST_PREFIX windows.
      PROPERTIES TIMEOUT 300 LABELS windows)
    add_dependencies(windows_tests ${name}_tests)
  endforeach()
endfunction()
