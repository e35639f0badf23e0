# SPDX-License-Identifier: MIT
# Reproducible builds, for the Linux and the Windows compilers alike: two
# builds of one source, in two folders, give the same binaries.
# - The compilers write the source and the build folder as "." wherever a
#   path goes into an object (debug information, __FILE__). The build
#   folder's map comes last, so that it wins for a build folder inside the
#   source folder.
# - moc's output includes each header by its path from an include folder
#   (main_window/form1.h), not by a path relative to the build folder, which
#   would differ with where the build folder lies and so reach the debug
#   information past the maps above (and through it the build id).
# - The Windows linker writes no time stamp into the PE header; its
#   checksum then follows from the content alone.
# What this does not cover: the time stamps that tools write into resources
# and archives, which come from SOURCE_DATE_EPOCH (tools/build-windows
# sets it from the last commit, tools/source-date-epoch; dpkg-buildpackage
# from debian/changelog's latest entry); and the modes that files and
# folders get from the builder's umask (packaging/build-deb sets Debian's,
# and dh_fixperms the package's own).
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>")
set(CMAKE_AUTOMOC_PATH_PREFIX ON)
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
