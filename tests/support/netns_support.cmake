# SPDX-License-Identifier: MIT
# netns_support: private network namespaces for the tests and benchmarks
# that need root (netns.cpp). It sets up each namespace from the test
# network's table, which the shell drivers read too; CMake puts the table
# into a header. Included by tests/ and bench/, defined once.
if(NOT TARGET netns_support)
  set(quorvale_test_network_dir ${CMAKE_CURRENT_LIST_DIR})
  add_library(netns_support STATIC ${quorvale_test_network_dir}/netns.cpp)
  target_include_directories(netns_support PUBLIC ${PROJECT_SOURCE_DIR})
  file(READ ${quorvale_test_network_dir}/test_network.table quorvale_test_network_table)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quorvale_test_network_dir}/test_network.table)
  configure_file(${quorvale_test_network_dir}/test_network_table.h.in
    ${PROJECT_BINARY_DIR}/tests/support/test_network_table.h @ONLY)
  target_include_directories(netns_support PRIVATE ${PROJECT_BINARY_DIR}/tests/support)
endif()
