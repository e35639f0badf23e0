# SPDX-License-Identifier: MIT
# Install-time step: a direct install by root onto the live system grants
# cap_net_raw=p to the installed quorvale-icmp-helper, and to nothing else,
# so that users whose group lies outside net.ipv4.ping_group_range can
# ping. It does so only when the helper and every folder from / to it are
# root's alone, with no symbolic link on the way, as the window's own
# ownership rules have it for root (trusted_file_check asks them):
# otherwise another user could swap the helper, or a folder on its way, for
# their own. Then it prints why and the setcap line an administrator would
# run. Staged installs (DESTDIR, as the Debian package's build makes) leave
# this to the package's postinst, since an archive carries no file
# capabilities.
# Expects QUORVALE_INSTALLED_HELPER (relative to the prefix, or absolute)
# and QUORVALE_TRUSTED_FILE_CHECK (the program).

# Install scripts run with no policies set; take this project's.
cmake_policy(VERSION 3.25)

if(IS_ABSOLUTE "${QUORVALE_INSTALLED_HELPER}")
  set(quorvale_helper "${QUORVALE_INSTALLED_HELPER}")
else()
  set(quorvale_helper "${CMAKE_INSTALL_PREFIX}/${QUORVALE_INSTALLED_HELPER}")
endif()
set(quorvale_grant "setcap cap_net_raw=p ${quorvale_helper}")

execute_process(COMMAND id -u OUTPUT_VARIABLE quorvale_installer_uid
  OUTPUT_STRIP_TRAILING_WHITESPACE)

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Not granting cap_net_raw: staged install (DESTDIR is set)")
  return()
endif()
if(NOT quorvale_installer_uid STREQUAL "0")
  message(STATUS "Not granting cap_net_raw to ${quorvale_helper}: not installing as root. "
    "Users outside net.ipv4.ping_group_range can ping once root runs: ${quorvale_grant}")
  return()
endif()
execute_process(COMMAND "${QUORVALE_TRUSTED_FILE_CHECK}" "${quorvale_helper}"
  OUTPUT_VARIABLE quorvale_unsafe RESULT_VARIABLE quorvale_check_result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT quorvale_check_result EQUAL 0)
  message(NOTICE "Warning: Not granting cap_net_raw to ${quorvale_helper}: ${quorvale_unsafe}. "
    "A capability on a file that another user can replace, or reach through a folder or link they can change, "
    "would be theirs. Install into a prefix whose folders root alone can write (such as /usr/local), "
    "or, once you have made it so, run as root: ${quorvale_grant}")
  return()
endif()
find_program(quorvale_setcap setcap PATHS /usr/sbin /sbin NO_CACHE)
if(NOT quorvale_setcap)
  message(NOTICE "Warning: setcap not found (Debian: libcap2-bin); ${quorvale_helper} has no capability, so "
    "pinging works only where net.ipv4.ping_group_range allows the user's group. Then run: ${quorvale_grant}")
  return()
endif()
execute_process(COMMAND ${quorvale_setcap} cap_net_raw=p "${quorvale_helper}" RESULT_VARIABLE quorvale_setcap_result)
if(quorvale_setcap_result EQUAL 0)
  message(STATUS "Granted cap_net_raw=p: ${quorvale_helper}")
else()
  message(NOTICE "Warning: ${quorvale_grant} failed (${quorvale_setcap_result}); pinging works only where "
    "net.ipv4.ping_group_range allows the user's group")
endif()
