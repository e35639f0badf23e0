# SPDX-License-Identifier: MIT
# The 32-bit Windows build (cmake/mingw-w64-i686.cmake): the Windows platform
# layer, the shared probe and Ping command, the native Win32 window, the
# tests that run under Wine, and the ZIP with the program.
enable_language(RC)
# Windows 7 is the oldest system the program runs on; UNICODE makes every
# Win32 name the wide-character one.
add_compile_definitions(UNICODE _UNICODE WINVER=0x0601 _WIN32_WINNT=0x0601)
# Release programs carry no symbol tables (they would more than double the
# size of quorvale.exe).
add_link_options($<$<CONFIG:Release,MinSizeRel>:-s>)

add_subdirectory(byte_order)
add_subdirectory(win32_support)
add_subdirectory(platform)
add_subdirectory(echo_probe)
add_subdirectory(ping_command)
add_subdirectory(win32_window)

if(BUILD_TESTING)
  add_subdirectory(tests/windows)
endif()
if(QUORVALE_BUILD_BENCHMARKS)
  add_subdirectory(bench/windows)
endif()

# The ZIP for users (tools/build-windows builds this target): the program,
# the read-me and the licence with Windows line ends, under one top folder.
# Written member by member so that two builds give the same bytes: name
# order, SOURCE_DATE_EPOCH as every time, fixed modes, no owners.
find_program(QUORVALE_PYTHON3 python3 REQUIRED)
set(quorvale_zip_name quorvale-${PROJECT_VERSION}-win32)
add_custom_target(quorvale_zip
  COMMAND ${QUORVALE_PYTHON3} ${PROJECT_SOURCE_DIR}/packaging/windows/write_zip.py
    ${PROJECT_BINARY_DIR}/${quorvale_zip_name}.zip ${quorvale_zip_name}
    --program $<TARGET_FILE:quorvale> quorvale.exe
    --text ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt README.txt
    --text ${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt
  DEPENDS quorvale
  COMMENT "Writing ${quorvale_zip_name}.zip"
  VERBATIM)
