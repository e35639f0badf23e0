# SPDX-License-Identifier: MIT
# Install-time step: a direct install by root onto the live system grants
# cap_net_raw to the installed program, so its raw-socket fallback works for
# users whose group lies outside net.ipv4.ping_group_range. Staged installs
# (DESTDIR, CPack) leave this to the package's postinst, since an archive
# does not carry file capabilities. Expects QUORVALE_INSTALLED_BINDIR.

if(IS_ABSOLUTE "${QUORVALE_INSTALLED_BINDIR}")
  set(quorvale_program "${QUORVALE_INSTALLED_BINDIR}/quorvale")
else()
  set(quorvale_program "${CMAKE_INSTALL_PREFIX}/${QUORVALE_INSTALLED_BINDIR}/quorvale")
endif()

execute_process(COMMAND id -u OUTPUT_VARIABLE quorvale_installer_uid
  OUTPUT_STRIP_TRAILING_WHITESPACE)

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Not granting cap_net_raw: staged install (DESTDIR is set)")
elseif(CPACK_GENERATOR)
  message(STATUS "Not granting cap_net_raw: CPack staging; the package's postinst grants it")
elseif(NOT quorvale_installer_uid STREQUAL "0")
  message(STATUS "Not granting cap_net_raw to ${quorvale_program}: not installing as root")
else()
  find_program(quorvale_setcap setcap PATHS /usr/sbin /sbin NO_CACHE)
  if(NOT quorvale_setcap)
    message(WARNING "setcap not found (Debian: libcap2-bin); ${quorvale_program} "
      "pings only where net.ipv4.ping_group_range allows the user's group")
  else()
    execute_process(COMMAND ${quorvale_setcap} cap_net_raw+ep "${quorvale_program}"
      RESULT_VARIABLE quorvale_setcap_result)
    if(quorvale_setcap_result EQUAL 0)
      message(STATUS "Granted cap_net_raw+ep: ${quorvale_program}")
    else()
      message(WARNING "setcap cap_net_raw+ep ${quorvale_program} failed "
        "(${quorvale_setcap_result}); it pings only where "
        "net.ipv4.ping_group_range allows the user's group")
    endif()
  endif()
endif()
