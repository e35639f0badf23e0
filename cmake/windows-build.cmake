# SPDX-License-Identifier: MIT
# The 32-bit Windows build (cmake/mingw-w64-i686.cmake): the Windows platform
# layer, the shared probe and Ping command, the native Win32 window, the
# tests that run under Wine, and a ZIP with the program.
enable_language(RC)
# Windows 7 is the oldest system the program runs on; UNICODE makes every
# Win32 name the wide-character one.
add_compile_definitions(UNICODE _UNICODE WINVER=0x0601 _WIN32_WINNT=0x0601)
# Release programs carry no symbol tables (they would more than double the
# size of quorvale.exe).
add_link_options($<$<CONFIG:Release,MinSizeRel>:-s>)

if(QUORVALE_BUILD_TESTS)
  enable_testing()
endif()

add_subdirectory(platform)
add_subdirectory(echo_probe)
add_subdirectory(ping_command)
add_subdirectory(win32_window)

if(QUORVALE_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
if(QUORVALE_BUILD_BENCHMARKS)
  add_subdirectory(bench/windows)
endif()

install(FILES LICENSE DESTINATION .)
install(FILES packaging/windows/README.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quorvale)
set(CPACK_PACKAGE_FILE_NAME quorvale-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
