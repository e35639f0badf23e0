# SPDX-License-Identifier: MIT
# Install-time step: a direct install by root onto the live system grants
# cap_net_raw=p to the installed quorvale-icmp-helper, and to nothing else,
# so that users whose group lies outside net.ipv4.ping_group_range can
# ping. It does so only when every folder from / to the helper, and the
# helper itself, is owned by root and writable by nobody else: otherwise
# another user could swap the helper, or a library or file beside it, for
# their own. Then it prints the setcap command and why it did not run it.
# Staged installs (DESTDIR, as the Debian package's build makes) leave this
# to the package's postinst, since an archive does not carry file
# capabilities.
# Expects QUORVALE_INSTALLED_HELPER (relative to the prefix, or absolute).

# Install scripts run with no policies set; take this project's.
cmake_policy(VERSION 3.25)

if(IS_ABSOLUTE "${QUORVALE_INSTALLED_HELPER}")
  set(quorvale_helper "${QUORVALE_INSTALLED_HELPER}")
else()
  set(quorvale_helper "${CMAKE_INSTALL_PREFIX}/${QUORVALE_INSTALLED_HELPER}")
endif()
set(quorvale_grant "setcap cap_net_raw=p ${quorvale_helper}")

# Sets `${result}` to an empty string when PATH, as given and resolved, and
# every folder above it, are root's and writable by root alone, else to the
# first one that is not, and why. The path as given is walked without
# following symlinks, so that a symlink on the way counts only when root
# owns it (and so alone can change where it points); the resolved path is
# walked as well, so that where the symlinks lead is root's too.
function(quorvale_first_unsafe_folder path result)
  file(REAL_PATH "${path}" resolved)
  foreach(walked IN ITEMS "${path}" "${resolved}")
    quorvale_first_unsafe_on_the_way("${walked}" unsafe)
    if(NOT unsafe STREQUAL "")
      set(${result} "${unsafe}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} "" PARENT_SCOPE)
endfunction()

function(quorvale_first_unsafe_on_the_way path result)
  set(current "${path}")
  while(TRUE)
    # %f: the raw mode in hex, every bit kept (a mode such as 0007 too);
    # stat without -L describes a symlink itself.
    execute_process(COMMAND stat -c "%u %f %F" "${current}" OUTPUT_VARIABLE owner_mode
      RESULT_VARIABLE stat_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT stat_result EQUAL 0)
      set(${result} "${current} (cannot stat it)" PARENT_SCOPE)
      return()
    endif()
    string(REPLACE " " ";" owner_mode "${owner_mode}")
    list(POP_FRONT owner_mode owner mode)
    list(JOIN owner_mode " " type)
    if(NOT owner STREQUAL "0")
      set(${result} "${current} (owned by uid ${owner}, not root)" PARENT_SCOPE)
      return()
    endif()
    # Group or other write (0o022). A symlink's own mode means nothing.
    math(EXPR others_write "0x${mode} & 0x12")
    if(others_write AND NOT type STREQUAL "symbolic link")
      set(permissions "")
      foreach(shift 9 6 3 0)
        math(EXPR digit "(0x${mode} >> ${shift}) & 7")
        string(APPEND permissions "${digit}")
      endforeach()
      set(${result} "${current} (mode ${permissions}: writable by others than root)" PARENT_SCOPE)
      return()
    endif()
    get_filename_component(parent "${current}" DIRECTORY)
    if(parent STREQUAL current OR parent STREQUAL "")
      break()
    endif()
    set(current "${parent}")
  endwhile()
  set(${result} "" PARENT_SCOPE)
endfunction()

# Sets `${result}` to "DEVICE INODE" of PATH, or to an empty string.
function(quorvale_file_identity path result)
  execute_process(COMMAND stat -c "%d %i" "${path}" OUTPUT_VARIABLE identity
    RESULT_VARIABLE stat_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT stat_result EQUAL 0)
    set(identity "")
  endif()
  set(${result} "${identity}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND id -u OUTPUT_VARIABLE quorvale_installer_uid
  OUTPUT_STRIP_TRAILING_WHITESPACE)

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Not granting cap_net_raw: staged install (DESTDIR is set)")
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
    # The grant goes to the resolved path that was checked; the file there
    # must be the one checked, before and after.
    file(REAL_PATH "${quorvale_helper}" quorvale_resolved_helper)
    quorvale_file_identity("${quorvale_resolved_helper}" quorvale_checked_identity)
    execute_process(COMMAND ${quorvale_setcap} cap_net_raw=p "${quorvale_resolved_helper}"
      RESULT_VARIABLE quorvale_setcap_result)
    quorvale_file_identity("${quorvale_resolved_helper}" quorvale_granted_identity)
    if(NOT quorvale_granted_identity STREQUAL quorvale_checked_identity)
      execute_process(COMMAND ${quorvale_setcap} -r "${quorvale_resolved_helper}" ERROR_QUIET)
      message(FATAL_ERROR "${quorvale_resolved_helper} changed during the grant (device and inode "
        "\"${quorvale_checked_identity}\", then \"${quorvale_granted_identity}\"): its capability was removed")
    elseif(quorvale_setcap_result EQUAL 0)
      message(STATUS "Granted cap_net_raw=p: ${quorvale_helper}")
    else()
      message(NOTICE "Warning: ${quorvale_grant} failed (${quorvale_setcap_result}); pinging works only where "
        "net.ipv4.ping_group_range allows the user's group")
    endif()
  endif()
endif()
