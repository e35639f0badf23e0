# SPDX-License-Identifier: MIT
# QUORVALE_CORE_ONLY: the libraries below the window and the helper (packet
# code, byte order, reply record, helper protocol, echo probe, Ping command) and their
# unit tests, without Qt or libseccomp, for the runs on other architectures
# (tools/test-architectures). The helper's own tests need seccomp and file
# capabilities, which qemu-user does not give, so they run natively only.
include(GNUInstallDirs)
set(QUORVALE_HELPER_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/quorvale)

add_subdirectory(byte_order)
add_subdirectory(platform)
add_subdirectory(echo_probe)
add_subdirectory(ping_command)

if(NOT BUILD_TESTING)
  return()
endif()
# GoogleTest from Debian's sources, built for the target.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gmock ALIAS gmock)
endif()
include(${PROJECT_SOURCE_DIR}/tests/test_support.cmake)

set(tests ${PROJECT_SOURCE_DIR}/tests)
quorvale_gtest(little_endian_test SOURCES ${tests}/byte_order/little_endian_test.cpp LIBS byte_order LABELS unit)
quorvale_gtest(pingable_address_test SOURCES ${tests}/platform/pingable_address_test.cpp LIBS platform_api LABELS unit)
quorvale_gtest(descriptor_test SOURCES ${tests}/platform/descriptor_test.cpp LIBS platform_engine LABELS unit)
quorvale_gtest(icmp_packet_test SOURCES ${tests}/platform/icmp_packet_test.cpp LIBS platform LABELS unit)
quorvale_gtest(reply_record_test SOURCES ${tests}/platform/reply_record_test.cpp LIBS platform_api LABELS unit)
quorvale_gtest(icmp_api_fault_test SOURCES ${tests}/platform/icmp_api_fault_test.cpp LIBS platform LABELS unit)
quorvale_gtest(winsock_test SOURCES ${tests}/platform/winsock_test.cpp LIBS platform LABELS unit)
quorvale_gtest(helper_protocol_test SOURCES ${tests}/icmp_helper/helper_protocol_test.cpp
  LIBS platform_helper LABELS unit)
quorvale_gtest(status_text_test SOURCES ${tests}/echo_probe/status_text_test.cpp
  LIBS echo_probe fake_platform LABELS unit)
quorvale_gtest(ping_address_test SOURCES ${tests}/echo_probe/ping_address_test.cpp
  LIBS echo_probe fake_platform LABELS unit)
quorvale_gtest(code_page_test SOURCES ${tests}/echo_probe/code_page_test.cpp LIBS echo_probe LABELS unit)
quorvale_gtest(ping_command_test SOURCES ${tests}/ping_command/ping_command_test.cpp
  LIBS ping_command echo_probe fake_platform LABELS unit)
quorvale_gtest(fault_text_test SOURCES ${tests}/ping_command/fault_text_test.cpp
  LIBS ping_command echo_probe fake_platform LABELS unit)
add_library(hostile_wire STATIC ${tests}/hostile/wire.cpp)
target_include_directories(hostile_wire PUBLIC ${PROJECT_SOURCE_DIR})
quorvale_gtest(hostile_wire_test SOURCES ${tests}/hostile/wire_test.cpp LIBS hostile_wire LABELS unit)
