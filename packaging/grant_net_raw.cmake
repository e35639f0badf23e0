# SPDX-License-Identifier: MIT
# Install-time step: a direct install by root onto the live system grants
# cap_net_raw=p to the installed quorvale-icmp-helper, and to nothing else,
# so that users whose group lies outside net.ipv4.ping_group_range can
# ping. It does so only when every folder from / to the helper, and the
# helper itself, is owned by root and writable by nobody else: otherwise
# another user could swap the helper, or a library or file beside it, for
# their own. Then it prints the setcap command and why it did not run it.
# Staged installs (DESTDIR, CPack) leave this to the package's postinst,
# since an archive does not carry file capabilities.
# Expects QUORVALE_INSTALLED_HELPER (relative to the prefix, or absolute).

# Install scripts run with no policies set; take this project's.
cmake_policy(VERSION 3.25)

if(IS_ABSOLUTE "${QUORVALE_INSTALLED_HELPER}")
  set(quorvale_helper "${QUORVALE_INSTALLED_HELPER}")
else()
  set(quorvale_helper "${CMAKE_INSTALL_PREFIX}/${QUORVALE_INSTALLED_HELPER}")
endif()
set(quorvale_grant "setcap cap_net_raw=p ${quorvale_helper}")

# Sets `${result}` to an empty string when the path and every folder above
# it are root's and writable by root alone, else to the first one that is not.
function(quorvale_first_unsafe_folder path result)
  file(REAL_PATH "${path}" resolved)
  set(current "${resolved}")
  while(TRUE)
    execute_process(COMMAND stat -c "%u %a" "${current}" OUTPUT_VARIABLE owner_mode
      RESULT_VARIABLE stat_result OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT stat_result EQUAL 0)
      set(${result} "${current} (cannot stat it)" PARENT_SCOPE)
      return()
    endif()
    string(REPLACE " " ";" owner_mode "${owner_mode}")
    list(GET owner_mode 0 owner)
    list(GET owner_mode 1 mode)
    # The group and other digits of the octal mode: write is bit 2.
    string(LENGTH "${mode}" mode_length)
    math(EXPR group_at "${mode_length} - 2")
    string(SUBSTRING "${mode}" ${group_at} 2 group_other)
    string(SUBSTRING "${group_other}" 0 1 group_digit)
    string(SUBSTRING "${group_other}" 1 1 other_digit)
    math(EXPR group_write "${group_digit} & 2")
    math(EXPR other_write "${other_digit} & 2")
    if(NOT owner STREQUAL "0")
      set(${result} "${current} (owned by uid ${owner}, not root)" PARENT_SCOPE)
      return()
    endif()
    if(group_write OR other_write)
      set(${result} "${current} (mode ${mode}: writable by others than root)" PARENT_SCOPE)
      return()
    endif()
    if(current STREQUAL "/")
      break()
    endif()
    get_filename_component(current "${current}" DIRECTORY)
  endwhile()
  set(${result} "" PARENT_SCOPE)
endfunction()

execute_process(COMMAND id -u OUTPUT_VARIABLE quorvale_installer_uid
  OUTPUT_STRIP_TRAILING_WHITESPACE)

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Not granting cap_net_raw: staged install (DESTDIR is set)")
elseif(CPACK_GENERATOR)
  message(STATUS "Not granting cap_net_raw: CPack staging; the package's postinst grants it")
elseif(NOT quorvale_installer_uid STREQUAL "0")
  message(STATUS "Not granting cap_net_raw to ${quorvale_helper}: not installing as root. "
    "Users outside net.ipv4.ping_group_range can ping once root runs: ${quorvale_grant}")
else()
  quorvale_first_unsafe_folder("${quorvale_helper}" quorvale_unsafe)
  find_program(quorvale_setcap setcap PATHS /usr/sbin /sbin NO_CACHE)
  if(NOT quorvale_unsafe STREQUAL "")
    message(NOTICE "Warning: Not granting cap_net_raw to ${quorvale_helper}: ${quorvale_unsafe}. "
      "A capability on a file that another user can replace, or reach through a folder they can change, "
      "would be theirs. Install into a prefix that root alone can write (such as /usr/local), "
      "or, once you have made it so, run: ${quorvale_grant}")
  elseif(NOT quorvale_setcap)
    message(NOTICE "Warning: setcap not found (Debian: libcap2-bin); ${quorvale_helper} has no capability, so "
      "pinging works only where net.ipv4.ping_group_range allows the user's group. Then run: ${quorvale_grant}")
  else()
    execute_process(COMMAND ${quorvale_setcap} cap_net_raw=p "${quorvale_helper}"
      RESULT_VARIABLE quorvale_setcap_result)
    if(quorvale_setcap_result EQUAL 0)
      message(STATUS "Granted cap_net_raw=p: ${quorvale_helper}")
    else()
      message(NOTICE "Warning: ${quorvale_grant} failed (${quorvale_setcap_result}); pinging works only where "
        "net.ipv4.ping_group_range allows the user's group")
    endif()
  endif()
endif()
