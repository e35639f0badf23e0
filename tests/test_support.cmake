# SPDX-License-Identifier: MIT
# Test support that the Linux and the Windows test builds share, included by
# tests/CMakeLists.txt and tests/windows/CMakeLists.txt: the fake platform
# layer, linked in place of the real one; the skip rule for C++ test
# programs and the GoogleTest main that applies it to a whole run; and
# quorvale_gtest, which registers a GoogleTest program. Both builds name
# GoogleTest's targets GTest::gtest and GTest::gmock.
set(quorvale_tests_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(fake_platform STATIC ${quorvale_tests_dir}/fakes/fake_platform.cpp)
target_link_libraries(fake_platform PUBLIC platform_api)
if(WIN32)
  # The fake's inet_addr is the system's.
  target_link_libraries(fake_platform PUBLIC ws2_32)
endif()

add_library(test_skip STATIC ${quorvale_tests_dir}/support/skip.cpp)
target_include_directories(test_skip PUBLIC ${PROJECT_SOURCE_DIR})
add_library(quorvale_gtest_main STATIC ${quorvale_tests_dir}/support/gtest_main.cpp)
target_link_libraries(quorvale_gtest_main PUBLIC test_skip GTest::gtest)

# Registers a GoogleTest program; LABELS tell unit tests from those that
# need root and a network namespace. A run whose tests were all skipped
# counts as skipped. In the Windows build CTest runs it under Wine (the
# toolchain file's emulator).
function(quorvale_gtest name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} quorvale_gtest_main GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
  quorvale_may_skip(${name})
endfunction()
