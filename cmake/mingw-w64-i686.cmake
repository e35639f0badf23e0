# SPDX-License-Identifier: MIT
# Cross-compiling for 32-bit Windows with Debian's mingw-w64 toolchain
# (g++-mingw-w64-i686), in one of its two thread models
# (QUORVALE_WINDOWS_THREADS):
#   posix  the default, for the tests: GoogleTest needs std::mutex, which the
#          win32 model of g++ 12 lacks;
#   win32  for quorvale.exe, which starts no threads: the posix model links
#          winpthreads in, and with it SuspendThread, GetThreadContext,
#          SetThreadContext and OpenProcess in the program's imports.
# A posix build builds quorvale.exe in a nested win32 build
# (win32_window/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QUORVALE_WINDOWS_THREADS posix CACHE STRING "Thread model of the mingw-w64 compilers: posix or win32")
# try_compile projects read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVALE_WINDOWS_THREADS)

set(mingw_prefix i686-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-${QUORVALE_WINDOWS_THREADS})
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-${QUORVALE_WINDOWS_THREADS})
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the programs need only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest runs the test programs under Wine (tests/windows/wine-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run)
